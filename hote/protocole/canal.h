// The channel from the run's child process to its parent: a memory mapping
// that both processes share. It holds a ring of bytes, which the child fills
// with frames under its lock and the parent empties, and a few places that
// take one frame each without any lock, for the fault handlers (a crash, an
// exception seen first, the probe's answer). The parent reads the mapping
// also after the child died: nothing that the child wrote is lost with it.
//
// A frame is its kind (messages.h), its length (4 bytes, little-endian), the
// run's value that the parent drew (4 bytes) and the message's bytes.
#ifndef PASSERELLE_HOTE_CANAL_H
#define PASSERELLE_HOTE_CANAL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace passerelle_hote {

constexpr std::size_t kTailleEnteteTrame = 9;
constexpr std::uint32_t kTailleAnneau = 1u << 22;  // a power of two
constexpr std::size_t kNbPlaces = 16;              // the first half for crashes
constexpr std::size_t kTaillePlace = 1024;
constexpr std::uint32_t kMagieCanal = 0x6c6e6163;  // "canl"

static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the channel's counters are shared by two processes");

// A place for one frame: 0 free, 1 being written, 2 ready for the parent.
struct Place {
    std::atomic<std::uint32_t> etat;
    std::uint32_t ordre;  // the order in which the places were taken
    std::uint32_t longueur;
    char octets[kTaillePlace];
};

struct Canal {
    std::uint32_t magie;
    std::uint32_t jeton;               // the parent's value for this run
    std::atomic<std::uint32_t> ecrit;  // bytes written into the ring in all (modulo 2^32)
    std::atomic<std::uint32_t> lu;     // bytes the parent has taken from it
    std::atomic<std::uint32_t> ordre;  // the next place's order
    Place places[kNbPlaces];
    char anneau[kTailleAnneau];
};

// The parent: a fresh channel with this run's value.
void prepare_canal(Canal* c, std::uint32_t jeton);
// A value for a run, from the system's random source.
std::uint32_t tire_jeton();

// A frame's header into e (kTailleEnteteTrame bytes).
void entete_trame(char genre, std::size_t n, std::uint32_t jeton, char* e);

// The child, under its lock: appends bytes to the ring, waiting for room
// (patiente(n) is called at the nth wait). Frames longer than the ring pass
// in pieces: the parent puts them back together.
void ecrit_anneau(Canal* c, const char* octets, std::size_t n, void (*patiente)(unsigned));
// The child, without a lock (a fault handler): one whole frame in a free
// place, among the crash's or the others'; false when none is free.
bool depose_place(Canal* c, bool plantage, const char* trame, std::size_t n);

// True when the ring or a place holds something for the parent.
bool canal_a_lire(Canal* c);
// The parent: takes what the ring holds into *flux and the ready places'
// frames, in the order they were taken, into *places; false when the ring's
// counters cannot be right (something other than the child wrote them).
bool lit_canal(Canal* c, std::string* flux, std::vector<std::string>* places);

// The parent: cuts the bytes that came into frames, refusing those that do
// not carry the run's value; once one is refused the ring's bytes mean
// nothing more and are left.
class Decoupeur {
public:
    explicit Decoupeur(std::uint32_t jeton) : jeton_(jeton) {}
    void ajoute(const std::string& octets);
    // The next whole frame: its kind and bytes; false when none is whole.
    bool suivante(char* genre, std::string* octets);
    // One frame, whole (a place's); false when it is not a frame of this run.
    bool une(const std::string& trame, char* genre, std::string* octets) const;
    bool abime() const { return abime_; }

private:
    std::uint32_t jeton_;
    std::string recu_;
    std::size_t debut_ = 0;
    bool abime_ = false;
};

}  // namespace passerelle_hote

#endif
