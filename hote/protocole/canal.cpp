// The channel's ring and places: the child's writers, the parent's reader.
#include "canal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <random>
#include <utility>

namespace passerelle_hote {

namespace {

// Moves framed bytes from the child to the parent by two routes: a ring for the continuous stream
// and fixed places for single frames. In the ring the writer advances only ecrit and the reader
// only lu, so neither needs a lock against the other. A place goes from 0 (free) to 1 (being
// filled) to 2 (ready), and back to 0 once read. Decoupeur then cuts the stream into frames, using
// the length and the token in each header. prepare_canal must have run before either side starts.
std::uint32_t lit_mot(const char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

// Low byte first whatever the machine: 300 is written as 2C 01 00 00.
void ecrit_mot(std::uint32_t v, char* p) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

void prepare_canal(Canal* c, std::uint32_t jeton) {
    // Constructed in memory that the caller provides and keeps; nothing is allocated here.
    new (c) Canal();
    c->magie = kMagieCanal;
    c->jeton = jeton;
    c->ecrit.store(0);
    c->lu.store(0);
    c->ordre.store(0);
    for (Place& p : c->places) p.etat.store(0);
}

std::uint32_t tire_jeton() {
    std::random_device source;
    // Mixed with the clock: some C runtimes' random_device is a fixed sequence.
    const auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint32_t v = source() ^ static_cast<std::uint32_t>(t) ^ static_cast<std::uint32_t>(t >> 32);
    // 0 is never returned; a draw that comes to 0 becomes 1.
    return v ? v : 1;
}

// Fills 9 bytes at e: the kind at 0, the length at 1 to 4, the token at 5 to 8. The readers below
// use the same offsets.
void entete_trame(char genre, std::size_t n, std::uint32_t jeton, char* e) {
    e[0] = genre;
    ecrit_mot(static_cast<std::uint32_t>(n), e + 1);
    ecrit_mot(jeton, e + 5);
}

// Returns once all n bytes are in, waiting while the ring is full. Callers must take turns: ecrit
// is loaded and stored without an exchange, so two at once would overwrite each other.
void ecrit_anneau(Canal* c, const char* octets, std::size_t n, void (*patiente)(unsigned)) {
    std::uint32_t ecrit = c->ecrit.load(std::memory_order_relaxed);
    unsigned attentes = 0;
    while (n > 0) {
        // The counters run freely and wrap at 2^32, and the unsigned difference stays right: ecrit
        // 5 and lu 2^32 - 3 give 8 bytes occupied.
        const std::uint32_t occupe = ecrit - c->lu.load(std::memory_order_acquire);
        // Counters that the module damaged: nothing more goes through.
        if (occupe > kTailleAnneau) return;
        const std::uint32_t libre = kTailleAnneau - occupe;
        if (libre == 0) {
            patiente(++attentes);
            continue;
        }
        attentes = 0;
        const std::uint32_t position = ecrit & (kTailleAnneau - 1);
        // One copy stops at the ring's end. With 2 bytes left before it and 5 to write, 2 go there
        // and the next turn puts 3 at the start.
        std::size_t m = std::min<std::size_t>(n, std::min<std::uint32_t>(libre, kTailleAnneau - position));
        std::memcpy(c->anneau + position, octets, m);
        ecrit += static_cast<std::uint32_t>(m);
        // Released after the copy, so a reader that sees the new counter also sees the bytes.
        c->ecrit.store(ecrit, std::memory_order_release);
        octets += m;
        n -= m;
    }
}

// Never waits: false when the frame is too long or its half is full. Crash frames have the first
// half to themselves, so ordinary ones cannot use up their places.
bool depose_place(Canal* c, bool plantage, const char* trame, std::size_t n) {
    if (n > kTaillePlace) return false;
    const std::size_t debut = plantage ? 0 : kNbPlaces / 2;
    for (std::size_t i = debut; i < debut + kNbPlaces / 2; ++i) {
        Place& p = c->places[i];
        std::uint32_t libre = 0;
        // The exchange claims the place for one thread. A failed one overwrites libre, which is
        // why it is set to 0 again on each turn.
        if (!p.etat.compare_exchange_strong(libre, 1, std::memory_order_acq_rel)) continue;
        p.ordre = c->ordre.fetch_add(1, std::memory_order_relaxed);
        p.longueur = static_cast<std::uint32_t>(n);
        std::memcpy(p.octets, trame, n);
        p.etat.store(2, std::memory_order_release);
        return true;
    }
    return false;
}

bool canal_a_lire(Canal* c) {
    if (c->ecrit.load(std::memory_order_acquire) != c->lu.load(std::memory_order_relaxed)) return true;
    for (Place& p : c->places)
        if (p.etat.load(std::memory_order_acquire) == 2) return true;
    return false;
}

bool lit_canal(Canal* c, std::string* flux, std::vector<std::string>* places) {
    std::vector<std::pair<std::uint32_t, std::string>> prets;
    for (Place& p : c->places) {
        if (p.etat.load(std::memory_order_acquire) != 2) continue;
        // The length is tested again as it is read from the channel; a place with an excessive one
        // is freed without being delivered.
        if (p.longueur <= kTaillePlace) prets.emplace_back(p.ordre, std::string(p.octets, p.longueur));
        p.etat.store(0, std::memory_order_release);
    }
    // Orders taken modulo 2^32: compared by their difference.
    std::sort(prets.begin(), prets.end(),
              [](const std::pair<std::uint32_t, std::string>& a, const std::pair<std::uint32_t, std::string>& b) {
                  // Order 0xFFFFFFFF sorts before 1: the difference is -2 once signed.
                  return static_cast<std::int32_t>(a.first - b.first) < 0;
              });
    for (auto& p : prets) places->push_back(std::move(p.second));

    const std::uint32_t ecrit = c->ecrit.load(std::memory_order_acquire);
    std::uint32_t lu = c->lu.load(std::memory_order_relaxed);
    const std::uint32_t n = ecrit - lu;
    // Damaged counters: the ring is left alone, but the places gathered above have already been
    // handed over.
    if (n > kTailleAnneau) return false;
    for (std::uint32_t reste = n; reste > 0;) {
        const std::uint32_t position = lu & (kTailleAnneau - 1);
        const std::uint32_t m = std::min(reste, kTailleAnneau - position);
        flux->append(c->anneau + position, m);
        lu += m;
        reste -= m;
    }
    // Stored only after the copies, since it lets the writer reuse those bytes.
    c->lu.store(lu, std::memory_order_release);
    return true;
}

// Consumed bytes are erased only here; suivante merely moves debut_ past each frame.
void Decoupeur::ajoute(const std::string& octets) {
    if (abime_) return;
    recu_.erase(0, debut_);
    debut_ = 0;
    recu_ += octets;
}

bool Decoupeur::suivante(char* genre, std::string* octets) {
    if (abime_ || recu_.size() - debut_ < kTailleEnteteTrame) return false;
    const char* e = recu_.data() + debut_;
    if (lit_mot(e + 5) != jeton_) {
        // With a wrong token the frame boundaries are lost, so the stream is given up for good and
        // later bytes are ignored.
        abime_ = true;
        recu_.clear();
        debut_ = 0;
        return false;
    }
    const std::size_t n = lit_mot(e + 1);
    // An incomplete frame stays in place until ajoute brings the rest. Subtracting, rather than
    // adding n, cannot overflow on a huge length.
    if (recu_.size() - debut_ - kTailleEnteteTrame < n) return false;
    *genre = e[0];
    octets->assign(e + kTailleEnteteTrame, n);
    debut_ += kTailleEnteteTrame + n;
    return true;
}

// For a frame held alone in a string: its length must match exactly, and the stream's state is
// untouched.
bool Decoupeur::une(const std::string& trame, char* genre, std::string* octets) const {
    if (trame.size() < kTailleEnteteTrame || lit_mot(trame.data() + 5) != jeton_ ||
        lit_mot(trame.data() + 1) != trame.size() - kTailleEnteteTrame)
        return false;
    *genre = trame[0];
    octets->assign(trame, kTailleEnteteTrame, std::string::npos);
    return true;
}

}  // namespace passerelle_hote
