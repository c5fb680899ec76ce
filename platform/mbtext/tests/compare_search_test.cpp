// Name comparison, whole-character search and the token split.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mbtext32.h"
#include "text_buffer.hpp"

using cvn::mbtext::test::TextBuffer;

// Every row is compared exactly, without case, and with the operands swapped. The expected values
// are exactly -1, 0 or 1, not just a sign.
TEST(Strcmp, ExactAndAsciiCaseInsensitiveNames) {
    struct Case {
        const char* name;
        std::string_view a;
        std::int32_t a_len;  // -1: NUL-terminated; else bytes of a
        std::string_view b;
        std::int32_t b_len;
        std::int32_t exact;
        std::int32_t ignore_case;
    };
    // In "underscore and letter" the exact bytes are 5F against 41, giving 1, but folding turns A
    // into 61 and the result becomes -1. In "length cuts the first" only abc is compared with ABC:
    // 61 against 41 gives 1 exactly and 0 without case. A NUL inside the given length ends the
    // name there, so ab\0zz counts as ab.
    const Case cases[] = {
        {"same", "Sample", -1, "Sample", -1, 0, 0},
        {"case differs", "Sample", -1, "sample", -1, -1, 0},
        {"all upper", "Basic", -1, "BASIC", -1, 1, 0},
        {"first differs", "abc", -1, "abd", -1, -1, -1},
        {"prefix sorts first", "ab", -1, "abc", -1, -1, -1},
        {"longer sorts after", "abc", -1, "AB", -1, 1, 1},
        {"both empty", "", -1, "", -1, 0, 0},
        // only ASCII letters fold: accented capitals stay distinct names
        {"latin case", "Caf\xc3\xa9", -1, "CAF\xc3\x89", -1, 1, 1},
        {"greek case", "\xce\xb1", -1, "\xce\x91", -1, 1, 1},
        {"multi-byte equal", "\xe4\xb8\xad\xe6\x96\x87", -1, "\xe4\xb8\xad\xe6\x96\x87", -1, 0, 0},
        // bytes compare unsigned; case folds to lower, so '_' sorts before letters
        {"high byte after ASCII", "\xc3\xa9", -1, "z", -1, 1, 1},
        {"underscore and letter", "_x", -1, "Ax", -1, 1, -1},
        // lengths
        {"length cuts the first", "abcdef", 3, "ABC", -1, 1, 0},
        {"both lengths", "abcX", 3, "abcY", 3, 0, 0},
        {"NUL inside the length", std::string_view("ab\0zz", 5), 5, "AB", -1, 1, 0},
        {"zero length", "abc", 0, "", -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exact-size copies: an explicit length is the whole buffer, so a
        // read past it is caught.
        const TextBuffer a(c.a.substr(0, c.a_len < 0 ? c.a.size() : c.a_len), c.a_len < 0);
        const TextBuffer b(c.b.substr(0, c.b_len < 0 ? c.b.size() : c.b_len), c.b_len < 0);
        EXPECT_EQ(GCStrcmp(0, a.get(), c.a_len, b.get(), c.b_len, GC_CMP_EXACT), c.exact);
        EXPECT_EQ(GCStrcmp(0, a.get(), c.a_len, b.get(), c.b_len, GC_CMP_IGNORE_CASE), c.ignore_case);
        // Swapping the operands must negate the result; a sort or search over names relies on that
        // symmetry.
        EXPECT_EQ(GCStrcmp(0, b.get(), c.b_len, a.get(), c.a_len, GC_CMP_IGNORE_CASE), -c.ignore_case);
        // Callers order by the sign of the low 16 bits.
        const auto low =
            static_cast<std::int16_t>(GCStrcmp(0, a.get(), c.a_len, b.get(), c.b_len, GC_CMP_EXACT) & 0xFFFF);
        // A result of -1 masks to 0xFFFF, which reads as -1 in 16 bits, so the sign survives for a
        // caller that keeps only the low half.
        EXPECT_EQ((low > 0) - (low < 0), c.exact);
    }
    // A null name compares like an empty one: equal to "" and before "a".
    EXPECT_EQ(GCStrcmp(0, nullptr, -1, "", -1, GC_CMP_EXACT), 0);
    EXPECT_EQ(GCStrcmp(0, nullptr, -1, "a", -1, GC_CMP_EXACT), -1);
}

TEST(Strchr, FindsWholeCharactersOnly) {
    struct Case {
        const char* name;
        std::string_view text;
        std::int32_t length;
        const char* sought;
        std::ptrdiff_t want;  // offset, -1: not found
    };
    // The text is stepped character by character, so AD inside E4 B8 AD is never a starting point
    // and is not found. E4 followed by b is a broken sequence, which makes E4 a character of its
    // own, found at offset 1. When the sought text holds several characters, only its first one
    // counts: the match at 3 ignores the x.
    const Case cases[] = {
        {"bar in filter list", "Sales|Budget", -1, "|", 5},
        {"first of two",
         "a\xe4\xb8\xad"
         "b\xe4\xb8\xad",
         -1, "\xe4\xb8\xad", 1},
        {"only the first sought character", "\xe4\xb8\xad\xe6\x96\x87", -1, "\xe6\x96\x87x", 3},
        {"a continuation byte is no character", "\xe4\xb8\xad", -1, "\xad", -1},
        {"lead byte alone finds a broken lead",
         "a\xe4"
         "b",
         -1, "\xe4", 1},
        {"absent", "Sales", -1, "|", -1},
        {"beyond the length", "abc|", 3, "|", -1},
        {"empty sought", "abc", -1, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the bytes within the length are copied, so for "abc|" with length 3 the bar is not
        // in the buffer at all.
        const TextBuffer text(c.text.substr(0, c.length < 0 ? c.text.size() : c.length), c.length < 0);
        const char* got = GCStrchr(0, text.get(), c.length, c.sought, 0);
        // A null result maps to -1, which no real offset can equal.
        EXPECT_EQ(got == nullptr ? -1 : got - text.get(), c.want);
    }
    EXPECT_EQ(GCStrchr(0, nullptr, -1, "a", 0), nullptr);
    EXPECT_EQ(GCStrchr(0, "a", -1, nullptr, 0), nullptr);
}

TEST(Strtok, SplitsAtWholeDelimiterCharacters) {
    struct Case {
        const char* name;
        std::string_view text;
        const char* delimiters;
        std::vector<std::string> tokens;
    };
    // Leading delimiters are skipped before a token starts, so runs give no empty tokens:
    // ",,a,,b," yields a and b. The delimiter AD does not split E4 B8 AD, because a whole
    // three-byte character is compared with a one-byte one.
    const Case cases[] = {
        {"add-in entry", "Corvane,C:\\bin\\addin.dll,1", ",", {"Corvane", "C:\\bin\\addin.dll", "1"}},
        {"doubled and outer delimiters", ",,a,,b,", ",", {"a", "b"}},
        {"two delimiters", "a b\tc", " \t", {"a", "b", "c"}},
        {"multi-byte delimiter",
         "a\xe3\x80\x81\xe4\xb8\xad\xe3\x80\x81"
         "c",
         "\xe3\x80\x81",
         {"a", "\xe4\xb8\xad", "c"}},
        {"a continuation byte does not split", "\xe4\xb8\xad,x", "\xad", {"\xe4\xb8\xad,x"}},
        {"no delimiter", "whole", ",", {"whole"}},
        {"only delimiters", ",,,", ",", {}},
        {"empty", "", ",", {}},
        {"invalid bytes stay in tokens", "\x80\xff,\xc3", ",", {"\x80\xff", "\xc3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Splitting writes NULs into the text, so each row needs its own writable copy.
        const TextBuffer text(c.text);
        std::vector<std::string> got;
        char* save = nullptr;
        // The first call passes the text; later ones pass null and go on from save, which must
        // therefore be the same variable throughout.
        for (char* t = GCStrtok(0, text.get(), c.delimiters, &save); t != nullptr;
             t = GCStrtok(0, nullptr, c.delimiters, &save)) {
            got.emplace_back(t);
            // A text cannot hold more tokens than bytes, so passing that count means the split is
            // not advancing; the break turns an endless loop into a failed comparison.
            if (got.size() > c.text.size()) break;
        }
        EXPECT_EQ(got, c.tokens);
        // Another call after the end must give null again, not restart or read on.
        EXPECT_EQ(GCStrtok(0, nullptr, c.delimiters, &save), nullptr) << "stays at the end";
    }
}

TEST(Strtok, MultiByteDelimiterBecomesNulsAndSaveNullSplitsOnce) {
    // The literal is split before cd because c and d are hex digits and would otherwise be taken
    // into the \x81 escape.
    const TextBuffer text(
        std::string_view("ab\xe3\x80\x81"
                         "cd"));
    char* save = nullptr;
    EXPECT_STREQ(GCStrtok(0, text.get(), "\xe3\x80\x81", &save), "ab");
    // The delimiter fills bytes 2 to 4 and all three become NUL; clearing only byte 2 would leave
    // 80 81 in front of cd. The next step therefore starts at offset 5.
    EXPECT_EQ(std::string(text.get(), 7), std::string("ab\0\0\0cd", 7));
    EXPECT_EQ(save, text.get() + 5);

    const TextBuffer entry(std::string_view("Name,lib.dll"));
    // Without a save pointer the first token is still split off, but there is nowhere to keep the
    // position, so a continuing call gives null.
    EXPECT_STREQ(GCStrtok(0, entry.get(), ",", nullptr), "Name");
    EXPECT_EQ(GCStrtok(0, nullptr, ",", nullptr), nullptr);
    EXPECT_EQ(GCStrtok(0, entry.get(), nullptr, nullptr), nullptr);
}
