// The checking build: each misuse of the table gives exactly one report that
// names the export and the limit broken, and then the safe outcome; correct
// use gives no report at all.
#include "passerelle.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/mman.h>
#endif

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// The texts are copied into strings, so a test can read them long after the callback has returned,
// whatever becomes of the pointers in TViolation. Recoit fills the members by position: five
// texts, then the offset, then the two counts. Two texts swapped here would still compile and put
// the wrong words under each name.
struct Rapport {
    std::string nom, argument, limite, module, ligne;
    unsigned long decalage;
    long precedentes, repetitions;
};

// One list serves all the tests. SetUp empties it, Recoit appends to it through the context
// pointer, and the tests that start threads read it after they have joined them.
std::vector<Rapport> rapports;

// The context is the address given at registration, here always &rapports, which is why the cast
// back to the vector holds. The calling convention is part of the callback's type and has to stay
// as it is.
void PASSERELLE_CDECL Recoit(void* contexte, const TViolation* v) {
    static_cast<std::vector<Rapport>*>(contexte)->push_back(
        {v->Export, v->Argument, v->Limite, v->Module, v->Ligne, v->Decalage, v->Precedentes, v->Repetitions});
}

// Base of all the test classes here. It brackets each test between a registration and its removal,
// so a report lands in the test that caused it.
class Verification : public ::testing::Test {
protected:
    void SetUp() override {
        rapports.clear();
        ChangeRapportVerification_x(Recoit, &rapports);
    }
    // Changing the report function also closes the running counts of repeated reports, as
    // RepeatedReportIsCountedNotRepeated shows. Doing it after each test lets the next one break
    // the same limit at the same place and still get a first report.
    void TearDown() override { ChangeRapportVerification_x(nullptr, nullptr); }
};

// ---------------------------------------------------------------------------
// Fixtures of the scenarios.

long Nb(void* liste) { return reinterpret_cast<EnteteListeI*>(*static_cast<char**>(liste))->NbElements; }
// The data address is read again at each call. The reference goes stale once a list function or a
// resize moves the data, so fetch it anew and don't keep it across such a call.
EnteteListeI& Entete(void* liste) { return *reinterpret_cast<EnteteListeI*>(*static_cast<char**>(liste)); }
// Elements follow the 8-byte header, 4 bytes each: element 1 is at byte 8 + 1 * 4 = 12. Good for
// the 4-byte lists only, with no check of k, and the reference lasts no longer than the data's
// present address.
long& Element(void* liste, long k) { return reinterpret_cast<long*>(*static_cast<char**>(liste) + 8)[k]; }

// A list of 4-byte values.
void* Liste(std::initializer_list<long> valeurs, long capacite = 8) {
    // The capacity makes room at once: 8 elements give a handle of 8 + 8 * 4 = 40 bytes, and 3
    // give 20. Scenarios that need a full list pass a capacity equal to the number of values. The
    // caller releases the list with DisposHandle_x.
    void* l = ListeICreer(4, capacite);
    for (long v : valeurs) ListeIAjouteElement(l, &v);
    return l;
}

// Two comparisons are subtracted, not the values, so the result is -1, 0 or 1 even for values far
// apart. With 3 and 5 it is 0 - 1 = -1. This is the well-behaved order that most of the other
// comparisons fall back on.
short Croissant(void* a, void* b) {
    const long x = *static_cast<long*>(a), y = *static_cast<long*>(b);
    return static_cast<short>((x > y) - (x < y));
}

// Ten letters with no NUL behind them, so the contents are checked with memcmp over 10 bytes and
// not as a string. The caller releases the handle.
char** Lettres() {
    char** h = NewHandle_x(10);
    std::memcpy(*h, "ABCDEFGHIJ", 10);
    return h;
}

// A host that answers 7 to everything, and blocks that lead to it or not.
long appels_hote = 0;
// Slot 0 carries the answer back, so an export that reached the host returns 7 and one that was
// stopped before it returns 0. The counter tells the same for exports that return nothing;
// scenarios set it to 0 just before the call they watch.
long PASSERELLE_CDECL Sept(long, long, TParametres* bloc) {
    ++appels_hote;
    if (bloc) bloc->Emplacement[0] = 7;
    return 0;
}
// &hote.adresse has the shape of a host handle: a pointer to a pointer to the block. Since adresse
// points into the object itself, a copy would still lead to the first object's block, so use it
// where it was made.
struct Hote {
    TParametres bloc{};
    TParametres* adresse = &bloc;
    // The braces on bloc zero every slot, so with false the callback slot stays null and the
    // exports find no host to call.
    explicit Hote(bool rappel) {
        if (rappel)
            bloc.Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL] = static_cast<long>(reinterpret_cast<uintptr_t>(&Sept));
    }
};

// The comparisons that misbehave, with what they act on.
void* liste_visee = nullptr;
// The comparisons below act at a given call number, so a scenario that uses one of them must set
// this to 0 first. With a count left over from another scenario, the test for call 1 or 2 would
// not come true and nothing would be reported.
long appels = 0;

short Modifie(void* a, void* b) {
    // The first call lowers the element it was given as b by 10, then compares the new value: a 4
    // becomes -6. Later calls only compare.
    if (++appels == 1) *static_cast<long*>(b) -= 10;
    return Croissant(a, b);
}
// These two compare first: the elements go with the list's old data.
short Agrandit(void* a, void* b) {
    const short r = Croissant(a, b);
    long v = 99;
    // Forty elements are more than the spare room of the lists it is used on, which are full at 5
    // of 5 and 8 of 8, so the list has to be resized while the sort or lookup is still in
    // progress.
    if (++appels == 2)
        for (int i = 0; i < 40; ++i) ListeIAjouteElement(liste_visee, &v);
    return r;
}
short Libere(void* a, void* b) {
    const short r = Croissant(a, b);
    // The list is gone after this call, so the scenario that uses this comparison must not release
    // it again: that would be a second report.
    if (++appels == 2) DisposHandle_x(static_cast<char**>(liste_visee));
    return r;
}
// Says "after" for (a, b) and for (b, a) alike, which no order can do.
short Toujours(void*, void*) { return 1; }
// The inner sort works on an array of its own and runs once. The outer comparison stays correct,
// so the outer sort can still be checked for a sorted result.
short Imbrique(void* a, void* b) {
    if (++appels == 1) {
        long t[3] = {3, 1, 2};
        TriRapide(t, 3, 4, Croissant);
    }
    return Croissant(a, b);
}

// Starts a sort at every call: one report for the whole sort.
short ImbriqueToujours(void* a, void* b) {
    // The array is filled afresh at each call, so the inner sort has the same work each time; the
    // value returned is still the true order of a and b.
    long t[2] = {2, 1};
    TriRapide(t, 2, 4, Croissant);
    return Croissant(a, b);
}
// The sign of a difference cut to 16 bits: antisymmetric, and 0 only for
// equal values, but not an order once values lie 32768 apart.
short DifferenceCourte(void* a, void* b) { return static_cast<short>(*static_cast<long*>(a) - *static_cast<long*>(b)); }
// Rock, paper, scissors by the value modulo 3: each beats the next.
short PierreFeuilleCiseaux(void* a, void* b) {
    const long x = *static_cast<long*>(a) % 3, y = *static_cast<long*>(b) % 3;
    if (x == y) return 0;
    // For remainders 0 and 1 the sum is (1 - 0 + 3) % 3 = 1, so 0 comes before 1; likewise 1
    // before 2, and for 2 and 0 it is (0 - 2 + 3) % 3 = 1, so 2 comes before 0. Each pair agrees
    // with its reverse; the contradiction shows only across three elements.
    return static_cast<short>((y - x + 3) % 3 == 1 ? -1 : 1);
}

// Memory that is mapped but cannot be read: a host handle there is garbage.
void* NonLisible() {
#ifdef _WIN32
    // Reserved but not committed, so there is no memory behind the address and reading it faults.
    // Being static, one page serves all the scenarios and stays for the life of the process.
    static void* page = VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS);
#else
    // PROT_NONE gives the address range no read or write right. As a static it is mapped at the
    // first call, and later calls get the same address.
    static void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#endif
    return page;
}

// Consistent for its first 40 calls, then "after" for every pair: past the
// first eight comparisons of the sort.
short Tardive(void* a, void* b) { return ++appels > 40 ? 1 : Croissant(a, b); }
// Consistent, except that an element comes after itself.
short AutreQueSoi(void* a, void* b) { return a == b ? 1 : Croissant(a, b); }
// Takes one element off the list's count, which moves nothing.
short Raccourcit(void* a, void* b) {
    // Writes the count straight into the header, from 5 to 4. The handle keeps its size and its
    // address, so a check of those two alone would see no change.
    if (++appels == 1) --Entete(liste_visee).NbElements;
    return Croissant(a, b);
}
// Gives the list's spare room back: a resize that leaves its data where it is.
short Ajuste(void* a, void* b) {
    const short r = Croissant(a, b);
    // With 5 elements and room for 8, the handle goes from 8 + 8 * 4 = 40 bytes to 8 + 5 * 4 = 28.
    // The comparison was made first, in case a and b point into the data.
    if (++appels == 2) ListeIAjuste(liste_visee);
    return r;
}

// ---------------------------------------------------------------------------
// The table: each scenario breaks one limit and checks the safe outcome.

struct Cas {
    // Also becomes the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* nom;
    // Compared whole with the name in the report. The underscore at the end is there because
    // export is a C++ keyword.
    const char* export_;
    const char* limite;  // a part of the limit's words
    // A plain function pointer, so the lambdas can capture nothing. What a scenario shares with
    // its comparison passes through liste_visee, appels and the other variables of this namespace.
    void (*scenario)();
};

