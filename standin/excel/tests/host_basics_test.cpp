// Host basics: the callback library's entries and ordinal table, typing
// and calculation, and the line script.
#include <gtest/gtest.h>

#include "cvn/excel/host.hpp"

namespace cvn::excel {
namespace {

TEST(CallbackLibrary, AnswersFailureWithoutHostAndKeepsItsOrdinals) {
    // No Host exists in this test, so both entry points must answer with a failure code instead of
    // reaching for one.
    XlValue r{};
    EXPECT_EQ(XlCallHost(XLF_GET_BAR, &r, 0), XLR_FAILED);
    EXPECT_EQ(XlCallHostV(XLF_GET_BAR, &r, 0, nullptr), XLR_FAILED);
    const char* name = nullptr;
    EXPECT_EQ(XlCallOrdinal(2, &name), reinterpret_cast<void*>(&XlCallHost));
    EXPECT_STREQ(name, "XlCallHost");
    EXPECT_EQ(XlCallOrdinal(3, &name), reinterpret_cast<void*>(&XlCallHostV));
    EXPECT_STREQ(name, "XlCallHostV");
    // `name` still holds "XlCallHostV" from the lookup before, so the null check below proves that
    // an unknown ordinal clears it.
    EXPECT_EQ(XlCallOrdinal(1, &name), nullptr);
    EXPECT_EQ(name, nullptr);
}

TEST(CallbackLibrary, RefusesBadCountsAndUnknownNumbers) {
    Host host;
    XlValue r{};
    // One below and one above the allowed range, 0 to XLCALL_MAX_ARGS.
    EXPECT_EQ(XlCallHost(XLF_GET_BAR, &r, -1), XLR_BAD_COUNT);
    EXPECT_EQ(XlCallHost(XLF_GET_BAR, &r, XLCALL_MAX_ARGS + 1), XLR_BAD_COUNT);
    EXPECT_EQ(XlCallHost(4321, &r, 0), XLR_UNKNOWN_FN);
    // Three calls were refused but there is one error, so not every refusal is reported.
    ASSERT_EQ(host.errors().size(), 1u);
    EXPECT_EQ(XlCallHost(XLF_GET_BAR, &r, 0), XLR_OK);
    EXPECT_EQ(r.kind, XLK_NUM);
    EXPECT_EQ(r.val.num, 1);
}

TEST(Host, OnlyOneIsLive) {
    Host host;
    // The callbacks take no host argument, so a second live Host would make their target
    // ambiguous; the constructor throws instead.
    EXPECT_THROW(Host second, std::logic_error);
}

TEST(Host, TypesAndCalculates) {
    Host host;
    EXPECT_EQ(host.active_sheet(), "[Book1]Sheet1");
    ASSERT_TRUE(host.type("A1", "2"));
    ASSERT_TRUE(host.type("A2", "=A1*3+1"));
    ASSERT_TRUE(host.type("A3", "=A2/0"));
    ASSERT_TRUE(host.type("A4", "=SOMETHING(A1)"));
    ASSERT_TRUE(host.type("A5", "text"));
    ASSERT_TRUE(host.type("A6", "true"));
    ASSERT_TRUE(host.type("A7", "=A8+1"));
    ASSERT_TRUE(host.type("A8", "=A7+1"));
    // A1 is 2, so 2*3+1 = 7. Typing 5 into A1 later gives 5*3+1 = 16 without an explicit
    // recalculation.
    EXPECT_EQ(host.value("A2"), Value::number(7));
    EXPECT_EQ(host.value("A3"), Value::err(XLE_DIV0));
    EXPECT_EQ(host.value("A4"), Value::err(XLE_NAME));
    EXPECT_EQ(host.formula("A4"), "=SOMETHING(A1)");
    EXPECT_EQ(host.value("A5"), Value::str("text"));
    EXPECT_EQ(host.value("A6"), Value::boolean_of(true));
    EXPECT_EQ(host.value("A7"), Value::err(XLE_REF));  // a cycle, not a loop
    host.type("A1", "5");
    EXPECT_EQ(host.value("A2"), Value::number(16));
    EXPECT_EQ(host.value("[Book1]Sheet1!A2"), Value::number(16));
}

TEST(Host, ScriptDrivesTheSameVerbs) {
    Host host;
    // Only `value` and `dump` print. `type` takes the rest of the line as the entry, spaces
    // included.
    const std::string out = host.run_script(
        "sheet Book1 Data\n"
        "activate [Book1]Data\n"
        "type B2 hello world\n"
        "type C3 =1+2\n"
        "value C3\n"
        "dump\n");
    EXPECT_EQ(out, "C3 = 3\nB2 = hello world\nC3 = 3  [=1+2]\n");
    // An unknown verb and an impossible cell address both throw, so a mistyped script cannot pass
    // silently.
    EXPECT_THROW(host.run_script("frobnicate\n"), std::invalid_argument);
    EXPECT_THROW(host.run_script("type ZZZZ9 x\n"), std::invalid_argument);
}

}  // namespace
}  // namespace cvn::excel
