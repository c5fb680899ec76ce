// Safety of the callback boundary: malformed argument records, double and
// foreign frees each fail with a recorded error (under the sanitizers the
// host never reads past a record's buffer), and a whole scenario leaves no
// result outstanding.
#include "addin_fixture.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define XL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XL_TEST_ASAN 1
#endif
#endif

namespace cvn::excel::test {
namespace {

using Safety = AddinTest;

TEST_F(Safety, MalformedRecordsFailWithARecordedError) {
    struct Case {
        int which;
        const char* name;
        const char* error;
    };
    const Case kCases[] = {
        {1, "unknown kind", "kind 3"},
#if defined(XL_TEST_ASAN)
        {2, "length byte past its buffer", "runs past its buffer"},
        {10, "area count past its list", "runs past its list"},
        {5, "array size over its data", "runs past its data"},
#endif
        {3, "area count 0", "area count 0"},
        {4, "area count far too large", "area count 60000"},
        {6, "null record", "null"},
        {7, "double free", "double free"},
        {8, "foreign pointer", "never handed out"},
        {9, "freed as another kind", "handed out as kind 2"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        host.clear_errors();
        EXPECT_EQ(host.call("TMalformed", {num(c.which)}).value, Value::number(XLR_BAD_ARG));
        ASSERT_EQ(host.errors().size(), 1u);
        EXPECT_NE(host.errors()[0].find(c.error), std::string::npos) << host.errors()[0];
    }
}

TEST_F(Safety, FullScenarioLeavesNothingOutstanding) {
    host.run_script(
        "type A1 1\n"
        "type B2 =TAdd(A1, 2)\n"
        "select C5\n"
        "pick 1 Corvane Hello\n"
        "select A1:B2\n"
        "call TUsedRange\n"
        "call TXl 95\n"
        "call TXl 94\n"
        "call TXl 107 \"Missing\"\n");
    EXPECT_EQ(host.value("B2"), Value::number(3));
    EXPECT_EQ(host.value("C5"), Value::str("hello"));
    EXPECT_EQ(host.outstanding_results(), 0u);
    EXPECT_TRUE(host.errors().empty()) << ::testing::PrintToString(host.errors());
}

}  // namespace
}  // namespace cvn::excel::test