// A scenario must cause one report in all, its cleanup included. That is why several put a changed
// header, record or data address back before they release the block, and why a refused release is
// followed by the right one. An expected failure value alone isn't enough: where it can, the
// scenario also checks that the data stayed as it was.
const Cas kCas[] = {
    // Pointer blocks and handles.
    {"handle_disposed_twice", "DisposHandle_x", "already released",
     [] {
         char** h = NewHandle_x(10);
         DisposHandle_x(h);
         DisposHandle_x(h);
     }},
    {"pointer_disposed_twice", "DisposPtr_x", "already released",
     [] {
         char* p = NewPtr_x(10);
         DisposPtr_x(p);
         DisposPtr_x(p);
     }},
    {"foreign_pointer", "DisposPtr_x", "not a live pointer block",
     [] {
         char pile[16] = {1};
         // The address is on the stack, so no block was ever made there. The first byte is checked
         // afterwards to show that the array was left alone.
         DisposPtr_x(pile + 4);
         EXPECT_EQ(pile[0], 1);
     }},
    {"handle_given_as_pointer", "DisposPtr_x", "not a pointer block",
     [] {
         char** h = NewHandle_x(4);
         DisposPtr_x(reinterpret_cast<char*>(h));
         EXPECT_EQ(GetHandleSize_x(h), 4);  // still live
         DisposHandle_x(h);
     }},
    {"pointer_given_as_handle", "DisposHandle_x", "pointer block from NewPtr_x, not a handle",
     [] {
         char* p = NewPtr_x(16);
         DisposHandle_x(reinterpret_cast<char**>(p));
         // The refused call above left the block live, so this release is correct and adds no
         // report.
         DisposPtr_x(p);
     }},
    {"size_of_a_dead_handle", "GetHandleSize_x", "already released",
     [] {
         char** h = NewHandle_x(10);
         DisposHandle_x(h);
         EXPECT_EQ(GetHandleSize_x(h), 0);
     }},
    {"resize_of_a_dead_handle", "SetHandleSize_x", "already released",
     [] {
         char** h = NewHandle_x(10);
         DisposHandle_x(h);
         EXPECT_EQ(SetHandleSize_x(h, 100), nullptr);
     }},
    {"foreign_handle", "HLock_x", "not a live handle",
     [] {
         // A variable that holds a char* looks just like a handle from outside; only its absence
         // from the known handles tells them apart.
         char* donnees = nullptr;
         HLock_x(&donnees);
     }},
    {"data_address_changed_by_the_caller", "SetHandleSize_x", "data address (*h) was changed",
     [] {
         char** h = Lettres();
         char* vraie = *h;
         *h = vraie + 1;
         // The handle itself is live, but *h no longer matches the address on record, so the
         // resize gives null. Once the address is put back, the size and the ten letters must be
         // unchanged.
         EXPECT_EQ(SetHandleSize_x(h, 20), nullptr);
         *h = vraie;
         EXPECT_EQ(GetHandleSize_x(h), 10);
         EXPECT_EQ(std::memcmp(*h, "ABCDEFGHIJ", 10), 0);
         DisposHandle_x(h);
     }},
    {"record_overwritten", "GetHandleSize_x", "record behind *h was overwritten",
     [] {
         char** h = NewHandle_x(10);
         // The handle is really the address of its master record, so the cast reaches the stored
         // size. 1000 no longer agrees with the 10 bytes asked for; the true size is put back
         // before the release.
         reinterpret_cast<MaitreHandle*>(h)->Taille = 1000;
         EXPECT_EQ(GetHandleSize_x(h), 0);
         reinterpret_cast<MaitreHandle*>(h)->Taille = 10;
         DisposHandle_x(h);
     }},
    {"null_handle_variable", "_TestDisposeHandle_", "a null address", [] { _TestDisposeHandle_(nullptr); }},
    {"dead_handle_in_the_variable", "_TestDisposeHandle_", "already released",
     [] {
         char** h = NewHandle_x(1);
         DisposHandle_x(h);
         // A copy of the dead handle, passed by address. The call must leave it as it is, where a
         // live handle would have been released and its variable set to null.
         char** variable = h;
         _TestDisposeHandle_(&variable);
         EXPECT_EQ(variable, h);  // nothing done
     }},
    {"size_after_test_dispose", "GetHandleSize_x", "already released",
     [] {
         char** h = NewHandle_x(4);
         char** variable = h;
         // This sets only the variable it is given to null. The copy in h still holds the dead
         // address, which the size request below then uses.
         _TestDisposeHandle_(&variable);
         EXPECT_EQ(variable, nullptr);
         EXPECT_EQ(GetHandleSize_x(h), 0);
     }},
    {"list_used_after_release", "ListeIAjuste", "already released (a dead handle)",
     [] {
         void* l = Liste({1, 2});
         DisposHandle_x(static_cast<char**>(l));
         ListeIAjuste(l);
     }},
    // The last 4096 releases are remembered: nothing is made in between, so
    // the address is not given out again.
    {"handle_released_4095_releases_ago", "DisposHandle_x", "already released",
     [] {
         std::vector<char*> blocs;
         // The blocks are all made before h. Releasing h and then the 4095 blocks makes 4096
         // releases, so h is the oldest one still remembered when it is released again. One block
         // more and it would be forgotten.
         for (int i = 0; i < 4095; ++i) blocs.push_back(NewPtr_x(1));
         char** h = NewHandle_x(1);
         DisposHandle_x(h);
         for (char* p : blocs) DisposPtr_x(p);
         DisposHandle_x(h);
     }},
    {"append_from_a_dead_handle", "HandAndHand", "already released",
     [] {
         char** a = NewHandle_x(3);
         char** b = Lettres();
         DisposHandle_x(a);
         // 1 means that nothing was appended; a successful call gives 0. The target must keep its
         // 10 bytes.
         EXPECT_EQ(HandAndHand(a, b), 1);
         EXPECT_EQ(GetHandleSize_x(b), 10);
         DisposHandle_x(b);
     }},

    // Ranges that run past a known block's end.
    {"move_past_the_destination", "BlockMove", "past the end",
     [] {
         char* p = NewPtr_x(8);
         const char source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
         // From byte 4 a block of 8 has room for 4 more bytes, and 8 are asked for. The move is
         // dropped whole: the 4 bytes that would fit aren't written either, so the block still
         // holds its first zeros.
         BlockMove(const_cast<char*>(source), p + 4, 8);
         for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0);
         DisposPtr_x(p);
     }},
    {"move_past_the_source", "BlockMove", "past the end",
     [] {
         char** h = Lettres();
         char destination[16] = {};
         // Only 4 of the 10 bytes are left from offset 6, while 16 are to be read.
         BlockMove(*h + 6, destination, 16);
         EXPECT_EQ(destination[0], 0);
         DisposHandle_x(h);
     }},
    // A resize, whether it moves the data or not, leaves the handle's bytes
    // known where it put them.
    {"read_past_a_grown_handle", "Lire_x", "past the end",
     [] {
         char** h = NewHandle_x(10);
         ASSERT_EQ(SetHandleSize_x(h, 4000), h);
         // The range runs from 3990 to 4010 in 4000 bytes, 10 too many. It would pass if the check
         // had lost track of the data after the resize, or refuse good ranges if it still used the
         // old size of 10.
         EXPECT_EQ(Lire_x(-1, *h + 3990, 20), 0);
         EXPECT_EQ(DonneErreur_x(0), 87);
         DisposHandle_x(h);
     }},
    {"read_past_a_shrunk_handle", "Lire_x", "past the end",
     [] {
         char** h = NewHandle_x(100);
         ASSERT_EQ(SetHandleSize_x(h, 10), h);
         // Bytes 5 to 15 were inside the 100-byte handle but go past its present 10. The size
         // after the resize is the one that counts.
         EXPECT_EQ(Lire_x(-1, *h + 5, 10), 0);
         EXPECT_EQ(DonneErreur_x(0), 87);
         DisposHandle_x(h);
     }},
    {"clear_past_the_end", "EffaceMem", "past the end",
     [] {
         char** h = Lettres();
         // 5 + 6 = 11, one byte more than the handle has. The letters from offset 5 on must
         // survive, so nothing may be cleared before the range is checked.
         EffaceMem(*h + 5, 6);
         EXPECT_EQ(std::memcmp(*h, "ABCDEFGHIJ", 10), 0);
         DisposHandle_x(h);
     }},
    {"read_past_the_buffer", "Lire_x", "past the end",
     [] {
         char* p = NewPtr_x(4);
         EXPECT_EQ(Lire_x(-1, p, 5), 0);
         EXPECT_EQ(DonneErreur_x(0), 87);
         DisposPtr_x(p);
     }},
    {"write_a_negative_count", "Ecrire_x", "not negative",
     [] {
         char tampon[4] = {};
         EXPECT_EQ(Ecrire_x(-1, tampon, -4), 0);
         EXPECT_EQ(DonneErreur_x(0), 87);
     }},
    {"clear_a_request_block_at_null", "EffaceBlocParametres", "a null address", [] { EffaceBlocParametres(nullptr); }},

    // Appending or replacing with the handle's own bytes.
    {"append_the_handles_own_bytes", "PtrAndHand", "inside the data of the handle being changed",
     [] {
         char** h = Lettres();
         // Growing the handle may move its data, and the source bytes would go with it. The call
         // is refused with 1 and the size stays 10.
         EXPECT_EQ(PtrAndHand(*h + 2, h, 3), 1);
         EXPECT_EQ(GetHandleSize_x(h), 10);
         DisposHandle_x(h);
     }},
    {"replace_with_the_handles_own_bytes", "Munger", "inside the data of the handle being changed",
     [] {
         char** h = Lettres();
         // Asks to put 5 of the handle's own bytes in place of its first 2. Refused with -1 and no
         // change. The same nearness is allowed for the search bytes, as CorrectUseGivesNoReport
         // shows.
         EXPECT_EQ(Munger(h, 0, nullptr, 2, *h + 4, 5), -1);
         EXPECT_EQ(GetHandleSize_x(h), 10);
         EXPECT_EQ(std::memcmp(*h, "ABCDEFGHIJ", 10), 0);
         DisposHandle_x(h);
     }},

    // A search that ends at the data's end can start: its bytes are read.
    {"search_bytes_past_their_block", "Munger", "past the end",
     [] {
         char** h = Lettres();
         char* p = NewPtr_x(1);
         p[0] = 'I';
         // Two bytes searched from offset 8 end exactly at 10, so the search can start. The 'I' in
         // the block matches the letter at offset 8, and the second search byte would then be read
         // beyond the 1-byte block.
         EXPECT_EQ(Munger(h, 8, p, 2, nullptr, 0), -1);
         EXPECT_EQ(std::memcmp(*h, "ABCDEFGHIJ", 10), 0);
         DisposPtr_x(p);
         DisposHandle_x(h);
     }},

    // Lists.
    {"removal_from_an_empty_list", "ListeIRetireElement", "empty list",
     [] {
         void* l = Liste({});
         ListeIRetireElement(l, 0);
         EXPECT_EQ(Nb(l), 0);
         EXPECT_EQ(Entete(l).TailleElement, 4);
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"removal_past_the_end", "ListeIRetireElement", "from 0 to NbElements - 1",
     [] {
         void* l = Liste({1, 2, 3});
         ListeIRetireElement(l, 3);
         EXPECT_EQ(Nb(l), 3);
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"insertion_past_the_end", "ListeIAjouteElementNo", "from 0 to NbElements",
     [] {
         void* l = Liste({1, 2, 3}, 3);
         long v = 9;
         // With 3 elements the valid places are 0 to 3, where 3 means at the end. The size is
         // still 8 + 3 * 4 = 20 afterwards: the full list wasn't grown before the refusal.
         ListeIAjouteElementNo(l, &v, 5);
         EXPECT_EQ(Nb(l), 3);
         EXPECT_EQ(GetHandleSize_x(static_cast<char**>(l)), 20);
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"insertion_before_the_start", "ListeIAjouteElementNo", "from 0 to NbElements",
     [] {
         void* l = Liste({1});
         long v = 9;
         ListeIAjouteElementNo(l, &v, -1);
         EXPECT_EQ(Nb(l), 1);
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"element_inside_the_list", "ListeIAjouteElement", "inside the list's own data",
     [] {
         void* l = Liste({1, 2, 3}, 3);
         // The list is full, so appending has to resize it, and the element to copy lies in the
         // very data that may move.
         ListeIAjouteElement(l, &Element(l, 1));
         EXPECT_EQ(Nb(l), 3);
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"negative_count", "ListeIAjouteElement", "NbElements is -1",
     [] {
         void* l = Liste({});
         Entete(l).NbElements = -1;
         long v = 1;
         ListeIAjouteElement(l, &v);
         EXPECT_EQ(Nb(l), -1);
         EXPECT_EQ(Entete(l).TailleElement, 4);
         Entete(l).NbElements = 0;
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"count_beyond_the_data", "ListeIAjuste", "does not fit its handle",
     [] {
         void* l = Liste({1, 2});
         // 1000 elements would need 8 + 4000 = 4008 bytes and the handle has 40. The call stops
         // without touching the size; the true count is put back before the release.
         Entete(l).NbElements = 1000;
         ListeIAjuste(l);
         EXPECT_EQ(GetHandleSize_x(static_cast<char**>(l)), 8 + 8 * 4);
         Entete(l).NbElements = 2;
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"element_size_changed", "ListeITrier", "TailleElement was changed",
     [] {
         void* l = Liste({2, 1});
         // Read with 2-byte elements, the sort would cut each value in half, so it must not run:
         // the first element stays 2.
         Entete(l).TailleElement = 2;
         ListeITrier(l, Croissant);
         Entete(l).TailleElement = 4;
         EXPECT_EQ(Element(l, 0), 2);  // not sorted
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"count_changed_by_the_caller", "ListeIAjuste", "NbElements was changed outside",
     [] {
         void* l = Liste({1, 2, 3});
         // Unlike a count too big for the handle, this one can be acted on: the change is
         // reported, then the list is cut to 8 + 2 * 4 = 16 bytes and the third element is lost.
         Entete(l).NbElements = 2;
         ListeIAjuste(l);  // goes on: the header still fits
         EXPECT_EQ(GetHandleSize_x(static_cast<char**>(l)), 8 + 2 * 4);
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"element_size_zero", "ListeICreer", "at least 1", [] { EXPECT_EQ(ListeICreer(0, 5), nullptr); }},
    {"negative_increment", "ListeIAjusteIncrement", "not negative",
     [] {
         void* l = Liste({});
         ListeIAjusteIncrement(l, -3);
         // The refused value leaves the increment the list was created with, which is 5.
         EXPECT_EQ(Entete(l).Increment, 5);
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"handle_given_as_list", "ListeIAjuste", "not a list that ListeICreer made",
     [] {
         // Eight bytes is just the size of an empty list, so the size can't give it away. What
         // counts is that ListeICreer didn't make it.
         char** h = NewHandle_x(8);
         ListeIAjuste(h);
         EXPECT_EQ(GetHandleSize_x(h), 8);
         DisposHandle_x(h);
     }},
    {"list_resized_by_hand", "SetHandleSize_x", "only through the list functions",
     [] {
         void* l = Liste({1});
         // A misuse that is reported and still carried out, so the result is not null and the size
         // is the one asked for.
         EXPECT_NE(SetHandleSize_x(static_cast<char**>(l), 40), nullptr);  // goes on
         EXPECT_EQ(GetHandleSize_x(static_cast<char**>(l)), 40);
         DisposHandle_x(static_cast<char**>(l));
     }},

    // Sorts and lookups.
    {"comparison_changes_the_array", "TriRapide", "changed the elements",
     [] {
         long t[5] = {5, 4, 3, 2, 1};
         appels = 0;
         EXPECT_EQ(TriRapide(t, 5, 4, Modifie), 0);
     }},
    {"comparison_grows_the_list", "ListeITrier", "resized or moved the list",
     [] {
         void* l = Liste({5, 4, 3, 2, 1}, 5);
         liste_visee = l;
         appels = 0;
         ListeITrier(l, Agrandit);
         // 5 + 40 = 45: the elements the comparison appended stay in the list, though the sort
         // itself gave up.
         EXPECT_EQ(Nb(l), 45);  // what the comparison added; the sort stopped
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"comparison_releases_the_list", "ListeITrier", "released the list",
     [] {
         void* l = Liste({5, 4, 3, 2, 1});
         liste_visee = l;
         appels = 0;
         // No release follows, because the comparison has already done it.
         ListeITrier(l, Libere);
     }},
    {"lookup_comparison_grows_the_list", "ListeITrouveOrdonne", "resized or moved the list",
     [] {
         void* l = Liste({1, 2, 3, 4, 5, 6, 7, 8}, 8);
         liste_visee = l;
         appels = 0;
         long cle = 0, index = -7;
         // The lookup in 8 elements takes more than one comparison, so the second call does happen
         // and grows the list. The answer is "not found", and the index variable keeps its -7 to
         // show that nothing was written to it.
         EXPECT_EQ(ListeITrouveOrdonne(l, &cle, Agrandit, &index), 0);
         EXPECT_EQ(index, -7);
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"comparison_contradicts_itself", "TriRapide", "contradicts itself",
     [] {
         long t[40];
         for (long i = 0; i < 40; ++i) t[i] = i;
         EXPECT_EQ(TriRapide(t, 40, 4, Toujours), 0);  // reported once for the call
     }},
    {"comparison_contradicts_itself_late", "TriRapide", "it contradicts itself: (a, b) gives 1, (b, a) gives 1",
     [] {
         long t[100];
         for (long i = 0; i < 100; ++i) t[i] = 100 - i;
         appels = 0;
         // The first 40 answers are true, so a check limited to the start of the sort would see
         // nothing. Sorting 100 elements takes well over 40 comparisons, which brings the false
         // answers into play.
         EXPECT_EQ(TriRapide(t, 100, 4, Tardive), 0);
     }},
    {"comparison_puts_an_element_after_itself", "TriRapide", "(b, b) gives 1",
     [] {
         long t[5] = {5, 1, 4, 2, 3};
         EXPECT_EQ(TriRapide(t, 5, 4, AutreQueSoi), 0);
     }},
    {"comparison_changes_the_count", "ListeITrier", "changed the list (NbElements 5, now 4)",
     [] {
         void* l = Liste({5, 4, 3, 2, 1});
         liste_visee = l;
         appels = 0;
         ListeITrier(l, Raccourcit);
         EXPECT_EQ(Nb(l), 4);
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"comparison_shrinks_the_list_in_place", "ListeITrier", "resized or moved the list (40 bytes, now 28)",
     [] {
         // Capacity 8 for 5 elements leaves 12 spare bytes for the comparison to give back; a full
         // list would have nothing to lose.
         void* l = Liste({5, 4, 3, 2, 1}, 8);
         liste_visee = l;
         appels = 0;
         ListeITrier(l, Ajuste);
         EXPECT_EQ(GetHandleSize_x(static_cast<char**>(l)), 28);
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"comparison_starts_a_sort", "TriRapide", "another sort is running",
     [] {
         long t[4] = {4, 3, 2, 1};
         appels = 0;
         // The inner sort is what gets reported. The outer one goes on to the end, as the first
         // and last elements show.
         EXPECT_EQ(TriRapide(t, 4, 4, Imbrique), 0);
         EXPECT_EQ(t[0], 1);
         EXPECT_EQ(t[3], 4);
     }},
    {"array_past_its_block", "TriRapide", "past the end",
     [] {
         long* t = reinterpret_cast<long*>(NewPtr_x(12));
         t[0] = 3;
         // Four elements of 4 bytes need 16, and the block has 12. The result is -1 because the
         // sort never started, where a sort with a faulty comparison gives 0.
         EXPECT_EQ(TriRapide(t, 4, 4, Croissant), -1);
         EXPECT_EQ(t[0], 3);
         DisposPtr_x(reinterpret_cast<char*>(t));
     }},
    {"sort_without_comparison", "ListeITrier", "a null comparison",
     [] {
         void* l = Liste({2, 1});
         ListeITrier(l, nullptr);
         EXPECT_EQ(Element(l, 0), 2);
         DisposHandle_x(static_cast<char**>(l));
     }},

    // Requests and the text window reader.
    {"null_host_handle", "AjouteElementTexte_x", "a null host handle",
     [] { EXPECT_EQ(AjouteElementTexte_x(nullptr, 1, 2, 3), 0); }},
    {"host_handle_to_nothing", "ChangeAspect_x", "leads to no block",
     [] {
         TParametres* rien = nullptr;
         // The handle can be read, but what it holds is null, so there is no block to put the
         // request in.
         EXPECT_EQ(ChangeAspect_x(&rien, 1), 0);
     }},
    {"host_block_without_callback", "DonneNbAttaches_x", "no callback in slot 9",
     [] {
         Hote hote(false);
         EXPECT_EQ(DonneNbAttaches_x(&hote.adresse), 0);
     }},
    {"attachment_without_variable", "DonneAttache_x", "a null address",
     [] {
         Hote hote(true);
         EXPECT_EQ(DonneAttache_x(&hote.adresse, 5, nullptr), 0);
     }},
    {"reader_without_callback", "CExtrait::Donne", "no callback in slot 9",
     [] {
         Hote hote(false);
         CExtrait extrait(&hote.adresse);
         EXPECT_EQ(extrait.Donne(0, 10), nullptr);
         EXPECT_NE(extrait.Donne(0, 0), nullptr);  // a hit calls no host: no report
     }},
    {"reader_of_a_null_handle", "CExtrait::CExtrait", "a null host handle",
     [] {
         CExtrait extrait(nullptr);
         // The reader is still built with its normal capacity, and its destructor at the end of
         // the scope must add no second report.
         EXPECT_EQ(extrait.Capacite, 4096);
     }},

    // Utilities.
    {"number_into_a_short_block", "NombreVersChaine", "at least 12 bytes",
     [] {
         char* p = NewPtr_x(4);
         // "12345" and its NUL take 6 bytes and the block has 4, so nothing is written and the
         // result is null. The 12 in the limit is room for the longest number: 11 characters for
         // -2147483648, and the NUL.
         EXPECT_EQ(NombreVersChaine(12345, p), nullptr);
         EXPECT_EQ(p[0], 0);
         DisposPtr_x(p);
     }},
    // The room is what the block has left from the buffer on; a text that
    // fits it, NUL included, is written.
    {"number_near_the_end_of_a_block", "NombreVersChaine", "5 bytes left",
     [] {
         char* p = NewPtr_x(20);
         // From offset 15 the block has 5 bytes left, under the 12 required, which is reported.
         // "5" and its NUL take only 2, so the text is written all the same and the result points
         // at the NUL, p + 16.
         EXPECT_EQ(NombreVersChaine(5, p + 15), p + 16);
         EXPECT_STREQ(p + 15, "5");
         DisposPtr_x(p);
     }},
    {"number_that_exactly_fits", "NombreVersChaine", "4 bytes left",
     [] {
         char* p = NewPtr_x(4);
         // Three characters and the NUL fill the 4 bytes exactly. The memcmp below covers 4 bytes
         // so as to check the NUL too.
         EXPECT_EQ(NombreVersChaine(-12, p), p + 3);
         EXPECT_EQ(std::memcmp(p, "-12", 4), 0);
         DisposPtr_x(p);
     }},
    {"number_from_a_null_text", "ChaineVersNombre", "a null text", [] { EXPECT_EQ(ChaineVersNombre(nullptr), 0); }},
    {"number_into_a_released_block", "NombreVersChaine", "already released",
     [] {
         char* p = NewPtr_x(20);
         DisposPtr_x(p);
         EXPECT_EQ(NombreVersChaine(12345, p), nullptr);
     }},
    {"number_into_address_8", "NombreVersChaine", "first 64 KB",
     [] { EXPECT_EQ(NombreVersChaine(1, reinterpret_cast<char*>(8)), nullptr); }},
    {"number_from_a_text_in_a_released_block", "ChaineVersNombre", "already released",
     [] {
         char* p = NewPtr_x(4);
         std::memcpy(p, "12", 3);
         DisposPtr_x(p);
         EXPECT_EQ(ChaineVersNombre(p), 0);
     }},
    {"number_from_a_text_at_address_8", "ChaineVersNombre", "first 64 KB",
     [] { EXPECT_EQ(ChaineVersNombre(reinterpret_cast<char*>(8)), 0); }},
    // One byte past a block's edges, at either end.
    {"clear_one_byte_past_the_end", "EffaceMem", "run past the end of a block of 8 bytes (by 1)",
     [] {
         char* p = NewPtr_x(8);
         p[7] = 'x';
         EffaceMem(p, 9);
         // One byte too many cancels the whole call: even the last byte that belongs to the block
         // keeps its value.
         EXPECT_EQ(p[7], 'x');
         DisposPtr_x(p);
     }},
    {"clear_from_one_byte_before_a_block", "EffaceMem", "start 1 bytes before a block of 8 bytes",
     [] {
         char* p = NewPtr_x(8);
         p[0] = 'x';
         EffaceMem(p - 1, 2);
         EXPECT_EQ(p[0], 'x');
         DisposPtr_x(p);
     }},

    // Blocks held back from reuse: a dead key stays dead when the next
    // block of the same size is made.
    {"handle_used_after_a_new_handle", "GetHandleSize_x", "already released",
     [] {
         char** h = NewHandle_x(10);
         DisposHandle_x(h);
         // Without the quarantine one of these takes h's address.
         std::vector<char**> autres;
         // All of the same size as the dead handle, which is the case where an allocator would
         // most readily give its address out again.
         for (int i = 0; i < 200; ++i) autres.push_back(NewHandle_x(10));
         for (char** autre : autres) EXPECT_NE(autre, h);
         EXPECT_EQ(GetHandleSize_x(h), 0);
         for (char** autre : autres) DisposHandle_x(autre);
     }},
    {"list_used_after_a_new_list", "ListeIAjouteElement", "already released",
     [] {
         void* l = Liste({1});
         DisposHandle_x(static_cast<char**>(l));
         void* autre = Liste({1});
         long v = 2;
         ListeIAjouteElement(l, &v);
         // Had the new list taken the dead one's address, the append would have gone into it
         // without notice and its count would be 2.
         EXPECT_EQ(Nb(autre), 1);
         DisposHandle_x(static_cast<char**>(autre));
     }},
    {"pointer_released_twice_after_a_new_one", "DisposPtr_x", "already released",
     [] {
         char* p = NewPtr_x(8);
         DisposPtr_x(p);
         char* autre = NewPtr_x(8);
         EXPECT_NE(autre, p);
         DisposPtr_x(p);
         DisposPtr_x(autre);
     }},

    // Sorts whose comparison is not an order.
    {"sort_by_a_short_difference", "TriRapide", "not a consistent order",
     [] {
         long t[64];
         // 37 shares no factor with 64, so this is a shuffle of 0 to 63, times 20000. Neighbours
         // compare rightly, but 40000 - 0 cut to 16 bits is 40000 - 65536 = -25536, which puts
         // 40000 before 0.
         for (long i = 0; i < 64; ++i) t[i] = ((i * 37) % 64) * 20000;
         EXPECT_EQ(TriRapide(t, 64, 4, DifferenceCourte), 0);
     }},
    {"sort_by_a_non_transitive_order", "ListeITrier", "not a consistent order",
     [] {
         // Twelve values give each remainder four times, so the list holds many circles of three
         // as well as equal pairs.
         void* l = Liste({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12);
         ListeITrier(l, PierreFeuilleCiseaux);
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"every_comparison_starts_a_sort", "TriRapide", "another sort is running",
     [] {
         long t[20];
         for (long i = 0; i < 20; ++i) t[i] = 20 - i;
         EXPECT_EQ(TriRapide(t, 20, 4, ImbriqueToujours), 0);  // one report, not one per call
         EXPECT_EQ(t[0], 1);
     }},

    // Arguments against the registry.
    {"index_variable_at_address_8", "ListeITrouveOrdonne", "first 64 KB",
     [] {
         void* l = Liste({10, 20, 30});
         long cle = 20;
         EXPECT_EQ(ListeITrouveOrdonne(l, &cle, Croissant, reinterpret_cast<long*>(8)), 0);
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"index_variable_inside_the_list", "ListeITrouveOrdonne", "inside the list's own data",
     [] {
         void* l = Liste({10, 20, 30});
         long cle = 30;
         // The key 30 is in the list at place 2, and writing that index would overwrite the value
         // 10 of element 0. The refusal comes before the write.
         EXPECT_EQ(ListeITrouveOrdonne(l, &cle, Croissant, &Element(l, 0)), 0);
         EXPECT_EQ(Element(l, 0), 10);
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"direct_text_longer_than_its_block", "InsereTexteDirect_x", "past the end",
     [] {
         Hote hote(true);
         char* p = NewPtr_x(4);
         appels_hote = 0;
         // The call returns nothing, so the host's counter is the evidence: the length 10 is
         // checked against the 4-byte block before the host is called.
         InsereTexteDirect_x(&hote.adresse, p, 10);
         EXPECT_EQ(appels_hote, 0);
         DisposPtr_x(p);
     }},
    {"alert_text_without_nul", "Alerte_xx", "no NUL in the 4 bytes",
     [] {
         Hote hote(true);
         char* p = NewPtr_x(4);
         // Fills the block to its last byte, so a search for the end of the text would leave the
         // block.
         std::memcpy(p, "abcd", 4);
         appels_hote = 0;
         EXPECT_EQ(Alerte_xx(&hote.adresse, 1, p), 0);
         EXPECT_EQ(appels_hote, 0);
         DisposPtr_x(p);
     }},
    {"number_from_a_text_without_nul", "ChaineVersNombre", "no NUL in the 3 bytes",
     [] {
         char* p = NewPtr_x(3);
         std::memcpy(p, "123", 3);
         EXPECT_EQ(ChaineVersNombre(p), 0);
         DisposPtr_x(p);
     }},
    {"extension_of_a_string_literal", "VerifieExtension", "not writable memory",
     [] {
         // A constant array sits in memory that can't be written, though the cast hides it from
         // the type. A literal with no point in the name, as in the usage table, gives no report.
         static const char kNom[] = "Rapport.TXT";
         EXPECT_EQ(VerifieExtension(const_cast<char*>(kNom), const_cast<char*>("txt")), 0);
     }},
    {"range_that_starts_before_its_block", "BlockMove", "start 4 bytes before a block of 16 bytes",
     [] {
         char* p = NewPtr_x(16);
         const char source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
         // The range ends inside the block, at p + 4, but starts 4 bytes ahead of it. The bytes
         // that do belong to the block are not written either.
         BlockMove(const_cast<char*>(source), p - 4, 8);
         EXPECT_EQ(p[0], 0);
         DisposPtr_x(p);
     }},
    {"range_in_a_released_pointer_block", "EffaceMem", "lie in the pointer block",
     [] {
         char* p = NewPtr_x(16);
         DisposPtr_x(p);
         EffaceMem(p + 2, 4);
     }},
    {"range_in_a_released_handles_data", "BlockMove", "lie in the data of the handle",
     [] {
         char** h = Lettres();
         // Taken while the handle is live, since *h can't be relied on once it has been released.
         char* donnees = *h;
         DisposHandle_x(h);
         char copie[4] = {};
         BlockMove(donnees, copie, 4);
         EXPECT_EQ(copie[0], 0);
     }},
    {"read_into_address_8", "Lire_x", "first 64 KB",
     [] {
         EXPECT_EQ(Lire_x(-1, reinterpret_cast<void*>(8), 4), 0);
         EXPECT_EQ(DonneErreur_x(0), 87);
     }},

    // The text window reader and its buffer.
    {"reader_used_after_delete", "CExtrait::Donne", "already destroyed",
     [] {
         Hote hote(true);
         CExtrait* extrait = new CExtrait(&hote.adresse);
         CExtrait* volatile garde = extrait;  // the address, kept past the delete on purpose
         delete extrait;
         appels_hote = 0;
         EXPECT_EQ(garde->Donne(0, 10), nullptr);
         EXPECT_EQ(appels_hote, 0);
     }},
    {"reader_destroyed_twice", "CExtrait::~CExtrait", "already destroyed",
     [] {
         Hote hote(true);
         // The reader is built in a local array, so no destructor runs by itself and no memory is
         // freed. The second destructor call then still works on storage that exists, which keeps
         // the scenario to the one misuse it is about.
         alignas(CExtrait) unsigned char place[sizeof(CExtrait)];
         CExtrait* extrait = new (place) CExtrait(&hote.adresse);
         extrait->~CExtrait();
         extrait->~CExtrait();
     }},
    {"reader_address_kept_across_a_growth", "BlockMove", "former buffer",
     [] {
         Hote hote(true);
         CExtrait extrait(&hote.adresse);
         unsigned char* ancien = extrait.Donne(0, 4);
         ASSERT_NE(ancien, nullptr);
         // 5000 is more than the 4096 the reader starts with, so it takes a new buffer, and the
         // address from the first call points into the old one.
         ASSERT_NE(extrait.Donne(0, 5000), nullptr);
         char copie[4] = {};
         BlockMove(ancien, copie, 4);
     }},
    {"reader_buffer_released_by_the_caller", "DisposPtr_x", "buffer of a text window reader",
     [] {
         Hote hote(true);
         CExtrait extrait(&hote.adresse);
         DisposPtr_x(reinterpret_cast<char*>(extrait.Tampon));
         // The release was refused, so the reader can go on using its buffer and release it itself
         // at the end.
         EXPECT_NE(extrait.Donne(0, 4), nullptr);  // still the reader's
     }},

    // Host handles that cannot be read through.
    {"host_handle_in_unreadable_memory", "AjouteElementTexte_x", "not readable memory: not a host handle",
     [] { EXPECT_EQ(AjouteElementTexte_x(static_cast<TParametres**>(NonLisible()), 1, 2, 3), 0); }},
    {"host_handle_at_address_16", "ChangeLimite_x", "not readable memory: not a host handle",
     [] { ChangeLimite_x(reinterpret_cast<TParametres**>(16), 1); }},
    {"host_block_in_unreadable_memory", "DonneNbAttaches_x", "which is not readable memory",
     [] {
         // Here the handle, the address of a local variable, is readable; it is the block it leads
         // to that isn't. Both steps need their own check.
         TParametres* bloc = static_cast<TParametres*>(NonLisible());
         EXPECT_EQ(DonneNbAttaches_x(&bloc), 0);
     }},

    // A write past the end of a size that is not a multiple of 4, short of
    // the inaccessible page: seen as the block is released or moved.
    {"write_past_an_odd_sized_pointer_block", "DisposPtr_x", "1 byte past the end of a 13-byte pointer block",
     [] {
         // 13 bytes are followed by 3 more up to the next multiple of 4. The write goes to the
         // first of them, which gives no fault at the time. It is made through a volatile pointer
         // so that the compiler keeps it.
         char* p = NewPtr_x(13);
         *static_cast<volatile char*>(p + 13) = 1;
         DisposPtr_x(p);
     }},
    {"write_past_an_odd_sized_handle_seen_at_a_resize", "SetHandleSize_x",
     "2 bytes past the end of the 10-byte data of a handle",
     [] {
         // The data ends after offset 9, and the write at offset 11 reaches the second byte beyond
         // it: hence "2 bytes". The resize reports it, and the release that follows must not do so
         // again.
         char** h = NewHandle_x(10);
         *static_cast<volatile char*>(*h + 11) = 1;
         SetHandleSize_x(h, 20);
         DisposHandle_x(h);
     }},

    // Lookups and ordered insertions on a list out of order.
    {"lookup_in_a_list_out_of_order", "ListeITrouveOrdonne", "not in the comparison's order",
     [] {
         // 30 stands before 20. Neither the answer nor the index is checked, since a lookup has no
         // right result in a list without order.
         void* l = Liste({10, 30, 20, 40});
         long cle = 25, index = -1;
         ListeITrouveOrdonne(l, &cle, Croissant, &index);
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"ordered_insertion_into_a_list_out_of_order", "ListeIAjouteOrdonne", "not in the comparison's order",
     [] {
         void* l = Liste({50, 10, 40, 20, 30});
         long v = 35;
         ListeIAjouteOrdonne(l, &v, Croissant);
         DisposHandle_x(static_cast<char**>(l));
     }},

    // A live handle where the value read through it was meant, or its data
    // where a block was meant.
    {"test_dispose_given_the_handle", "_TestDisposeHandle_", "itself a live handle",
     [] {
         char** h = NewHandle_x(4);
         // The handle is passed where the address of a variable holding one belongs. Followed
         // blindly, its data address *h would be taken for the handle to release.
         _TestDisposeHandle_(h);
         EXPECT_EQ(GetHandleSize_x(h), 4);  // still live
         DisposHandle_x(h);
     }},
    {"handle_variable_at_address_8", "_TestDisposeHandle_", "not readable memory",
     [] { _TestDisposeHandle_(reinterpret_cast<void*>(8)); }},
    {"handle_variable_in_unreadable_memory", "_TestDisposeHandle_", "not readable memory",
     [] { _TestDisposeHandle_(NonLisible()); }},
    {"handle_data_given_as_pointer", "DisposPtr_x", "is the data (*h) of the live handle",
     [] {
         char** h = NewHandle_x(8);
         DisposPtr_x(*h);
         EXPECT_EQ(GetHandleSize_x(h), 8);
         DisposHandle_x(h);
     }},
    {"handle_data_given_as_handle", "SetHandleSize_x", "is the data (*h) of the live handle",
     [] {
         char** h = NewHandle_x(8);
         EXPECT_EQ(SetHandleSize_x(reinterpret_cast<char**>(*h), 20), nullptr);
         EXPECT_EQ(GetHandleSize_x(h), 8);
         DisposHandle_x(h);
     }},
};

// Google Test finds this overload through the type's namespace and shows the row by its name in
// messages, not as raw bytes.
void PrintTo(const Cas& cas, std::ostream* os) { *os << cas.nom; }

// Joins the fixture that records the reports with one row of the table for each test.
class Mesusage : public Verification, public ::testing::WithParamInterface<Cas> {};

TEST_P(Mesusage, GivesOneReportThenTheSafeOutcome) {
    const Cas& cas = GetParam();
    cas.scenario();
    // An assertion that stops the test, because rapports[0] is read next. The same limit broken
    // again at the same place is only counted and adds no entry here. On failure the last report's
    // line is shown.
    ASSERT_EQ(rapports.size(), 1u) << (rapports.empty() ? std::string("no report") : rapports.back().ligne);
    const Rapport& r = rapports[0];
    EXPECT_EQ(r.nom, cas.export_) << r.ligne;
    // Part of the words is enough here, so a row can leave out the numbers. Below, the printed
    // line must contain the export and the limit in full.
    EXPECT_NE(r.limite.find(cas.limite), std::string::npos) << r.ligne;
    EXPECT_NE(r.ligne.find(cas.export_), std::string::npos) << r.ligne;
    EXPECT_NE(r.ligne.find(r.limite), std::string::npos) << r.ligne;
}

INSTANTIATE_TEST_SUITE_P(Table, Mesusage, ::testing::ValuesIn(kCas),
                         [](const ::testing::TestParamInfo<Cas>& info) { return std::string(info.param.nom); });

// The same limit broken again at the same place is reported once; its count
// comes when the report function changes.
TEST_F(Verification, RepeatedReportIsCountedNotRepeated) {
    char** h = NewHandle_x(1);
    DisposHandle_x(h);
    // The loop makes its five calls from one place, and that is what ties them together: one
    // report with a count of 1 and four more that are only counted.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(GetHandleSize_x(h), 0);
    ASSERT_EQ(rapports.size(), 1u);
    EXPECT_EQ(rapports[0].repetitions, 1);
    // Registering the same function again is enough to bring out the pending count, as a second
    // report with the same limit and offset and the total of 5.
    ChangeRapportVerification_x(Recoit, &rapports);
    ASSERT_EQ(rapports.size(), 2u);
    EXPECT_EQ(rapports[1].repetitions, 5);
    EXPECT_EQ(rapports[1].limite, rapports[0].limite);
    EXPECT_EQ(rapports[1].decalage, rapports[0].decalage);
    EXPECT_NE(rapports[1].ligne.find("5 times in all"), std::string::npos) << rapports[1].ligne;
    // Counted afresh from then on.
    EXPECT_EQ(GetHandleSize_x(h), 0);
    EXPECT_EQ(rapports.size(), 3u);
}

// Two arguments of one call that break the same limit: two reports, each
// counted on its own, not one report repeated.
TEST_F(Verification, TwoArgumentsOfOneCallGiveTwoReports) {
    char* a = NewPtr_x(8);
    char* b = NewPtr_x(8);
    DisposPtr_x(a);
    DisposPtr_x(b);
    // Both blocks are dead, so the source and the destination break the same limit in one call.
    // The source is reported first.
    BlockMove(a, b, 4);
    ASSERT_EQ(rapports.size(), 2u);
    EXPECT_EQ(rapports[0].argument, "arguments 1 and 3 (the source bytes)");
    EXPECT_EQ(rapports[1].argument, "arguments 2 and 3 (the destination bytes)");
    EXPECT_EQ(rapports[1].repetitions, 1);
}

// Every argument is named by its place in the call.
TEST_F(Verification, ReportsNameTheArgumentByItsNumber) {
    long t[4] = {1, 2, 3, 4};
    TriRapide(t, 4, 4, Toujours);
    void* l = Liste({1, 2});
    ListeITrier(l, Toujours);
    long cle = 1;
    // The null comparison is the only misuse. A null index variable is allowed, for callers that
    // just want to know whether the key is there.
    ListeITrouveOrdonne(l, &cle, nullptr, nullptr);
    DisposHandle_x(static_cast<char**>(l));
    ASSERT_EQ(rapports.size(), 3u);
    EXPECT_EQ(rapports[0].argument, "argument 4 (the comparison)");
    EXPECT_EQ(rapports[1].argument, "argument 2 (the comparison)");
    EXPECT_EQ(rapports[2].argument, "argument 3 (the comparison)");
}

// The report names the caller's module and where in it the call was made,
// and counts the reports before it.
TEST_F(Verification, ReportNamesTheCallersModuleAndCountsEarlierReports) {
    char** h = NewHandle_x(1);
    DisposHandle_x(h);
    DisposHandle_x(h);
    // On a line of its own and not in a loop: a second calling place gives a second report, where
    // a repeat from the same place would only be counted.
    DisposHandle_x(h);
    ASSERT_EQ(rapports.size(), 2u);
    EXPECT_NE(rapports[0].module.find("test_verification"), std::string::npos) << rapports[0].ligne;
    EXPECT_NE(rapports[0].decalage, 0ul);
    // Two calls from two places: two offsets.
    EXPECT_NE(rapports[0].decalage, rapports[1].decalage);
    // Compared with the first report and not with a fixed number, because tests that ran earlier
    // in the same process have already added to the count.
    EXPECT_EQ(rapports[1].precedentes, rapports[0].precedentes + 1);
    EXPECT_NE(rapports[0].ligne.find("called from " + rapports[0].module), std::string::npos) << rapports[0].ligne;
}

// The module that holds an address, and its base address, as the system
// tells them.
uintptr_t BaseDuModule(const void* adresse) {
#ifdef _WIN32
    HMODULE module = nullptr;
    // The first flag makes the call take an address instead of a module name. The second leaves
    // the module's reference count alone, so there is nothing to free afterwards. The module
    // handle obtained is the base address.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCSTR>(adresse), &module);
    return reinterpret_cast<uintptr_t>(module);
#else
    Dl_info info{};
    // Finds the loaded object that holds the address; dli_fbase is where that object was loaded.
    dladdr(adresse, &info);
    return reinterpret_cast<uintptr_t>(info.dli_fbase);
#endif
}

// The second release is reported; the third call keeps it from being the
// function's last, which the compiler could make a jump.
__attribute__((noinline)) void LibereDeuxFois(char** h) {
    // Kept out of line, so that both calls really lie in this function's own code and the test can
    // look for the offset there. This first release is the correct one.
    DisposHandle_x(h);
    DisposHandle_x(h);
    DisposHandle_x(nullptr);
}

// The offset is the call's distance from its module's base: the module's
// base plus the offset lies in the function that made the call.
TEST_F(Verification, ReportGivesTheCallsOffsetFromItsModulesBase) {
    char** h = NewHandle_x(1);
    LibereDeuxFois(h);
    ASSERT_EQ(rapports.size(), 1u);
    const uintptr_t fonction = reinterpret_cast<uintptr_t>(&LibereDeuxFois);
    const uintptr_t retour = BaseDuModule(reinterpret_cast<const void*>(fonction)) + rapports[0].decalage;
    // The offset leads to the return address, which comes after the start of the function. 256
    // bytes is a generous upper limit for a function of three calls; it would have to grow if the
    // function did.
    EXPECT_GT(retour, fonction) << rapports[0].ligne;
    EXPECT_LT(retour, fonction + 256) << rapports[0].ligne;
}

// Compares elements of taille_visee bytes byte by byte.
long taille_visee = 0;
// memcmp promises only a sign, and its int might lose it when cut to a short, so the result is
// brought down to -1, 0 or 1. taille_visee must be set to the element size of the list before the
// sort or lookup.
short ParOctets(void* a, void* b) {
    const int d = std::memcmp(a, b, static_cast<size_t>(taille_visee));
    return static_cast<short>((d > 0) - (d < 0));
}

// Uses at the edge of a limit, each within it: no report.
struct Usage {
    const char* nom;
    void (*scenario)();
};

const Usage kUsages[] = {
    // Demanding uses within every limit.
    {"list_of_100000_elements",
     [] {
         void* l = ListeICreer(4, 0);
         for (long i = 0; i < 100000; ++i) {
             // 7919 shares no factor with 100000, so every value from 0 to 99999 comes up once
             // and, once sorted, element k is k. The largest product, 99999 * 7919 = 791892081,
             // fits in a 32-bit long.
             const long v = (i * 7919) % 100000;
             ListeIAjouteElement(l, const_cast<long*>(&v));
         }
         ListeITrier(l, Croissant);
         for (long k = 0; k < 100000; k += 997) EXPECT_EQ(Element(l, k), k);
         for (long cle = -1; cle < 100001; cle += 1009) {
             long index = -1;
             EXPECT_EQ(ListeITrouveOrdonne(l, &cle, Croissant, &index), cle >= 0 && cle < 100000 ? 1 : 0);
         }
         long nouveau = 100000;
         // Larger than all the others, so it goes in at the end, at index 100000.
         EXPECT_EQ(ListeIAjouteOrdonne(l, &nouveau, Croissant), 100000);
         EXPECT_EQ(Nb(l), 100001);
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"every_element_size",
     [] {
         // Sizes on both sides of the multiples of 4 and of 256, where code that copies or
         // compares by words or by bytes is most likely to differ.
         for (short taille : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 255, 256, 257, 1000}) {
             taille_visee = taille;
             void* l = ListeICreer(taille, 0);
             std::vector<unsigned char> e(static_cast<size_t>(taille));
             for (int i = 0; i < 60; ++i) {
                 // The last byte alone tells the elements apart, with values 0 to 59 in mixed
                 // order, so a sort that dropped the end of an element would be caught. With size
                 // 1 the first byte is the last one, which is why the next line then leaves it
                 // alone.
                 e[static_cast<size_t>(taille - 1)] = static_cast<unsigned char>((i * 37) % 60);
                 e[0] = static_cast<unsigned char>(taille == 1 ? e[0] : 0);
                 ListeIAjouteElement(l, e.data());
             }
             ListeITrier(l, ParOctets);
             // Greater than the 59 the list holds at most, so the element is new and belongs at
             // the end.
             e[static_cast<size_t>(taille - 1)] = 100;
             ListeIAjouteOrdonne(l, e.data(), ParOctets);
             long index = -1;
             EXPECT_EQ(ListeITrouveOrdonne(l, e.data(), ParOctets, &index), 1) << taille;
             DisposHandle_x(static_cast<char**>(l));
         }
     }},
    {"6000_live_handles",
     [] {
         std::vector<char**> handles;
         // Sizes run from 0 to 49, so there are handles with no data among them.
         for (int i = 0; i < 6000; ++i) handles.push_back(NewHandle_x(i % 50));
         for (char** h : handles) EXPECT_EQ(SetHandleSize_x(h, 64), h);
         // Copies the first half of the 64 bytes onto the second. The target ends exactly at the
         // end of the data, and the two halves touch without overlapping.
         for (char** h : handles) BlockMove(*h, *h + 32, 32);
         for (char** h : handles) DisposHandle_x(h);
         // Made and released again, past what the quarantine holds.
         for (int i = 0; i < 10000; ++i) DisposHandle_x(NewHandle_x(16));
     }},
    {"a_2_mb_text",
     [] {
         const long taille = 2L << 20;
         // One byte more than the text. The memset leaves it at the zero it was created with, and
         // Alerte_xx needs that NUL to find the end.
         char* texte = NewPtr_x(taille + 1);
         std::memset(texte, 'a', static_cast<size_t>(taille));
         Hote hote(true);
         InsereTexteDirect_x(&hote.adresse, texte, taille);
         EXPECT_EQ(Alerte_xx(&hote.adresse, 1, texte), 7);
         CExtrait extrait(&hote.adresse);
         unsigned char* fenetre = extrait.Donne(0, taille);
         ASSERT_NE(fenetre, nullptr);
         BlockMove(fenetre, texte, taille);
         DisposPtr_x(texte);
     }},
    {"reader_addresses_taken_afresh",
     [] {
         Hote hote(true);
         auto* extrait = new CExtrait(&hote.adresse);
         EXPECT_NE(extrait->Donne(0, 4), nullptr);
         // More than 4096 bytes, so the buffer is replaced; the copy then uses the address
         // returned by this call and not the earlier one, which is the correct way to do it.
         unsigned char* nouveau = extrait->Donne(0, 5000);
         char copie[4];
         BlockMove(nouveau, copie, 4);
         EXPECT_EQ(extrait->DonneCar(1), 0);
         delete extrait;
         CExtrait pile(&hote.adresse);  // perhaps where the other one was
         EXPECT_NE(pile.Donne(0, 1), nullptr);
     }},
    {"texts_and_names_within_their_blocks",
     [] {
         char* nom = NewPtr_x(12);
         // Eleven characters and the NUL fill the block exactly.
         std::memcpy(nom, "Rapport.TXT", 12);
         EXPECT_EQ(VerifieExtension(nom, const_cast<char*>("txt")), 1);
         // The extension must be found in spite of the capitals and the spaces after it.
         char pile[] = "a.DOC  ";
         EXPECT_EQ(VerifieExtension(pile, const_cast<char*>("doc")), 1);
         EXPECT_EQ(VerifieExtension(const_cast<char*>("sans point"), const_cast<char*>("txt")), 0);
         char* chiffres = NewPtr_x(4);
         std::memcpy(chiffres, "-12", 4);
         EXPECT_EQ(ChaineVersNombre(chiffres), -12);
         Hote hote(true);
         EXPECT_EQ(Alerte_xx(&hote.adresse, 1, chiffres), 7);
         // No text at all is allowed here, as is a null text of length 0 below. Both still go
         // through without a report.
         EXPECT_EQ(Alerte_xx(&hote.adresse, 1, nullptr), 7);
         InsereTexteDirect_x(&hote.adresse, chiffres, 4);
         InsereTexteDirect_x(&hote.adresse, nullptr, 0);
         DisposPtr_x(nom);
         DisposPtr_x(chiffres);
     }},
    {"sorts_with_ties_and_orders_of_every_shape",
     [] {
         long egaux[50];
         // Every pair compares as equal, which is a valid order and must not be taken for a
         // contradiction.
         for (long& v : egaux) v = 3;
         EXPECT_EQ(TriRapide(egaux, 50, 4, Croissant), 0);
         long grands[64];
         for (long i = 0; i < 64; ++i) grands[i] = (63 - i) * 10000000L;
         EXPECT_EQ(TriRapide(grands, 64, 4, Croissant), 0);
         void* l = Liste({2, 2, 1, 1, 3, 3, 2});
         ListeITrier(l, Croissant);
         long cle = 2;
         EXPECT_EQ(ListeITrouveOrdonne(l, &cle, Croissant, nullptr), 1);
         // Sorted, the list is 1, 1, 2, 2, 2, 3, 3, so a place for the key 2 can't come before
         // index 2. Which of the equal ones is chosen is left open.
         EXPECT_EQ(ListeIAjouteOrdonne(l, &cle, Croissant) >= 2, true);
         DisposHandle_x(static_cast<char**>(l));
     }},
    {"the_variable_of_a_handle_in_a_pointer_block",
     [] {
         // The variable that holds the handle is itself inside a live block. That is a good place
         // for it, and must not be confused with passing a block or a handle where the variable
         // belongs.
         char*** variables = reinterpret_cast<char***>(NewPtr_x(8));
         variables[0] = NewHandle_x(4);
         _TestDisposeHandle_(variables);
         EXPECT_EQ(variables[0], nullptr);
         DisposPtr_x(reinterpret_cast<char*>(variables));
     }},
    // The removal takes the count to 0 and the handle to its 8-byte header
    // at once; the next call finds the count as the list functions left it.
    {"list_shrunk_to_its_header",
     [] {
         void* l = ListeICreer(4, 0);
         ListeIAjusteIncrement(l, 0);
         long v = 1;
         ListeIAjouteElement(l, &v);
         ListeIRetireElement(l, 0);
         EXPECT_EQ(GetHandleSize_x(static_cast<char**>(l)), 8);
         ListeIAjouteElement(l, &v);
         EXPECT_EQ(Nb(l), 1);
         DisposHandle_x(static_cast<char**>(l));
     }},
    // A range that ends exactly at a block's end, or starts exactly at its start.
    {"clear_up_to_the_end_of_a_block",
     [] {
         char* p = NewPtr_x(8);
         EffaceMem(p + 4, 4);
         EffaceMem(p, 8);
         DisposPtr_x(p);
     }},
    {"clear_from_the_start_of_a_block",
     [] {
         char* p = NewPtr_x(8);
         EffaceMem(p, 1);
         DisposPtr_x(p);
     }},
    {"no_bytes_at_a_null_address",
     [] {
         // With no bytes to touch, the address doesn't matter, so null is accepted for the clear,
         // the read, the write and the append.
         EffaceMem(nullptr, 0);
         EXPECT_EQ(Lire_x(-1, nullptr, 0), 0);
         EXPECT_EQ(Ecrire_x(-1, nullptr, 0), 0);
         char** h = Lettres();
         EXPECT_EQ(PtrAndHand(nullptr, h, 0), 0);
         EXPECT_EQ(GetHandleSize_x(h), 10);
         DisposHandle_x(h);
     }},
};

void PrintTo(const Usage& usage, std::ostream* os) { *os << usage.nom; }

class UsageAuBord : public Verification, public ::testing::WithParamInterface<Usage> {};

TEST_P(UsageAuBord, GivesNoReport) {
    // Whatever was recorded is shown as one failure for each report, with its full line, so a
    // false alarm explains itself.
    GetParam().scenario();
    for (const Rapport& r : rapports) ADD_FAILURE() << r.ligne;
}

INSTANTIATE_TEST_SUITE_P(Table, UsageAuBord, ::testing::ValuesIn(kUsages),
                         [](const ::testing::TestParamInfo<Usage>& info) { return std::string(info.param.nom); });

// A comparison that changes the last byte of an element is seen, whatever
// the element's size.
short ChangeLeDernierOctet(void* a, void* b) {
    // An exclusive or with a bit that is set always changes the byte, whatever it held, so the
    // first call is sure to alter the element. The index follows the element size in taille_visee.
    if (++appels == 1) static_cast<unsigned char*>(b)[taille_visee - 1] ^= 0x40;
    const int d = std::memcmp(a, b, static_cast<size_t>(taille_visee));
    return static_cast<short>((d > 0) - (d < 0));
}

class ElementCompare : public Verification, public ::testing::WithParamInterface<long> {};

TEST_P(ElementCompare, EveryByteIsWatched) {
    taille_visee = GetParam();
    appels = 0;
    std::vector<unsigned char> t(static_cast<size_t>(5 * taille_visee));
    // Five elements in falling order, told apart by their first byte: 5, 4, 3, 2, 1. All the other
    // bytes are zero, so the one altered byte at the end is the only sign of a change.
    for (long k = 0; k < 5; ++k) t[static_cast<size_t>(k * taille_visee)] = static_cast<unsigned char>(5 - k);
    EXPECT_EQ(TriRapide(t.data(), 5, taille_visee, ChangeLeDernierOctet), 0);
    ASSERT_EQ(rapports.size(), 1u) << (rapports.empty() ? std::string("no report") : rapports.back().ligne);
    EXPECT_NE(rapports[0].limite.find("changed the elements"), std::string::npos) << rapports[0].ligne;
}

INSTANTIATE_TEST_SUITE_P(Tailles, ElementCompare, ::testing::Values(1, 2, 3, 4, 8, 10, 255, 256, 257, 300, 1000));

// Use within every limit gives no report, and the results of the normal
// library.
TEST_F(Verification, CorrectUseGivesNoReport) {
    char** h = Lettres();
    // Appending the handle to itself doubles it from 10 to 20 bytes, and the letters C and D then
    // also lie at offsets 12 and 13, which the search below uses.
    EXPECT_EQ(HandAndHand(h, h), 0);  // the same handle twice is allowed
    EXPECT_EQ(GetHandleSize_x(h), 20);
    // Search bytes may lie in the handle's own data.
    EXPECT_EQ(Munger(h, 1, *h + 12, 2, const_cast<char*>("xy"), 2), 4);
    // The search for "CD" from offset 1 finds it at offset 2, and "xy" takes its place. The result
    // was 4, the offset just after the new bytes: 2 + 2.
    EXPECT_EQ(std::memcmp(*h, "ABxyEFGHIJ", 10), 0);
    char copie[20];
    BlockMove(*h, copie, 20);
    EffaceMem(*h, 20);
    EXPECT_EQ(PtrAndHand(copie, h, 20), 0);
    EXPECT_EQ(SetHandleSize_x(h, 0), h);
    _TestDisposeHandle_(&h);
    EXPECT_EQ(h, nullptr);
    // The variable now holds null, and that is accepted. It is a null address for the variable
    // itself that counts as misuse.
    _TestDisposeHandle_(&h);
    DisposHandle_x(nullptr);
    DisposPtr_x(nullptr);

    void* l = ListeICreer(4, 0);
    for (long v : {50, 10, 40, 20, 30, 60, 0}) ListeIAjouteElement(l, &v);
    ListeITrier(l, Croissant);
    for (long k = 0; k < 7; ++k) EXPECT_EQ(Element(l, k), k * 10);
    long v = 25, index = -1;
    // The list is 0, 10, 20, 30 and so on, so 25 goes in at index 3, where the lookup then finds
    // it.
    EXPECT_EQ(ListeIAjouteOrdonne(l, &v, Croissant), 3);
    EXPECT_EQ(ListeITrouveOrdonne(l, &v, Croissant, &index), 1);
    EXPECT_EQ(index, 3);
    for (long k = 0; k < 200; ++k) ListeIAjouteElementNo(l, &k, Nb(l));
    while (Nb(l) > 0) ListeIRetireElement(l, Nb(l) - 1);
    ListeIAjusteIncrement(l, 0);
    ListeIAjuste(l);
    DisposHandle_x(static_cast<char**>(l));

    long t[100];
    for (long i = 0; i < 100; ++i) t[i] = (i * 37) % 100;
    EXPECT_EQ(TriRapide(t, 100, 4, Croissant), 0);
    for (long i = 0; i < 100; ++i) EXPECT_EQ(t[i], i);

    Hote hote(true);
    EXPECT_EQ(AjouteElementTexte_x(&hote.adresse, 1, 2, 3), 7);
    long valeur = 0;
    EXPECT_EQ(DonneAttache_x(&hote.adresse, 5, &valeur), 7);
    {
        CExtrait extrait(&hote.adresse);
        EXPECT_NE(extrait.Donne(0, 10), nullptr);
    }
    char* p = NewPtr_x(12);
    // The lowest 32-bit number is the longest text, 11 characters, and with its NUL fills the 12
    // bytes. It is written as a subtraction because 2147483648 itself doesn't fit in a 32-bit
    // long.
    EXPECT_EQ(NombreVersChaine(-2147483647L - 1, p), p + 11);
    EXPECT_EQ(ChaineVersNombre(p), -2147483647L - 1);
    DisposPtr_x(p);

    for (const Rapport& r : rapports) ADD_FAILURE() << r.ligne;
}

// Lookups make no extra comparison: the key first, an element of the list
// second, as the normal library promises.
long* cle_attendue = nullptr;
long hors_contrat = 0;
short CompareCle(void* cle, void* element) {
    // The start of the data is read again at each call, because the ordered insertions between
    // lookups can move it.
    const char* premier = *static_cast<char**>(liste_visee) + 8;
    const char* e = static_cast<const char*>(element);
    // The first argument must be the caller's own key, by address and not just by value, and the
    // second must lie between the first and last elements on a 4-byte boundary. A copy of either
    // would be counted.
    if (cle != cle_attendue || e < premier || e >= premier + Nb(liste_visee) * 4 || (e - premier) % 4 != 0)
        ++hors_contrat;
    return Croissant(cle, element);
}

TEST_F(Verification, LookupsGiveTheComparisonTheKeyAndAnElement) {
    void* l = Liste({10, 20, 30, 40, 50, 60, 70, 80, 90});
    liste_visee = l;
    hors_contrat = 0;
    // One key before all the elements, one that is present, one between two elements and one after
    // the last, so the lookup is watched at both ends and in the middle.
    for (long v : {5L, 20L, 55L, 95L}) {
        long cle = v, index = 0;
        // The key is a new variable each time round, so the expected address has to be set before
        // the two calls.
        cle_attendue = &cle;
        ListeITrouveOrdonne(l, &cle, CompareCle, &index);
        ListeIAjouteOrdonne(l, &cle, CompareCle);
    }
    EXPECT_EQ(hors_contrat, 0);
    // 9 elements and the new values 5, 55 and 95 make 12. The 20 was already there and wasn't
    // added a second time.
    EXPECT_EQ(Nb(l), 12);
    DisposHandle_x(static_cast<char**>(l));
    for (const Rapport& r : rapports) ADD_FAILURE() << r.ligne;
}

// The registry takes calls from several threads at once.
// The window's bytes read one at a time are the buffer's own, and a byte
// outside the window is had by a refill that moves the window to it.
TEST_F(Verification, ReaderByteReadsFollowTheWindow) {
    Hote hote(true);
    CExtrait extrait(&hote.adresse);
    unsigned char* fenetre = extrait.Donne(100, 4);
    ASSERT_NE(fenetre, nullptr);
    ASSERT_GE(extrait.Longueur, 4);
    // The host used here supplies no text, so the test writes its own marks through the window's
    // address. Reading them back shows that DonneCar returns the bytes of that same buffer.
    for (long k = 0; k < extrait.Longueur; ++k) fenetre[k] = static_cast<unsigned char>('a' + k);
    appels_hote = 0;
    for (long k = 0; k < extrait.Longueur; ++k) EXPECT_EQ(extrait.DonneCar(extrait.Debut + k), 'a' + k) << k;
    EXPECT_EQ(appels_hote, 0);
    // The first position after the window. It costs one call to the host, and the window then
    // starts right there.
    const long loin = extrait.Debut + extrait.Longueur;
    extrait.DonneCar(loin);
    EXPECT_EQ(appels_hote, 1);
    EXPECT_EQ(extrait.Debut, loin);
    for (const Rapport& r : rapports) ADD_FAILURE() << r.ligne;
}

// Variables on a thread's stack, each thread's own, are arguments like any
// other: a lookup's index variable there is written and gives no report.
TEST_F(Verification, StackVariablesOfEveryThreadAreGoodArguments) {
    void* l = Liste({10, 20, 30, 40, 50});
    // Captures only the list's address; the key, the index and both arrays belong to the thread
    // that runs it. The list is only read, so the threads can share it.
    auto cherche = [l] {
        for (long k = 0; k < 5; ++k) {
            long cle = 10 * (k + 1), index = -1;
            EXPECT_EQ(ListeITrouveOrdonne(l, &cle, Croissant, &index), 1);
            EXPECT_EQ(index, k);
            char source[16] = "abcdefghijklmno", copie[16] = {};
            // Fifteen letters and the NUL: the 16 bytes fill both arrays exactly.
            BlockMove(source, copie, sizeof source);
            EXPECT_STREQ(copie, source);
        }
    };
    // Run on the main thread first, then on three others whose stacks lie elsewhere.
    cherche();
    std::vector<std::thread> fils;
    for (int f = 0; f < 3; ++f) fils.emplace_back(cherche);
    for (auto& f : fils) f.join();
    DisposHandle_x(static_cast<char**>(l));
    for (const Rapport& r : rapports) ADD_FAILURE() << r.ligne;
}

TEST_F(Verification, ThreadsShareTheRegistry) {
    std::vector<std::thread> fils;
    for (int f = 0; f < 4; ++f)
        fils.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                char** h = NewHandle_x(i % 64);
                // The handle may start with as little as 0 bytes, so it is brought to 100 before 8
                // are copied out of it. The resize keeps h the same but may move the data, so *h
                // is read only afterwards.
                SetHandleSize_x(h, 100);
                char* p = NewPtr_x(8);
                BlockMove(*h, p, 8);
                DisposPtr_x(p);
                DisposHandle_x(h);
            }
        });
    // All the threads must have ended before the list of reports is read.
    for (auto& f : fils) f.join();
    for (const Rapport& r : rapports) ADD_FAILURE() << r.ligne;
}

}  // namespace
