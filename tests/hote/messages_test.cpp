// The messages between the simulator's child and parent: each decodes to
// what was encoded, and bytes that are not exactly a message are refused.
#include "messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using passerelle_hote::decode;
using passerelle_hote::Decodeur;
using passerelle_hote::encode;
using passerelle_hote::encode_lieu;
using passerelle_hote::Encodeur;
using passerelle_hote::MessageBloc;
using passerelle_hote::MessageEcart;
using passerelle_hote::MessageEtat;
using passerelle_hote::MessageFin;
using passerelle_hote::MessageFinTour;
using passerelle_hote::MessageInutilisee;
using passerelle_hote::MessageLieu;
using passerelle_hote::MessageLigne;
using passerelle_hote::MessageNombre;
using passerelle_hote::MessageViolation;

// Each message is decoded into a second object of the same type and compared field by field, so a
// field that encode and decode treat differently shows up by name. The values sit at the edges:
// separators and a zero byte inside text, empty strings, and numbers at the ends of their range.
TEST(Messages, EachDecodesToWhatWasEncoded) {
    // Fields with the separators that the old hand-written frames split at.
    MessageViolation v{-7, "slot 2\tis\nnot", std::string("a\0b\n", 4)};
    MessageViolation v2;
    ASSERT_TRUE(decode(encode(v), &v2));
    EXPECT_EQ(v.numero, v2.numero);
    EXPECT_EQ(v.violation, v2.violation);
    EXPECT_EQ(v.ligne, v2.ligne);

    MessageBloc b{"pointer\tblock", 2147483647L, "NouveauPtr", "", -1}, b2;
    ASSERT_TRUE(decode(encode(b), &b2));
    EXPECT_EQ(b.genre, b2.genre);
    EXPECT_EQ(b.taille, b2.taille);
    EXPECT_EQ(b.fabrique, b2.fabrique);
    EXPECT_EQ(b.appelant, b2.appelant);
    EXPECT_EQ(b.apres, b2.apres);

    MessageEtat e{"the\ncursor", "", "x"}, e2;
    ASSERT_TRUE(decode(encode(e), &e2));
    EXPECT_EQ(e.quoi, e2.quoi);
    EXPECT_EQ(e.avant, e2.avant);
    EXPECT_EQ(e.apres, e2.apres);

    // The smallest 32-bit value is written as a subtraction because 2147483648 alone does not fit
    // a 32-bit long, and the minus sign would apply only afterwards.
    MessageFinTour t{3, -2147483647L - 1, 4, 5}, t2;
    ASSERT_TRUE(decode(encode(t), &t2));
    EXPECT_EQ(t.resultat, t2.resultat);
    EXPECT_EQ(t.octets, t2.octets);

    // 5000000000 needs more than 32 bits: a size cut to 32 bits on the way would come back as
    // 705032704.
    MessageFin f{42, 1, 2, 5000000000ULL}, f2;
    ASSERT_TRUE(decode(encode(f), &f2));
    EXPECT_EQ(f.resultat, f2.resultat);
    EXPECT_EQ(f.taille_texte, f2.taille_texte);

    MessageEcart c{"request #2 differs", "!! x"}, c2;
    ASSERT_TRUE(decode(encode(c), &c2));
    EXPECT_EQ(c.ecart, c2.ecart);
    EXPECT_EQ(c.ligne, c2.ligne);

    MessageInutilisee u{12, 1004}, u2;
    ASSERT_TRUE(decode(encode(u), &u2));
    EXPECT_EQ(u.ligne, u2.ligne);
    EXPECT_EQ(u.selecteur, u2.selecteur);

    // l2 starts as "x" so that an empty field must really overwrite it; a decode that skipped
    // empty text would leave "x" behind.
    MessageLigne l{""}, l2{"x"};
    ASSERT_TRUE(decode(encode(l), &l2));
    EXPECT_EQ("", l2.ligne);
}

// encode_lieu fills the caller's buffer, but the ordinary decode reads the result, so its layout
// must stay the same as encode's.
TEST(Messages, APlaceIsEncodedWithoutAllocatingAndDecodes) {
    char tampon[64];
    const std::size_t n = encode_lieu("SIGSEGV\n", "module+0x10", 9, tampon, sizeof tampon);
    ASSERT_GT(n, 0u);
    MessageLieu m;
    ASSERT_TRUE(decode(std::string(tampon, n), &m));
    EXPECT_EQ("SIGSEGV\n", m.quoi);
    EXPECT_EQ("module+0x10", m.ou);
    EXPECT_EQ(9, m.apres);
    // One byte short of the whole: nothing written, nothing sent.
    EXPECT_EQ(0u, encode_lieu("SIGSEGV\n", "module+0x10", 9, tampon, n - 1));
    EXPECT_EQ(n, encode_lieu("SIGSEGV\n", "module+0x10", 9, tampon, n));
}

TEST(Messages, BytesThatAreNotExactlyAMessageAreRefused) {
    // The truncated and extended cases below are cut from this one valid message, which is itself
    // decoded after the loop: that shows the refusals come from the damage.
    const std::string bon = encode(MessageViolation{3, "v", "l"});
    struct Cas {
        const char* quoi;
        std::string octets;
    };
    // Numbers travel as text fields, so texte can put a malformed one in a number's place.
    // 2147483648 is one more than a signed 32-bit number holds.
    const std::vector<Cas> cas = {
        {"empty", ""},
        {"cut in a length", bon.substr(0, 2)},
        {"cut in a field", bon.substr(0, bon.size() - 1)},
        {"a byte more", bon + "x"},
        {"a field more", bon + Encodeur().texte("x").octets()},
        {"a number that is text", Encodeur().texte("3x").texte("v").texte("l").octets()},
        {"an empty number", Encodeur().texte("").texte("v").texte("l").octets()},
        {"a number past 32 bits", Encodeur().nombre(2147483648LL).texte("v").texte("l").octets()},
        {"a length past the end", std::string("\xff\xff\xff\x7f", 4) + "3"},
        {"the old format", "3\nv\nl"},
    };
    for (const Cas& c : cas) {
        MessageViolation m;
        EXPECT_FALSE(decode(c.octets, &m)) << c.quoi;
    }
    MessageViolation m;
    EXPECT_TRUE(decode(bon, &m));
    MessageFin f;
    // The sizes are unsigned, so a -1 let through would turn into a huge one.
    EXPECT_FALSE(decode(Encodeur().nombre(1).nombre(0).nombre(0).nombre(-1).octets(), &f)) << "a negative size";
    MessageNombre nombre;
    const std::string signe = Encodeur().texte("-").octets();
    Decodeur d(signe);
    long valeur = 0;
    EXPECT_FALSE(d.nombre(&valeur)) << "a sign alone";
    // strtol would take "+1" as 1; the decoder is stricter and must refuse it.
    EXPECT_FALSE(decode(Encodeur().texte("+1").octets(), &nombre)) << "a plus sign";
}

}  // namespace
