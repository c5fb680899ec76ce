// Strings as 32-bit handles with use counts: narrow text through UTF-16 and
// back, released handles refused, leftovers reported; text to number; posted
// errors in order; the checks on what a service is given.
#include "engine_fixture.hpp"

namespace cvn::lotus::test {
namespace {

// The text goes in as a method argument and comes back as the method's result, so it crosses the
// string services in both directions. Finding no leftovers afterwards shows that the handles made
// for the argument and the result were both given back.
TEST_F(EngineTest, ACzechTextGoesThroughUtf16AndBack) {
    const std::uint32_t o = make_object();
    const std::string czech = "Příliš žluťoučký kůň úpěl ďábelské ódy";
    const MemberResult r = host.call_method(o, "RoundTrip", {Arg::str(czech)});
    ASSERT_TRUE(r.sent);
    EXPECT_EQ(r.result.type, LSX_T_STRING);
    EXPECT_EQ(r.result.text, czech);
    EXPECT_TRUE(host.leftover_strings().empty()) << ::testing::PrintToString(host.leftover_strings());

    // The wide form the engine keeps is the UTF-16 of the text.
    const LsxString s = host.make_string(czech);
    std::uint16_t wide[64];
    std::uint32_t n = 0;
    ASSERT_EQ(host.services()->string_to_wide(s, wide, 64, &n), LSX_OK);
    const std::u16string expected = u"Příliš žluťoučký kůň úpěl ďábelské ódy";
    // The count is the number of UTF-16 units without an end mark, 38 here. It is asserted, not
    // just expected, because the next line reads that many units from the array.
    ASSERT_EQ(n, expected.size());
    EXPECT_EQ(std::u16string(wide, wide + n), expected);
    EXPECT_EQ(host.services()->string_release(s), LSX_OK);
}

TEST_F(EngineTest, AReleasedHandleIsRefused) {
    const std::uint32_t o = make_object();
    // The method's number is the status of its second release. Exactly one recorded error shows
    // that the first release passed silently.
    EXPECT_EQ(method_number(o, "ReleaseTwice"), LSX_ERR_BAD_HANDLE);
    ASSERT_EQ(host.errors().size(), 1u);
    EXPECT_NE(host.errors()[0].find("released string handle"), std::string::npos);
    char buf[8];
    // 0 and 12345 were not handed out by this test. The buffer is good, so the handle is the only
    // ground for refusal.
    EXPECT_EQ(host.services()->string_to_narrow(0, buf, sizeof buf, nullptr), LSX_ERR_BAD_HANDLE);
    EXPECT_EQ(host.services()->string_add_use(12345), LSX_ERR_BAD_HANDLE);
}

TEST_F(EngineTest, LeftoverStringsAreReportedABalancedRunShowsNone) {
    const std::uint32_t o = make_object();
    EXPECT_EQ(method_number(o, "RoundTrip", {Arg::str("a")}), 0);
    EXPECT_EQ(host.get(o, "Name").result.text, "Sonda");
    EXPECT_TRUE(host.leftover_strings().empty());
    // Leak answers 0 just like the balanced call, so the loss shows only in the list of leftovers,
    // with its use count and text.
    EXPECT_EQ(method_number(o, "Leak", {Arg::str("ztracený")}), 0);
    const auto left = host.leftover_strings();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find("(1 use): ztracený"), std::string::npos) << left[0];
}

TEST_F(EngineTest, UsesCountUpAndDown) {
    const LsxServices* s = host.services();
    LsxString h = 0;
    // A new string starts with one use. Adding one makes 2, the first release leaves 1 and the
    // text readable, the second ends the string, and a third is refused.
    ASSERT_EQ(s->string_from_narrow("dvakrát", &h), LSX_OK);
    EXPECT_EQ(s->string_add_use(h), LSX_OK);
    EXPECT_EQ(host.string_uses(h), 2);
    EXPECT_EQ(s->string_release(h), LSX_OK);
    EXPECT_EQ(host.string_text(h), "dvakrát");
    EXPECT_EQ(s->string_release(h), LSX_OK);
    EXPECT_EQ(host.string_text(h), std::nullopt);
    EXPECT_EQ(s->string_release(h), LSX_ERR_BAD_HANDLE);
}

TEST_F(EngineTest, CopiesOutOnlyWhatTheBufferHolds) {
    const LsxServices* s = host.services();
    const LsxString h = host.make_string("čtyři");  // 5 characters, 7 bytes
    // Seven bytes would hold the text but not its closing zero, so the copy is refused. The count
    // still comes back as 7 without the zero, which tells a caller to bring 7 + 1 = 8 bytes.
    char small[7];
    std::uint32_t n = 0;
    EXPECT_EQ(s->string_to_narrow(h, small, sizeof small, &n), LSX_ERR_TOO_SMALL);
    EXPECT_EQ(n, 7u);
    char fits[8];
    EXPECT_EQ(s->string_to_narrow(h, fits, sizeof fits, &n), LSX_OK);
    EXPECT_STREQ(fits, "čtyři");
    // The same rule in UTF-16 units: five characters need room for six.
    std::uint16_t wide[5];
    EXPECT_EQ(s->string_to_wide(h, wide, 5, &n), LSX_ERR_TOO_SMALL);
    EXPECT_EQ(n, 5u);
    // A null buffer with a size other than zero is answered as a bad record, not as too small.
    EXPECT_EQ(s->string_to_narrow(h, nullptr, 4, &n), LSX_ERR_BAD_RECORD);
    s->string_release(h);
}

TEST_F(EngineTest, RefusesBadTextsAndHandles) {
    const LsxServices* s = host.services();
    // Starting from 99 makes it visible that a refused call sets the handle to 0.
    LsxString h = 99;
    EXPECT_EQ(s->string_from_narrow(nullptr, &h), LSX_ERR_BAD_TEXT);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(s->string_from_narrow("\xC3", &h), LSX_ERR_BAD_TEXT);  // a cut UTF-8 sequence
    EXPECT_EQ(s->string_from_narrow("x", nullptr), LSX_ERR_BAD_RECORD);
    // 0xD800 is the first half of a surrogate pair and must be followed by a unit from 0xDC00 to
    // 0xDFFF, which 'a' is not.
    const std::uint16_t lone[] = {0xD800, 'a'};
    EXPECT_EQ(s->string_from_wide(lone, 2, &h), LSX_ERR_BAD_TEXT);
    // Null is refused with a length of 3 but accepted with a length of 0, where there is nothing
    // to read.
    EXPECT_EQ(s->string_from_wide(nullptr, 3, &h), LSX_ERR_BAD_TEXT);
    EXPECT_EQ(s->string_from_wide(nullptr, 0, &h), LSX_OK);  // the empty string
    EXPECT_EQ(host.string_text(h), "");
    s->string_release(h);
    EXPECT_TRUE(host.leftover_strings().empty());
}

TEST_F(EngineTest, TextToNumberTakesPlainDecimalsOnly) {
    const std::uint32_t o = make_object();
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // The whole text must be a number, so "12abc" and "1.2.3" fail. The leading blank, "0x10",
    // "inf" and "nan" are forms that C's strtod would take, so a plain call to it would not pass
    // here. A decimal comma is refused too.
    const Case cases[] = {
        {"42", true, 42},    {"-3.25", true, -3.25}, {"+7", true, 7},   {"1e3", true, 1000},
        {".5", true, 0.5},   {"", false, 0},         {" 1", false, 0},  {"1,5", false, 0},
        {"0x10", false, 0},  {"inf", false, 0},      {"nan", false, 0}, {"12abc", false, 0},
        {"1.2.3", false, 0}, {"-", false, 0},
    };
    for (const Case& c : cases) {
        const MemberResult r = host.call_method(o, "Number", {Arg::str(c.text)});
        ASSERT_TRUE(r.sent) << c.text;
        if (c.ok) {
            EXPECT_EQ(r.result.type, LSX_T_DOUBLE) << c.text;
            EXPECT_DOUBLE_EQ(r.result.d, c.value) << c.text;
        } else {
            // A refused text comes back as a status in the integer field, while a number comes
            // back as a double.
            EXPECT_EQ(r.result.i, LSX_ERR_NOT_NUMBER) << c.text;
        }
    }
    double d = 0;
    EXPECT_EQ(host.services()->text_to_number(nullptr, &d), LSX_ERR_BAD_TEXT);
    EXPECT_EQ(host.services()->text_to_number("1", nullptr), LSX_ERR_BAD_RECORD);
}

// The log keeps its lines in blocks of about a megabyte: lines on both
// sides of a block's end, a line longer than a block, and the lines after a
// clear (which fills the kept blocks again) all come back whole and in order.
TEST_F(EngineTest, TheLogKeepsEveryLineAcrossItsBlocksAndAfterAClear) {
    const LsxServices* s = host.services();
    std::vector<std::string> expected;
    // Each refused text adds one line to the log, which makes this a simple way to fill it. The
    // expected line is built here in the same form.
    const auto not_a_number = [&](const std::string& text) {
        double d = 0;
        ASSERT_EQ(s->text_to_number(text.c_str(), &d), LSX_ERR_NOT_NUMBER);
        expected.push_back("text_to_number: \"" + text + "\" is not a number");
    };
    // Clearing first drops whatever the fixture's start has logged, so both lists begin empty.
    host.clear_log();
    for (int i = 0; i < 30000; ++i) not_a_number(std::string(30, 'a') + std::to_string(i));  // ~1.4 MB
    // 2^20 characters and the words around them make one line longer than a megabyte.
    not_a_number(std::string(std::size_t{1} << 20, 'x'));
    for (int i = 0; i < 10; ++i) not_a_number("b" + std::to_string(i));
    // A plain comparison prints two counts on failure. EXPECT_EQ would try to print the lists
    // themselves.
    EXPECT_TRUE(host.log() == expected) << "lines: " << host.log().size() << " of " << expected.size();

    host.clear_log();
    EXPECT_TRUE(host.log().empty());
    expected.clear();
    for (int i = 0; i < 3; ++i) not_a_number("c" + std::to_string(i));
    EXPECT_EQ(host.log(), expected);
}

TEST_F(EngineTest, PostedErrorsAreKeptInOrder) {
    const std::uint32_t o = make_object();
    // The second argument picks the text: with 0 the error arrives with an empty text, with 1 with
    // a message.
    EXPECT_EQ(method_number(o, "Post", {Arg::integer(162), Arg::integer(0)}), 0);
    EXPECT_EQ(method_number(o, "Post", {Arg::integer(7), Arg::integer(1)}), 0);
    const auto posted = host.posted_errors();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].code, 162);
    EXPECT_EQ(posted[0].text, "");
    EXPECT_EQ(posted[0].instance, instance);
    EXPECT_EQ(posted[1].code, 7);
    EXPECT_EQ(posted[1].text, "123 internal error");
    // The address of a local variable stands for an instance the engine did not hand out.
    int stranger = 0;
    EXPECT_EQ(host.services()->post_error(reinterpret_cast<LsxInstance>(&stranger), 1, "x"),
              LSX_ERR_BAD_HANDLE);
}

