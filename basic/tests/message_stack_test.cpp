// The message stack against the test server: a call that raises more
// messages than the stack holds, the entries' bytes, the reader's buffer
// rules, and the reset by the next export.
#include <gtest/gtest.h>

#include "basic_world.hpp"
#include "message_stack.hpp"

namespace cvn::basic::test {
namespace {

using cvn::testserver::Fault;
using cvn::testserver::ScriptedMessage;

// A message of level 2 that the server puts into its answer to request
// 10011 (CvbSetActive) `copies` times, numbered through its argument.
constexpr std::uint32_t kInfoMessage = 1021003;  // "Connection text built for server [%s]"
void script_messages(BasicWorld& w, int copies) {
    Fault fault;
    fault.request_code = 10011;
    fault.message = ScriptedMessage{kInfoMessage, 2, "#", "", 0};
    fault.repeat = copies;
    w.server().add_fault(fault);
}

// CvbSetActive on Acme Plan: the call that raises the scripted messages.
std::int32_t set_active(BasicWorld& w, std::int32_t ctx) {
    BasicString app("Acme");
    BasicString db("Plan");
    std::int16_t access = 0;
    return w.basic.call(CvbSetActive, Long{ctx}, app, db, &access);
}

std::string after_header(const std::string& text) {
    const std::size_t cut = text.find("\x0A\x0D");
    return cut == std::string::npos ? std::string() : text.substr(cut + 2);
}

TEST(BasicMessageStack, KeepsTheFirstCapacityMessagesAndGivesTheNewestFirst) {
    BasicWorld w;
    w.server();
    const std::int32_t h = w.start(true, 0);
    const std::int32_t ctx = w.login(h);
    script_messages(w, 150);
    ASSERT_EQ(set_active(w, ctx), 0);
    ASSERT_EQ(val(BasicWorld::instance(h)->message_count), 100);

    for (int n = 100; n >= 1; --n) {
        SCOPED_TRACE(n);
        const BasicWorld::Popped p = w.pop(h);
        EXPECT_EQ(p.number, static_cast<std::int32_t>(kInfoMessage));
        EXPECT_EQ(p.level, 2);
        const std::string text = p.text.substr(0, p.text.find('\0'));
        EXPECT_EQ(after_header(text), "Connection text built for server [" + std::to_string(n) + "]") << text;
    }
    // Empty: zeros and a cleared buffer.
    const BasicWorld::Popped empty = w.pop(h, 12);
    EXPECT_EQ(empty.number, 0);
    EXPECT_EQ(empty.level, 0);
    EXPECT_EQ(empty.text, std::string(12, '\0'));
}

TEST(BasicMessageStack, EntryBytesAndBufferRules) {
    BasicWorld w;
    w.server();
    const std::int32_t h = w.start(true, 5);
    const std::int32_t ctx = w.login(h);
    script_messages(w, 3);
    ASSERT_EQ(set_active(w, ctx), 0);

    // The stored text: header, 0x0A, 0x0D, message text, NUL.
    CvnInstanceRec* inst = BasicWorld::instance(h);
    ASSERT_EQ(val(inst->message_count), 3);
    const auto* entries = static_cast<const StackEntry*>(val(inst->message_stack));
    const std::string stored = entries[2].text;
    const std::size_t cut = stored.find('\x0A');
    ASSERT_NE(cut, std::string::npos);
    EXPECT_GT(cut, 0u) << "a header line comes first";
    EXPECT_EQ(stored[cut + 1], '\x0D');
    EXPECT_EQ(stored.substr(cut + 2), "Connection text built for server [3]");

    // A 10-byte buffer: 9 characters and a NUL.
    const BasicWorld::Popped cut10 = w.pop(h, 10);
    EXPECT_EQ(cut10.text, stored.substr(0, 9) + std::string(1, '\0'));
    // Length 0: a NUL into the first byte, the stack untouched.
    BasicString one("x");
    std::int16_t level = -1;
    std::int32_t number = -1;
    EXPECT_EQ(w.basic.call(CvbGetMessage, Long{h}, &level, &number, one, Integer{0}), 0);
    EXPECT_EQ(one.whole(), std::string(1, '\0'));
    EXPECT_EQ(number, -1);
    EXPECT_EQ(val(inst->message_count), 2);

    // The next export empties the stack.
    EXPECT_EQ(w.basic.call(CvbClearActive, Long{ctx}), 0);
    EXPECT_EQ(w.pop(h).number, 0);
}

TEST(BasicMessageStack, ErrorsOfTheClientApiAreStackedToo) {
    BasicWorld w;
    w.server();
    const std::int32_t h = w.start(true);
    BasicString server("127.0.0.1");
    BasicString user("admin");
    BasicString password("wrong");
    std::int16_t count = -1;
    std::int32_t ctx = -1;
    const std::int32_t rc = w.basic.call(CvbLogin, Long{h}, server, user, password, &count, &ctx);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(ctx, -1);
    EXPECT_EQ(count, -1);
    const BasicWorld::Popped p = w.pop(h);
    EXPECT_EQ(p.number, rc);
    EXPECT_GE(p.level, 4);
}

}  // namespace
}  // namespace cvn::basic::test
