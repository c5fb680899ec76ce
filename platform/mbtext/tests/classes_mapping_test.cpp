// Character classes and upper/lower case mapping in the default locale.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cvn/test/support.hpp"
#include "mbtext32.h"
#include "text_buffer.hpp"

using cvn::mbtext::test::TextBuffer;
using cvn::test::hex;

// Each row is checked through the pointer form and the code form of the query. Bits named in
// neither has nor lacks are left open, so a row pins only the classes it lists.
TEST(CharType, ClassBitsOfAsciiMultiByteAndInvalidCharacters) {
    struct Case {
        const char* name;
        const char* bytes;  // hex, one character
        std::uint32_t has;
        // With has 0 and lacks ~0u the whole result must be 0: unassigned and malformed characters
        // belong to no class, not even GC_CT_DEFINED.
        std::uint32_t lacks;
    };
    const Case cases[] = {
        {"space", "20", GC_CT_BLANK | GC_CT_DEFINED, GC_CT_CONTROL | GC_CT_LETTER},
        {"tab", "09", GC_CT_BLANK | GC_CT_CONTROL | GC_CT_DEFINED, GC_CT_LETTER},
        {"line feed", "0a", GC_CT_BLANK | GC_CT_CONTROL, 0},
        {"control 01", "01", GC_CT_CONTROL | GC_CT_DEFINED, GC_CT_BLANK},
        {"delete", "7f", GC_CT_CONTROL, GC_CT_BLANK},
        {"upper A", "41", GC_CT_LETTER | GC_CT_UPPER | GC_CT_XDIGIT | GC_CT_DEFINED,
         GC_CT_LOWER | GC_CT_DIGIT},
        {"lower z", "7a", GC_CT_LETTER | GC_CT_LOWER, GC_CT_UPPER | GC_CT_DIGIT | GC_CT_XDIGIT},
        {"digit 7", "37", GC_CT_DIGIT | GC_CT_XDIGIT | GC_CT_DEFINED, GC_CT_LETTER | GC_CT_BLANK},
        {"underscore", "5f", GC_CT_PUNCT | GC_CT_DEFINED, GC_CT_LETTER | GC_CT_DIGIT},
        {"double quote", "22", GC_CT_PUNCT, GC_CT_LETTER | GC_CT_BLANK},
        {"e acute", "c3 a9", GC_CT_LETTER | GC_CT_LOWER | GC_CT_DEFINED, GC_CT_BLANK | GC_CT_UPPER},
        {"E acute", "c3 89", GC_CT_LETTER | GC_CT_UPPER, GC_CT_LOWER},
        {"CJK", "e4 b8 ad", GC_CT_LETTER | GC_CT_DEFINED, GC_CT_BLANK | GC_CT_DIGIT},
        {"ideographic space", "e3 80 80", GC_CT_BLANK | GC_CT_DEFINED, GC_CT_LETTER | GC_CT_CONTROL},
        {"emoji", "f0 9f 98 80", GC_CT_DEFINED, GC_CT_LETTER | GC_CT_BLANK | GC_CT_CONTROL},
        {"unassigned U+0378", "cd b8", 0, ~0u},
        {"lone continuation", "80", 0, ~0u},
        {"overlong", "c0 af", 0, ~0u},
        {"cut three-byte", "e4 b8", 0, ~0u},
        {"NUL", "", GC_CT_CONTROL | GC_CT_DEFINED, GC_CT_BLANK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the row with empty hex, the pointer is already at the terminator, so the NUL itself
        // is classified.
        const TextBuffer ch(hex(c.bytes));
        const std::uint32_t bits = GCGetCharType(0, ch.get(), GC_CTYPE_CLASSES);
        // Comparing with c.has, not just with nonzero, demands all the listed bits; one matching
        // bit out of several would not do.
        EXPECT_EQ(bits & c.has, c.has) << std::hex << bits;
        EXPECT_EQ(bits & c.lacks, 0u) << std::hex << bits;
        // The code form answers the same as the pointer form.
        EXPECT_EQ(GCGetCharTypeW(0, GCGetChar(0, ch.get(), 0), GC_CTYPE_CLASSES), bits);
        // Only the one class set is known.
        EXPECT_EQ(GCGetCharType(0, ch.get(), 0), 0u);
    }
    // Inputs that name no character give 0 and not an error: a null pointer, the first value past
    // U+10FFFF, and the first surrogate.
    EXPECT_EQ(GCGetCharType(0, nullptr, GC_CTYPE_CLASSES), 0u);
    EXPECT_EQ(GCGetCharTypeW(0, 0x110000, GC_CTYPE_CLASSES), 0u);
    EXPECT_EQ(GCGetCharTypeW(0, 0xD800, GC_CTYPE_CLASSES), 0u);
}

// In every row the source, upper and lower forms have the same number of bytes. That rule is what
// lets a text be mapped over itself: a mapping that grew would overwrite source bytes not yet
// read.
TEST(MapString, UpperAndLowerKeepEveryCharacterLength) {
    struct Case {
        const char* name;
        const char* source;  // hex
        const char* upper;
        const char* lower;
    };
    // Dotless i (2 bytes) would become the 1-byte I, and A with stroke (2 bytes) has a 3-byte
    // lower form, so neither is mapped. In the invalid row C3 is followed by 7A, which is no
    // trailing byte; C3 is therefore copied alone and the z after it still becomes Z (5A).
    const Case cases[] = {
        {"ascii", "53 61 6c 65 73 5f 31", "53 41 4c 45 53 5f 31", "73 61 6c 65 73 5f 31"},  // Sales_1
        {"latin", "63 61 66 c3 a9", "43 41 46 c3 89", "63 61 66 c3 a9"},                    // café
        {"greek", "ce b1 ce b2 ce 93", "ce 91 ce 92 ce 93", "ce b1 ce b2 ce b3"},           // αβΓ
        {"CJK unchanged", "e4 b8 ad e6 96 87", "e4 b8 ad e6 96 87", "e4 b8 ad e6 96 87"},
        // case mates of another byte length stay as they are
        {"dotless i", "c4 b1", "c4 b1", "c4 b1"},
        {"long s", "c5 bf", "c5 bf", "c5 bf"},
        {"capital sharp s", "e1 ba 9e", "e1 ba 9e", "e1 ba 9e"},
        {"A with stroke", "c8 ba", "c8 ba", "c8 ba"},
        {"sharp s", "73 74 72 61 c3 9f 65", "53 54 52 41 c3 9f 45", "73 74 72 61 c3 9f 65"},
        {"invalid bytes copied", "61 80 62 c3 7a ff", "41 80 42 c3 5a ff", "61 80 62 c3 7a ff"},
        {"cut character at end", "61 e4 b8", "41 e4 b8", "61 e4 b8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> src = hex(c.source);
        const TextBuffer source(src);
        // Both directions run on each row, with the expected bytes paired to their flag.
        for (const auto& [flags, want_hex] :
             {std::pair{GC_MAP_UPPER, c.upper}, std::pair{GC_MAP_LOWER, c.lower}}) {
            const std::vector<std::uint8_t> want = hex(want_hex);
            char target[64];
            // The fill is not zero, so the terminator that strlen finds below has to come from
            // GCMapString.
            std::memset(target, '#', sizeof target);
            // The returned count leaves out the NUL even when the source length is -1: Sales_1
            // gives 7.
            EXPECT_EQ(GCMapString(0, target, sizeof target, source.get(), -1, flags),
                      static_cast<std::int32_t>(want.size()));
            EXPECT_EQ(cvn::test::to_hex(target, std::strlen(target)), cvn::test::to_hex(want));
            // The same in place, over an exact-size copy.
            const TextBuffer in_place(src);
            // Source and target are the same pointer, and the size leaves room for the text and
            // its NUL only. The copy is made anew for each flag, so the lower pass starts from the
            // original text and not from the upper result.
            EXPECT_EQ(GCMapString(0, in_place.get(), in_place.length() + 1, in_place.get(), -1, flags),
                      static_cast<std::int32_t>(want.size()));
            EXPECT_EQ(cvn::test::to_hex(in_place.get(), in_place.size()), cvn::test::to_hex(want));
        }
    }
}

TEST(MapString, TargetBoundsAndErrors) {
    char t[8];
    // Refilling before a call shows which bytes it wrote: a '#' that survives was not touched.
    auto fill = [&] { std::memset(t, '#', sizeof t); };

    // One character mapped into a target of exactly its size: no NUL.
    fill();
    // The explicit source length 2 takes only the two bytes of the first character and leaves out
    // the x. The third target byte must still be '#', since an explicit length asks for no
    // terminator.
    EXPECT_EQ(GCMapString(0, t, 2, "\xc3\xa9x", 2, GC_MAP_UPPER), 2);
    EXPECT_EQ(std::string(t, 3), "\xc3\x89#");

    // -1 counts the NUL: a target without room for it gets a shorter,
    // terminated text and never half a character.
    fill();
    // The full result needs 1 + 2 + 1 = 4 bytes. With 3, the two-byte character and the NUL do not
    // both fit after the A, so the NUL goes to index 1 and index 2 stays '#'.
    EXPECT_EQ(GCMapString(0, t, 3, "a\xc3\xa9", -1, GC_MAP_UPPER), GC_E_BUFFER);
    EXPECT_EQ(std::string(t, 3), std::string("A\0#", 3));
    fill();
    // Four bytes are exactly enough, and the count is 3 without the NUL.
    EXPECT_EQ(GCMapString(0, t, 4, "a\xc3\xa9", -1, GC_MAP_UPPER), 3);
    EXPECT_EQ(std::string(t), "A\xc3\x89");

    // An explicit length that does not fit.
    fill();
    // Six bytes do not fit in four, so the result is three characters and a NUL: on overflow the
    // text is terminated even for an explicit length.
    EXPECT_EQ(GCMapString(0, t, 4, "abcdef", 6, GC_MAP_UPPER), GC_E_BUFFER);
    EXPECT_EQ(std::string(t), "ABC");

    // A source length past a NUL stops at the NUL; the source is read no further.
    const TextBuffer exact(std::string_view("ab\0", 3), false);
    fill();
    // The length claims 100 bytes but the buffer holds three, so the NUL at index 2 has to end the
    // read.
    EXPECT_EQ(GCMapString(0, t, sizeof t, exact.get(), 100, GC_MAP_UPPER), 2);
    EXPECT_EQ(std::string(t), "AB");

    fill();
    // With a target size of 0 not even a terminator may be written, so the '#' must survive.
    EXPECT_EQ(GCMapString(0, t, 0, "a", -1, GC_MAP_UPPER), GC_E_BUFFER);
    EXPECT_EQ(t[0], '#');

    fill();
    // A bad flag or handle, unlike a size of 0, leaves an empty string in the target, so a caller
    // that ignores the status does not read old content.
    EXPECT_EQ(GCMapString(0, t, sizeof t, "a", -1, 0x80000026u), GC_E_FLAGS);
    EXPECT_EQ(t[0], '\0');
    fill();
    EXPECT_EQ(GCMapString(0x12345, t, sizeof t, "a", -1, GC_MAP_UPPER), GC_E_HANDLE);
    EXPECT_EQ(t[0], '\0');
    // A null target, a null source and a negative target size are all argument errors, reported
    // apart from a target that is merely too small.
    EXPECT_EQ(GCMapString(0, nullptr, 4, "a", -1, GC_MAP_UPPER), GC_E_ARGUMENT);
    EXPECT_EQ(GCMapString(0, t, 4, nullptr, -1, GC_MAP_UPPER), GC_E_ARGUMENT);
    EXPECT_EQ(GCMapString(0, t, -1, "a", -1, GC_MAP_UPPER), GC_E_ARGUMENT);
}
