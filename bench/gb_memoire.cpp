// Memory blocks: BlockMove against memmove, Munger search-and-replace on a
// large handle, PtrAndHand appends.
#include "passerelle.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A buffer that holds two ranges of `taille` bytes, either apart or
// overlapping by all but 16 bytes, starting 24 bytes past a 64 KB boundary.
struct Zones {
    explicit Zones(size_t taille, bool chevauchement) : brut(2 * taille + 3 * 65536, 'x') {
        auto a = (reinterpret_cast<uintptr_t>(brut.data()) + 65535) & ~uintptr_t{65535};
        source = reinterpret_cast<char*>(a) + 24;
        destination = chevauchement ? source + 16 : source + taille + 65536 + 40;
    }
    std::vector<char> brut;
    char* source;
    char* destination;
};

template <bool kBlockMove>
void Deplacement(benchmark::State& state) {
    const auto taille = static_cast<size_t>(state.range(0));
    Zones z(taille, state.range(1) != 0);
    for (auto _ : state) {
        if (kBlockMove) {
            BlockMove(z.source, z.destination, static_cast<long>(taille));
        } else {
            std::memmove(z.destination, z.source, taille);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(taille));
}

void Tailles(benchmark::internal::Benchmark* b) {
    for (long chevauchement : {0, 1})
        for (long taille : {64L, 4096L, 256L * 1024, 4L * 1024 * 1024}) b->Args({taille, chevauchement});
    b->ArgNames({"bytes", "overlap"});
}

void BM_BlockMove(benchmark::State& state) { Deplacement<true>(state); }
void BM_memmove(benchmark::State& state) { Deplacement<false>(state); }
BENCHMARK(BM_BlockMove)->Apply(Tailles);
BENCHMARK(BM_memmove)->Apply(Tailles);

// One search through 1 MB for a run near the end, with or without a false
// start (the run's first byte) every 7 bytes. Mode 0 only searches (no
// replacement address); mode 1 replaces the run by bytes of the same length
// (one reallocation, no tail to move); mode 2 replaces it by longer bytes and
// back (the tail moves up, then down).
void BM_MungerRecherche(benchmark::State& state) {
    const long taille = 1L << 20;
    std::string donnees(static_cast<size_t>(taille), 'a');
    if (state.range(1) != 0)
        for (size_t i = 0; i < donnees.size(); i += 7) donnees[i] = 'n';
    donnees.replace(donnees.size() - 1000, 8, "needle01");
    char** h = NewHandle_x(taille);
    std::memcpy(*h, donnees.data(), donnees.size());
    char motif[] = "needle01", long_motif[] = "NEEDLE0102";
    const auto mode = state.range(0);
    for (auto _ : state) {
        if (mode == 0) {
            benchmark::DoNotOptimize(Munger(h, 0, motif, 8, nullptr, 0));
        } else if (mode == 1) {
            benchmark::DoNotOptimize(Munger(h, 0, motif, 8, motif, 8));
        } else {
            benchmark::DoNotOptimize(Munger(h, 0, motif, 8, long_motif, 10));
            benchmark::DoNotOptimize(Munger(h, 0, long_motif, 10, motif, 8));
        }
    }
    DisposHandle_x(h);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * taille * (mode == 2 ? 2 : 1));
}
BENCHMARK(BM_MungerRecherche)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"mode", "false_starts"});

// range(0) appends of range(1) bytes each to a fresh handle.
void BM_PtrAndHand(benchmark::State& state) {
    const long nombre = static_cast<long>(state.range(0));
    const long taille = static_cast<long>(state.range(1));
    std::vector<char> octets(static_cast<size_t>(taille), 'z');
    for (auto _ : state) {
        char** h = NewHandle_x(0);
        for (long i = 0; i < nombre; ++i) PtrAndHand(octets.data(), h, taille);
        benchmark::DoNotOptimize(*h);
        DisposHandle_x(h);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * nombre);
}
BENCHMARK(BM_PtrAndHand)->Args({1000, 16})->Args({100, 4096})->ArgNames({"appends", "bytes"});

}  // namespace
