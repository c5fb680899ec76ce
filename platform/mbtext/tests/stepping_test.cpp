// Character stepping forward and back, byte lengths, counts and character
// codes over ASCII, multi-byte and invalid UTF-8, with exact-size buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "cvn/test/support.hpp"
#include "mbtext32.h"
#include "text_buffer.hpp"

using cvn::mbtext::test::TextBuffer;
using cvn::test::hex;

namespace {

struct StepCase {
    const char* name;
    const char* bytes;                 // hex
    std::vector<std::size_t> starts;   // offsets of the characters
    std::vector<std::uint32_t> codes;  // GCGetChar at each start
};

const StepCase kStepCases[] = {
    {"ascii name", "53 61 6c 65 73", {0, 1, 2, 3, 4}, {'S', 'a', 'l', 'e', 's'}},
    {"two-byte e acute", "43 61 66 c3 a9", {0, 1, 2, 3}, {'C', 'a', 'f', 0xE9}},
    {"three-byte CJK", "e4 b8 ad e6 96 87", {0, 3}, {0x4E2D, 0x6587}},
    {"four-byte emoji then A", "f0 9f 98 80 41", {0, 4}, {0x1F600, 'A'}},
    {"one of each length", "41 c3 a9 e2 82 ac f0 9f 98 80", {0, 1, 3, 6}, {'A', 0xE9, 0x20AC, 0x1F600}},
    {"largest scalar", "f4 8f bf bf", {0}, {0x10FFFF}},
    {"U+FFFF", "ef bf bf", {0}, {0xFFFF}},
    {"ideographic space", "e3 80 80", {0}, {0x3000}},
    // invalid: every byte that begins no complete sequence is one character
    {"lone continuation", "80 41", {0, 1}, {0xDC80, 'A'}},
    {"lead before ASCII", "c3 41", {0, 1}, {0xDCC3, 'A'}},
    {"overlong slash", "c0 af", {0, 1}, {0xDCC0, 0xDCAF}},
    {"overlong three-byte", "e0 80 af", {0, 1, 2}, {0xDCE0, 0xDC80, 0xDCAF}},
    {"surrogate", "ed a0 80", {0, 1, 2}, {0xDCED, 0xDCA0, 0xDC80}},
    {"past U+10FFFF", "f4 90 80 80", {0, 1, 2, 3}, {0xDCF4, 0xDC90, 0xDC80, 0xDC80}},
    {"F5 lead", "f5 80", {0, 1}, {0xDCF5, 0xDC80}},
    {"FF byte", "ff", {0}, {0xDCFF}},
    {"three-byte cut at end", "41 e2 82", {0, 1, 2}, {'A', 0xDCE2, 0xDC82}},
    {"four-byte cut at end", "f0 9f 98", {0, 1, 2}, {0xDCF0, 0xDC9F, 0xDC98}},
    {"broken lead then valid pair", "c3 c3 a9", {0, 1}, {0xDCC3, 0xE9}},
    {"valid pair then stray", "c3 a9 a9", {0, 2}, {0xE9, 0xDCA9}},
    {"four-byte then stray", "f0 9f 98 80 80", {0, 4}, {0x1F600, 0xDC80}},
    {"empty", "", {}, {}},
};

}  // namespace

TEST(Stepping, ForwardBackLengthsCountsAndCodes) {
    for (const StepCase& c : kStepCases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = hex(c.bytes);
        const TextBuffer text(bytes);
        char* const s = text.get();
        char* const end = s + text.size();

        std::vector<std::size_t> forward;
        for (char* p = s; *p != '\0'; p = GCNextChar(0, p, 0)) {
            forward.push_back(static_cast<std::size_t>(p - s));
            if (forward.size() > text.size()) break;  // a step that does not move
        }
        EXPECT_EQ(forward, c.starts);
        EXPECT_EQ(GCNextChar(0, end, 0), end) << "the end never moves";

        std::vector<std::size_t> back;
        for (char* p = end; p > s;) {
            char* const q = GCPrevChar(0, s, p, 0);
            if (q >= p) break;  // a step that does not move
            back.push_back(static_cast<std::size_t>(q - s));
            p = q;
        }
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, c.starts);
        EXPECT_EQ(GCPrevChar(0, s, s, 0), s);

        for (std::size_t i = 0; i < c.starts.size(); ++i) {
            const std::size_t next = i + 1 < c.starts.size() ? c.starts[i + 1] : text.size();
            EXPECT_EQ(GCByteLength(0, s + c.starts[i], 0), static_cast<std::int32_t>(next - c.starts[i]));
            EXPECT_EQ(GCGetChar(0, s + c.starts[i], 0), c.codes[i]) << "at " << c.starts[i];
        }
        EXPECT_EQ(GCByteLength(0, end, 0), 1);
        EXPECT_EQ(GCGetChar(0, end, 0), 0u);

        EXPECT_EQ(GCNumChars(0, s, -1, 0), c.starts.size());
        const TextBuffer unterminated(bytes, false);
        EXPECT_EQ(GCNumChars(0, unterminated.get(), unterminated.length(), 0), c.starts.size());
    }
}

