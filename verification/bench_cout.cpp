// The cost of the checks: the same calls, built once against the normal
// library (bench_cout_normal) and once against the checking build
// (verification/bench_cout_verification).
#include "passerelle.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Returns -1, 0 or 1 by subtracting two comparisons. A plain x - y could overflow, or lose its
// high bits in the short: 70000 - 4464 is 65536, which would narrow to 0 and read as equal.
short Croissant(void* a, void* b) {
    const long x = *static_cast<long*>(a), y = *static_cast<long*>(b);
    return static_cast<short>((x > y) - (x < y));
}

// Stands in for the module's callback: the window benchmarks store its address in a slot of their
// parameter block, so the cost of a real answer stays out of the figures.
long Rien(long, long, TParametres* bloc) {
    if (bloc) bloc->Emplacement[0] = 1;
    return 0;
}

// A few hundred live handles, as a module has.
struct Population {
    std::vector<char**> handles;
    Population() {
        // Sizes run from 0 to 96 and start again at i = 97, so empty handles are among the
        // population.
        for (int i = 0; i < 500; ++i) handles.push_back(NewHandle_x(i % 97));
    }
    // Each handle is released once, here; a copied Population would release them a second time.
    ~Population() {
        for (char** h : handles) DisposHandle_x(h);
    }
};

void CreeEtLibereHandle(benchmark::State& state) {
    Population p;
    for (auto _ : state) {
        char** h = NewHandle_x(64);
        benchmark::DoNotOptimize(h);
        DisposHandle_x(h);
    }
}
BENCHMARK(CreeEtLibereHandle);

void TailleHandle(benchmark::State& state) {
    Population p;
    char** h = NewHandle_x(64);
    for (auto _ : state) benchmark::DoNotOptimize(GetHandleSize_x(h));
    DisposHandle_x(h);
}
BENCHMARK(TailleHandle);

void DeplaceDansUnHandle(benchmark::State& state) {
    Population p;
    char** h = NewHandle_x(256);
    for (auto _ : state) {
        // Bytes 0 to 63 and 128 to 191 of the 256: the two ranges never overlap.
        BlockMove(*h, *h + 128, 64);
        benchmark::ClobberMemory();
    }
    DisposHandle_x(h);
}
BENCHMARK(DeplaceDansUnHandle);

void AjouteEtRetire(benchmark::State& state) {
    Population p;
    // The element width is a literal 4 while Croissant reads a long, so the two agree only where
    // long has 4 bytes.
    void* l = ListeICreer(4, 128);
    for (long i = 0; i < 100; ++i) ListeIAjouteElement(l, &i);
    long v = 7;
    for (auto _ : state) {
        // Each insertion is paired with a removal, so every pass starts from 100 elements.
        ListeIAjouteElementNo(l, &v, 50);
        ListeIRetireElement(l, 50);
    }
    DisposHandle_x(static_cast<char**>(l));
}
BENCHMARK(AjouteEtRetire);

void TrieMille(benchmark::State& state) {
    std::vector<long> modele(1000), t(1000);
    // 7919 shares no factor with 1000, so this gives each value from 0 to 999 once, out of order:
    // 0, 919, 838, 757 and so on.
    for (long i = 0; i < 1000; ++i) modele[static_cast<size_t>(i)] = (i * 7919) % 1000;
    for (auto _ : state) {
        // Restores the shuffled order; without it, every pass after the first would sort sorted
        // data. The copy is part of the measured time.
        std::memcpy(t.data(), modele.data(), 1000 * sizeof(long));
        TriRapide(t.data(), 1000, 4, Croissant);
    }
}
BENCHMARK(TrieMille);

void TrouveDansMille(benchmark::State& state) {
    void* l = ListeICreer(4, 1000);
    for (long i = 0; i < 1000; ++i) ListeIAjouteElement(l, &i);
    long cle = 0, index = 0;
    for (auto _ : state) {
        // Steps through all 1000 keys before repeating (337, 674, 11, ...), each one present in
        // the list.
        cle = (cle + 337) % 1000;
        benchmark::DoNotOptimize(ListeITrouveOrdonne(l, &cle, Croissant, &index));
    }
    DisposHandle_x(static_cast<char**>(l));
}
BENCHMARK(TrouveDansMille);

void TrieListe(benchmark::State& state) {
    void* l = ListeICreer(4, 1000);
    for (long i = 0; i < 1000; ++i) {
        const long v = (i * 7919) % 1000;
        ListeIAjouteElement(l, const_cast<long*>(&v));
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Shuffles the elements again in place, outside the timing. They start 8 bytes into the
        // handle's data, so element i lies at 8 + 4 * i.
        for (long i = 0; i < 1000; ++i) reinterpret_cast<long*>(*static_cast<char**>(l) + 8)[i] = (i * 7919) % 1000;
        state.ResumeTiming();
        ListeITrier(l, Croissant);
    }
    DisposHandle_x(static_cast<char**>(l));
}
BENCHMARK(TrieListe);

