// Cutting a UTF-8 text to a byte budget: every kind of character cut in its
// middle loses the whole character, a text that fits is kept whole, and the
// cut never looks past the text.
#include "cvn/utf8_cut.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// "a", "é" (2 bytes), "€" (3 bytes), "😀" (4 bytes), "b": 11 bytes.
//   off 0 a | 1-2 c3 a9 | 3-5 e2 82 ac | 6-9 f0 9f 98 80 | 10 b
constexpr std::string_view kMixed =
    "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"
    "b";

TEST(Utf8Cut, CutsOnlyAtCharacterBoundaries) {
    struct Case {
        const char* name;
        std::string_view text;
        std::size_t max_bytes;
        std::string_view want;
    };
    const Case kCases[] = {
        {"ascii cut", "abcdef", 4, "abcd"},
        {"ascii exact fit", "abcd", 4, "abcd"},
        {"shorter than the budget", "ab", 10, "ab"},
        {"zero room", kMixed, 0, ""},
        {"zero room, empty text", "", 0, ""},
        {"before a 2-byte character", kMixed, 1, "a"},
        {"2-byte character cut in the middle", kMixed, 2, "a"},
        {"2-byte character exact fit", kMixed, 3, kMixed.substr(0, 3)},
        {"3-byte character after its first byte", kMixed, 4, kMixed.substr(0, 3)},
        {"3-byte character after its second byte", kMixed, 5, kMixed.substr(0, 3)},
        {"3-byte character exact fit", kMixed, 6, kMixed.substr(0, 6)},
        {"4-byte character after its first byte", kMixed, 7, kMixed.substr(0, 6)},
        {"4-byte character after its third byte", kMixed, 9, kMixed.substr(0, 6)},
        {"4-byte character exact fit", kMixed, 10, kMixed.substr(0, 10)},
        {"whole mixed text", kMixed, 11, kMixed},
        {"text that is one cut character", "\xe2\x82\xac", 2, ""},
        // The byte before a stray run is taken for its lead byte.
        {"stray continuation bytes at the cut", "ab\x80\x80\x80", 3, "a"},
        // The byte after the view is a continuation byte: never looked at.
        {"fits, a continuation byte just past the view", std::string_view("ab\x80", 2), 2, "ab"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string_view got = cvn::cut_at_character(c.text, c.max_bytes);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(got.data(), c.text.data());  // a prefix of the text, not a copy
    }
}

}  // namespace
