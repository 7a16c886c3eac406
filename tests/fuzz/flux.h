// The fuzzed bytes read as a stream of values: each reader takes what it
// needs from the front and gives 0 once the bytes run out, so that every
// input, however short, describes one whole run.
#ifndef PASSERELLE_FUZZ_FLUX_H
#define PASSERELLE_FUZZ_FLUX_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

class Flux {
public:
    Flux(const uint8_t* octets, size_t taille) : octets_(octets), reste_(taille) {}

    bool Vide() const { return reste_ == 0; }
    size_t Reste() const { return reste_; }

    uint8_t Octet() {
        if (reste_ == 0) return 0;
        --reste_;
        return *octets_++;
    }
    uint16_t Mot16() { return static_cast<uint16_t>(Octet() | Octet() << 8); }
    uint32_t Mot32() { return static_cast<uint32_t>(Mot16()) | static_cast<uint32_t>(Mot16()) << 16; }

    // A value from bas to haut, both included, from as few bytes as the
    // range needs.
    long Entre(long bas, long haut) {
        const uint64_t etendue = static_cast<uint64_t>(int64_t{haut} - bas) + 1u;
        const uint64_t v = etendue <= 0x100u ? Octet() : etendue <= 0x10000u ? Mot16() : Mot32();
        return static_cast<long>(int64_t{bas} + static_cast<int64_t>(v % etendue));
    }

    // Up to n bytes from the front, fewer when the input ends first.
    const uint8_t* Prend(size_t n, size_t& pris) {
        pris = n < reste_ ? n : reste_;
        const uint8_t* debut = octets_;
        octets_ += pris;
        reste_ -= pris;
        return debut;
    }

private:
    const uint8_t* octets_;
    size_t reste_;
};

// A disagreement with the model: said on stderr, then an abort, which
// libFuzzer reports as a crash and keeps the input.
[[noreturn]] inline void Echec(const char* fichier, int ligne, const char* quoi) {
    std::fprintf(stderr, "%s:%d: the library and its model differ: %s\n", fichier, ligne, quoi);
    std::abort();
}

}  // namespace fuzz

#define FUZZ_VERIFIE(condition) ((condition) ? static_cast<void>(0) : fuzz::Echec(__FILE__, __LINE__, #condition))

#endif
