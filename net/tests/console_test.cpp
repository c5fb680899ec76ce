// The console helpers over a scripted console input: key reads with
// extended keys, the non-waiting event read, the yes-or-no question, the
// bounded line read and the text write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "console_input.hpp"
#include "cvnnet_console.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Stands in for the real console while a test runs: the constructor installs the object through
// set_console_input and keeps the input it replaced, and the destructor puts that one back, so
// each table case gets its own script and leaves nothing installed. Key reads draw from one queue
// and event reads from another, and the tests check what is left in them to see how much a helper
// consumed.
class ScriptedInput final : public cvn::net::ConsoleInput {
public:
    explicit ScriptedInput(std::deque<int> codes, std::deque<cvn::net::ConsoleEvent> events = {})
        : codes_(std::move(codes)), events_(std::move(events)) {
        previous_ = cvn::net::set_console_input(this);
    }
    ~ScriptedInput() override { cvn::net::set_console_input(previous_); }

    int read_code() override {
        // An exhausted script answers -1, the end of input, so a helper that loops until it gets a
        // valid key still finishes.
        if (codes_.empty()) return -1;
        const int c = codes_.front();
        codes_.pop_front();
        return c;
    }
    bool take_event(cvn::net::ConsoleEvent& event) override {
        if (events_.empty()) return false;
        event = events_.front();
        events_.pop_front();
        return true;
    }
    // Only counts the call and leaves the queued codes alone; otherwise the flush before a
    // yes-or-no question would discard the scripted answer.
    void flush() override { ++flushes; }

    std::size_t codes_left() const { return codes_.size(); }
    std::size_t events_left() const { return events_.size(); }
    int flushes = 0;

private:
    std::deque<int> codes_;
    std::deque<cvn::net::ConsoleEvent> events_;
    cvn::net::ConsoleInput* previous_ = nullptr;
};

cvn::net::ConsoleEvent key_down(char c) {
    cvn::net::ConsoleEvent e;
    e.key = e.key_down = true;
    e.character = c;
    return e;
}

}  // namespace

