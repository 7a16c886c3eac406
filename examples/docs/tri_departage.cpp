// Sorting many elements that share few keys: a comparison that breaks ties
// with a second key keeps TriRapide fast. Sorts the same articles twice, by
// category alone and by category then number, and counts the comparisons.
#include <passerelle.h>

#include <cstdio>

struct Article {
    long categorie;  // few distinct values
    long numero;     // unique: the tie-breaker
};

short ParCategorie(void* a, void* b) {
    const Article* x = static_cast<Article*>(a);
    const Article* y = static_cast<Article*>(b);
    if (x->categorie != y->categorie) return x->categorie < y->categorie ? -1 : 1;
    if (x->numero != y->numero) return x->numero < y->numero ? -1 : 1;
    return 0;
}

namespace {

short ParCategorieSeule(void* a, void* b) {
    const Article* x = static_cast<Article*>(a);
    const Article* y = static_cast<Article*>(b);
    if (x->categorie != y->categorie) return x->categorie < y->categorie ? -1 : 1;
    return 0;
}

const long kNombre = 20000;

// The articles in a scrambled order, in 4 categories.
void Remplit(Article* articles) {
    unsigned long graine = 12345;
    for (long i = 0; i < kNombre; ++i) {
        graine = graine * 1103515245ul + 12345ul;
        articles[i].categorie = static_cast<long>((graine >> 16) % 4);
        articles[i].numero = i;
    }
}

// Counts the calls of the comparison being measured.
long comparaisons = 0;
TComparaison mesuree = nullptr;
short Comptee(void* a, void* b) {
    ++comparaisons;
    return mesuree(a, b);
}

long Trie(Article* articles, TComparaison comparaison) {
    Remplit(articles);
    comparaisons = 0;
    mesuree = comparaison;
    TriRapide(articles, kNombre, sizeof(Article), Comptee);
    return comparaisons;
}

bool EnOrdre(const Article* articles) {
    for (long i = 1; i < kNombre; ++i) {
        const Article &p = articles[i - 1], &s = articles[i];
        if (p.categorie > s.categorie || (p.categorie == s.categorie && p.numero > s.numero)) return false;
    }
    return true;
}

}  // namespace

int main() {
    Article* articles = reinterpret_cast<Article*>(NewPtr_x(kNombre * static_cast<long>(sizeof(Article))));
    if (!articles) return 1;

    const long seule = Trie(articles, ParCategorieSeule);
    const long departagee = Trie(articles, ParCategorie);

    const bool bon = EnOrdre(articles) && departagee * 10 < seule;
    std::printf(
        "%ld articles in 4 categories: %ld comparisons by category "
        "alone, %ld with the tie-breaker\n",
        kNombre, seule, departagee);
    DisposPtr_x(reinterpret_cast<char*>(articles));
    return bon ? 0 : 1;
}