void AjouteOrdonne(benchmark::State& state) {
    void* l = ListeICreer(4, 1100);
    for (long i = 0; i < 1000; ++i) {
        const long v = 2 * i;
        ListeIAjouteElement(l, const_cast<long*>(&v));
    }
    // The list holds the even numbers 0 to 1998, so 1 belongs between 0 and 2, with 999 elements
    // after it.
    long v = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ListeIAjouteOrdonne(l, &v, Croissant));
        ListeIRetireElement(l, 1);
    }
    DisposHandle_x(static_cast<char**>(l));
}
BENCHMARK(AjouteOrdonne);

void LitLaFenetre(benchmark::State& state) {
    TParametres bloc{};
    bloc.Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL] = static_cast<long>(reinterpret_cast<uintptr_t>(&Rien));
    TParametres* adresse = &bloc;
    // Declared after the block and the pointer it is given, so it is destroyed before them.
    CExtrait extrait(&adresse);
    extrait.Donne(0, 1);
    for (auto _ : state) benchmark::DoNotOptimize(extrait.DonneCar(0));
}
BENCHMARK(LitLaFenetre);

void LitUnNombre(benchmark::State& state) {
    Population p;
    char* texte = NewPtr_x(8);
    // Seven characters and the terminating zero fill the 8-byte block exactly.
    std::memcpy(texte, "-123456", 8);
    for (auto _ : state) benchmark::DoNotOptimize(ChaineVersNombre(texte));
    DisposPtr_x(texte);
}
BENCHMARK(LitUnNombre);

void TesteUneExtension(benchmark::State& state) {
    // Arrays rather than pointers to literals: VerifieExtension writes into a name that holds a
    // dot.
    char nom[] = "Rapport.TXT";
    char extension[] = "txt";
    for (auto _ : state) benchmark::DoNotOptimize(VerifieExtension(nom, extension));
}
BENCHMARK(TesteUneExtension);

void InsereUnTexte(benchmark::State& state) {
    TParametres bloc{};
    bloc.Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL] = static_cast<long>(reinterpret_cast<uintptr_t>(&Rien));
    TParametres* adresse = &bloc;
    char* texte = NewPtr_x(64);
    for (auto _ : state) InsereTexteDirect_x(&adresse, texte, 64);
    DisposPtr_x(texte);
}
BENCHMARK(InsereUnTexte);

void Requete(benchmark::State& state) {
    TParametres bloc{};
    bloc.Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL] = static_cast<long>(reinterpret_cast<uintptr_t>(&Rien));
    TParametres* adresse = &bloc;
    for (auto _ : state) benchmark::DoNotOptimize(AjouteElementTexte_x(&adresse, 1, 2, 3));
}
BENCHMARK(Requete);

// Resident memory and address space of the process, in KB (host build).
void Memoire(double* residente, double* adresses) {
    unsigned long pages = 0, residentes = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) {
        // A partial read resets both counts, so a failure reports 0 rather than half a
        // measurement.
        if (std::fscanf(f, "%lu %lu", &pages, &residentes) != 2) pages = residentes = 0;
        std::fclose(f);
    }
    *residente = static_cast<double>(residentes) * 4.0;
    *adresses = static_cast<double>(pages) * 4.0;
}

// What 50,000 live pointer blocks of 16 bytes take, each written once: the
// growth of resident memory and of address space, as counters.
void CinquanteMilleBlocs(benchmark::State& state) {
    constexpr size_t kNombre = 50000;
    // Allocated and zeroed before the first reading, so the table itself is not counted in the
    // growth.
    std::vector<char*> blocs(kNombre);
    for (auto _ : state) {
        double residente = 0, adresses = 0, residente_apres = 0, adresses_apres = 0;
        Memoire(&residente, &adresses);
        for (char*& p : blocs) {
            p = NewPtr_x(16);
            // Touching the block makes its page resident; address space alone would not show in
            // resident_KB.
            p[15] = 1;
        }
        Memoire(&residente_apres, &adresses_apres);
        for (char* p : blocs) DisposPtr_x(p);
        state.counters["resident_KB"] = residente_apres - residente;
        state.counters["address_space_KB"] = adresses_apres - adresses;
    }
}
// One pass only: the counters are overwritten, not summed, and a second pass could reuse memory
// the first had released and show little growth.
BENCHMARK(CinquanteMilleBlocs)->Iterations(1);

}  // namespace