// A plain TEST, because the Host has to end in the middle of it. The function pointer is copied
// out first, so the late call does not read the table through a Host that is gone.
TEST(Services, AfterTheEngineStopsAnswerNoEngine) {
    decltype(LsxServices::string_from_narrow) from_narrow = nullptr;
    {
        Host host;
        from_narrow = host.services()->string_from_narrow;
    }
    LsxString h = 0;
    EXPECT_EQ(from_narrow("x", &h), LSX_ERR_NO_ENGINE);
}

TEST_F(EngineTest, RegistrationServicesOutsideMessage2AreRefused) {
    const LsxServices* s = host.services();
    LsxClassRecord rec{};
    rec.size = sizeof rec;
    // The registration has its size and services filled in but was built by the test, outside any
    // registration message, and both services answer a bad handle.
    const LsxRegistration reg{sizeof(LsxRegistration), 0, s};
    EXPECT_EQ(s->register_class(&reg, &rec, LSX_NAMES_NARROW, "x", "LSXClassControl", 0x5A17),
              LSX_ERR_BAD_HANDLE);
    const LsxFunctionDecl d{"mSetMenu", 0, nullptr};
    EXPECT_EQ(s->declare_function(&reg, LSX_DECLARE_FUNCTION, "x", &d, nullptr, 0), LSX_ERR_BAD_HANDLE);
    LsxClassControlRecord control{};
    // The record's size is still 0, so it is refused even with a good instance. Once the size is
    // set, a null instance is refused next, and the call passes only when both are right.
    EXPECT_EQ(s->default_handler(instance, 300, &control, nullptr), LSX_ERR_BAD_RECORD);
    control.size = sizeof control;
    EXPECT_EQ(s->default_handler(nullptr, 300, &control, nullptr), LSX_ERR_BAD_HANDLE);
    EXPECT_EQ(s->default_handler(instance, 300, &control, nullptr), LSX_OK);
}

}  // namespace
}  // namespace cvn::lotus::test