TEST(Stepping, CountsOfEveryPrefixNeverReadPastTheLength) {
    // A text cut inside a character: the whole characters before the cut
    // count once each, every byte of the cut one counts alone.
    for (const StepCase& c : kStepCases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = hex(c.bytes);
        for (std::size_t k = 0; k <= bytes.size(); ++k) {
            SCOPED_TRACE(k);
            const TextBuffer cut(bytes.data(), k, false);
            std::size_t whole = 0;
            std::size_t whole_end = 0;
            for (std::size_t i = 0; i < c.starts.size(); ++i) {
                const std::size_t next = i + 1 < c.starts.size() ? c.starts[i + 1] : bytes.size();
                if (next > k) break;
                ++whole;
                whole_end = next;
            }
            EXPECT_EQ(GCNumChars(0, cut.get(), cut.length(), 0), whole + (k - whole_end));
            // The same prefix NUL-terminated: forward stepping stops at the NUL.
            const TextBuffer term(bytes.data(), k, true);
            std::size_t steps = 0;
            for (char* p = term.get(); *p != '\0' && steps <= k; p = GCNextChar(0, p, 0)) ++steps;
            EXPECT_EQ(steps, whole + (k - whole_end));
        }
    }
}

TEST(Stepping, StopsAtANulInsideAGivenLength) {
    const TextBuffer text(std::string_view("ab\0cd", 5), false);
    EXPECT_EQ(GCNumChars(0, text.get(), text.length(), 0), 2);
    // A lead byte right before the NUL: the NUL is not taken as a continuation.
    const TextBuffer lead(std::string_view("\xe4\0\xb8\xad", 4), false);
    EXPECT_EQ(GCByteLength(0, lead.get(), 0), 1);
    EXPECT_EQ(GCNextChar(0, lead.get(), 0), lead.get() + 1);
    EXPECT_EQ(GCNumChars(0, lead.get(), lead.length(), 0), 1);
}

TEST(Stepping, NullAndSaturatedCounts) {
    EXPECT_EQ(GCNextChar(0, nullptr, 0), nullptr);
    EXPECT_EQ(GCPrevChar(0, nullptr, "x", 0), nullptr);
    EXPECT_EQ(GCByteLength(0, nullptr, 0), 1);
    EXPECT_EQ(GCNumChars(0, nullptr, -1, 0), 0);
    EXPECT_EQ(GCGetChar(0, nullptr, 0), 0u);
    // Past 65535 characters the count saturates instead of wrapping to a
    // small number that would pass a name-length check.
    const std::string longer(65536 + 5, 'x');
    EXPECT_EQ(GCNumChars(0, longer.c_str(), -1, 0), 0xFFFF);
    const std::string wide(3 * 70000, 'x');
    EXPECT_EQ(GCNumChars(0, wide.c_str(), 65535, 0), 0xFFFF);
}

TEST(Stepping, BackMatchesForwardOnRandomBytes) {
    // Bytes drawn mostly from lead and continuation values: stepping back
    // from the end meets exactly the characters stepping forward meets.
    const std::uint8_t alphabet[] = {0x41, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc2,
                                     0xdf, 0xe0, 0xe2, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
    std::uniform_int_distribution<std::size_t> len(1, 9);
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::uint8_t> bytes(len(rng));
        for (auto& b : bytes) b = alphabet[pick(rng)];
        const TextBuffer text(bytes);
        char* const s = text.get();
        std::vector<char*> forward;
        for (char* p = s; *p != '\0'; p = GCNextChar(0, p, 0)) forward.push_back(p);
        std::vector<char*> back;
        for (char* p = s + text.size(); p > s;) {
            p = GCPrevChar(0, s, p, 0);
            back.push_back(p);
        }
        std::reverse(back.begin(), back.end());
        ASSERT_EQ(forward, back) << cvn::test::to_hex(bytes);
        ASSERT_EQ(GCNumChars(0, s, -1, 0), forward.size());
    }
}
