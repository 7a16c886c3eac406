// Uses an installed passerelle through its package: a handle edited with
// Munger and a number written back as text.
#include <passerelle.h>

#if __cplusplus < 201103L
#error "the package did not raise this client to C++11"
#endif

#include <cstdio>
#include <cstring>

int main() {
    char** h = NewHandle_x(10);
    if (!h) return 1;
    std::memcpy(*h, "ABCDEFGHIJ", 10);
    char cherche[] = "CD", remplace[] = "xyz";
    long fin = Munger(h, 0, cherche, 2, remplace, 3);
    bool bon = fin == 5 && GetHandleSize_x(h) == 11 && std::memcmp(*h, "ABxyzEFGHIJ", 11) == 0;
    DisposHandle_x(h);
    char texte[12];
    bon = bon && NombreVersChaine(-42, texte) == texte + 3 && std::strcmp(texte, "-42") == 0;
    std::printf("package client: %s\n", bon ? "ok" : "FAILED");
    return bon ? 0 : 1;
}
