// TriRapide on 4-byte integers against std::sort on the same data, for
// several input shapes and lengths; and appends to an indexed list.
//
// Each iteration copies the input into the working array before sorting it,
// in both benchmarks alike, so the figures compare.
#include "passerelle.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

short CompareLong(void* a, void* b) {
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return static_cast<short>((x > y) - (x < y));
}

enum Forme { kAleatoire, kTrie, kInverse, kTuyauxOrgue, kEgaux };

std::vector<int32_t> Donnees(Forme forme, long n) {
    std::vector<int32_t> t(static_cast<size_t>(n));
    std::mt19937 alea(42);
    for (long k = 0; k < n; ++k) {
        switch (forme) {
            case kAleatoire: t[k] = static_cast<int32_t>(alea()); break;
            case kTrie: t[k] = static_cast<int32_t>(k); break;
            case kInverse: t[k] = static_cast<int32_t>(n - k); break;
            case kTuyauxOrgue: t[k] = static_cast<int32_t>(k < n / 2 ? k : n - k); break;
            case kEgaux: t[k] = 7; break;
        }
    }
    return t;
}

void ParTriRapide(std::vector<int32_t>& t) { TriRapide(t.data(), static_cast<long>(t.size()), 4, CompareLong); }
void ParStdSort(std::vector<int32_t>& t) { std::sort(t.begin(), t.end()); }

// One sort of the shape and length that the arguments give, per iteration.
template <void (*Trie)(std::vector<int32_t>&)>
void BM_Tri(benchmark::State& state) {
    const auto forme = static_cast<Forme>(state.range(0));
    const long n = static_cast<long>(state.range(1));
    const std::vector<int32_t> source = Donnees(forme, n);
    std::vector<int32_t> t(source.size());
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), t.begin());
        Trie(t);
        benchmark::DoNotOptimize(t.data());
        benchmark::ClobberMemory();
    }
    if (!std::is_sorted(t.begin(), t.end())) state.SkipWithError("not sorted");
    state.SetItemsProcessed(state.iterations() * n);
}

void Formes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"shape", "n"});
    for (int forme = kAleatoire; forme <= kEgaux; ++forme)
        for (long n : {1000L, 100000L, 1000000L}) b->Args({forme, n});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Tri<ParTriRapide>)->Name("BM_TriRapide")->Apply(Formes);
BENCHMARK(BM_Tri<ParStdSort>)->Name("BM_StdSort")->Apply(Formes);

// 1e5 appends of a 4-byte element to a list created empty.
void BM_ListeIAjouteElement(benchmark::State& state) {
    const long n = static_cast<long>(state.range(0));
    for (auto _ : state) {
        void* liste = ListeICreer(4, 0);
        for (long k = 0; k < n; ++k) ListeIAjouteElement(liste, &k);
        benchmark::DoNotOptimize(*static_cast<char**>(liste));
        DisposHandle_x(static_cast<char**>(liste));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ListeIAjouteElement)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