TEST(Console, GetChReadsOrdinaryAndExtendedKeys) {
    struct Case {
        const char* name;
        std::deque<int> codes;
        std::int32_t want;
        char key0, key1;
    };
    // A code of 224 or 0 announces an extended key: from {224, 72} the result is 72, key[0] is 0
    // and key[1] is 72. At end of input both bytes are still cleared.
    const Case kCases[] = {
        {"ordinary key", {'a'}, 'a', 'a', 0},
        {"arrow key (224 prefix)", {224, 72}, 72, 0, 72},
        {"function key (0 prefix)", {0, 59}, 59, 0, 59},
        {"end of input", {}, -1, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptedInput input(c.codes);
        char key[2] = {'?', '?'};
        EXPECT_EQ(nxGetCh(key), c.want);
        EXPECT_EQ(key[0], c.key0);
        EXPECT_EQ(key[1], c.key1);
        // The code after a prefix must be consumed as well, or the next read would take it for an
        // ordinary key.
        EXPECT_EQ(input.codes_left(), 0u);
    }
}

TEST(Console, KbdHitTakesOneEventWithoutWaiting) {
    cvn::net::ConsoleEvent focus;  // not a key
    cvn::net::ConsoleEvent up;
    up.key = up.key_down = true;
    up.virtual_key = 0x126;  // only the low byte is handed out
    up.control_state = cvn::net::kEnhancedKey;
    cvn::net::ConsoleEvent released = key_down('q');
    // The event keeps its character 'q', so the expected zero bytes show that the key_down flag
    // decides, not the character.
    released.key_down = false;
    struct Case {
        const char* name;
        std::deque<cvn::net::ConsoleEvent> events;
        std::uint8_t want;
        char key0, key1;
    };
    const Case kCases[] = {
        {"nothing waiting leaves the key alone", {}, 0, '?', '?'},
        {"focus event is consumed and answers 1", {focus}, 1, 0, 0},
        {"enhanced key gives its virtual key", {up}, 1, 0, 0x26},
        {"ordinary key gives its character", {key_down('q')}, 1, 'q', 0},
        {"key release answers 1 with no key", {released}, 1, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptedInput input({}, c.events);
        // The '?' marks tell an untouched buffer, expected when no event waits, from one that was
        // cleared to zero.
        char key[2] = {'?', '?'};
        EXPECT_EQ(nxKbdHit(key), c.want);
        EXPECT_EQ(key[0], c.key0);
        EXPECT_EQ(key[1], c.key1);
        EXPECT_EQ(input.events_left(), 0u);
    }
}

TEST(Console, YesNoInputRepeatsThePromptUntilYOrN) {
    struct Case {
        const char* name;
        const char* prompt;
        std::deque<int> codes;
        std::uint8_t want;
        std::string output;
    };
    // A rejected key is not echoed but brings the prompt again, while the accepted key is echoed
    // in the case typed. The codes 224 and 72 are skipped as one key without a second prompt; read
    // separately, 72 would count as 'H' and repeat it.
    const Case kCases[] = {
        {"x then N", "Go? ", {'x', 'N'}, 0, "Go? Go? N"},
        {"y", "Go? ", {'y'}, 1, "Go? y"},
        {"extended key is no key", "Go? ", {224, 72, 'Y'}, 1, "Go? Y"},
        {"empty prompt prints nothing but the key", "", {'q', 'n'}, 0, "n"},
        {"end of input is no", "Go? ", {}, 0, "Go? "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptedInput input(c.codes);
        CaptureStdout();
        const std::uint8_t answer = nxGetYesNoInput(c.prompt);
        EXPECT_EQ(GetCapturedStdout(), c.output);
        EXPECT_EQ(answer, c.want);
        // One flush per question, not per prompt: the case "x then N" prompts twice and still
        // expects 1.
        EXPECT_EQ(input.flushes, 1) << "the input queue is emptied first";
    }
}

TEST(Console, LineReadIsBoundedAndDropsTheLineEnd) {
    std::string text = "abc\nxy\r\n\n" + std::string(300, 'L') + "\nafter\nlast";
    // The stream reads directly from the string's storage, so text must outlive it. The size
    // leaves out the final NUL, so "last" ends at end of input with no line end.
    std::FILE* in = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(in, nullptr);
    struct Step {
        std::size_t size;
        const char* want;  // NULL: end of input
    };
    // The steps share one stream, so their order matters. With size 8, seven of the 300 letters
    // are kept and 293 dropped, which is why the next read gives "after". A blank line gives an
    // empty string, and only the end of input gives NULL.
    const Step kSteps[] = {
        {16, "abc"},    {16, "xy"},   {16, ""},
        {8, "LLLLLLL"},  // 7 characters and the NUL; the rest of the line is dropped
        {16, "after"},  {16, "last"}, {16, nullptr},
    };
    for (const Step& step : kSteps) {
        // One byte more than the largest size used, so buffer[step.size] exists as a guard even
        // for size 16.
        char buffer[17];
        std::memset(buffer, '#', sizeof buffer);
        const char* got = cvn::net::read_line(in, buffer, step.size);
        if (step.want == nullptr) {
            EXPECT_EQ(got, nullptr);
        } else {
            ASSERT_EQ(got, buffer);
            EXPECT_STREQ(buffer, step.want);
            EXPECT_EQ(buffer[step.size], '#') << "nothing written past the size";
        }
    }
    char one[1];
    EXPECT_EQ(cvn::net::read_line(in, one, 0), nullptr);
    std::fclose(in);
}

TEST(Console, WriteTTYWritesTheTextAsItIs) {
    CaptureStdout();
    // The result is the number of characters written, nine plus the newline, and the percent sign
    // passes through without being treated as a format.
    EXPECT_EQ(nxWriteTTY("100% done\n"), 10);
    EXPECT_EQ(GetCapturedStdout(), "100% done\n");
    EXPECT_LT(nxWriteTTY(nullptr), 0);
}
