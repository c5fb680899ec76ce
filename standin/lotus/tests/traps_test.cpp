// Traps and raises: a raise returns to its trap with the code and destroys
// the extension's objects on the way; traps nest; a raise outside any trap
// is recorded and answered; scripted failures raise or answer a status on
// the k-th call of a service.
#include "engine_fixture.hpp"

namespace cvn::lotus::test {
namespace {

TEST_F(EngineTest, ARaiseComesBackToItsTrapWithTheGuardsDestroyed) {
    const std::uint32_t o = make_object();
    EXPECT_EQ(method_number(o, "Trapped", {Arg::integer(162)}), 162);
    EXPECT_EQ(method_number(o, "Guards"), 2);
    EXPECT_EQ(host.trap_depth(), 0);
    EXPECT_TRUE(host.errors().empty());
}

TEST_F(EngineTest, NestedTrapsAnswerTheInnerOne) {
    const std::uint32_t o = make_object();
    struct Case {
        std::int64_t inner;
        std::int64_t outer;
        const char* answer;
        std::int64_t guards;
    };
    const Case cases[] = {
        {11, 0, "inner=11 outer=0", 2},    // the outer body goes on after the inner trap
        {11, 22, "inner=11 outer=22", 2},  // then raises to the outer trap itself
    };
    for (const Case& c : cases) {
        const MemberResult r = host.call_method(o, "Nested", {Arg::integer(c.inner), Arg::integer(c.outer)});
        ASSERT_TRUE(r.sent);
        EXPECT_EQ(r.result.text, c.answer);
        EXPECT_EQ(method_number(o, "Guards"), c.guards);
    }
    EXPECT_EQ(host.trap_depth(), 0);
    EXPECT_TRUE(host.leftover_strings().empty());
}

TEST_F(EngineTest, ARaiseOutsideAnyTrapIsRecordedAndAnswered) {
    const std::uint32_t o = make_object();
    EXPECT_EQ(method_number(o, "RaiseBare", {Arg::integer(99)}), LSX_ERR_NO_TRAP);
    ASSERT_EQ(host.errors().size(), 1u);
    EXPECT_EQ(host.errors()[0], "raise: error 99 raised outside any trap");
    // Code 0 would read as success: refused.
    EXPECT_EQ(method_number(o, "RaiseBare", {Arg::integer(0)}), LSX_ERR_FAILED);
}

TEST_F(EngineTest, TheKthCallOfAServiceRaisesInsideATrap) {
    const std::uint32_t o = make_object();
    // MakeStrings makes n strings under a trap and releases them when its
    // holders end; the third string raises.
    host.fail_service(Service::StringFromNarrow, 3, 555, true);
    EXPECT_EQ(method_number(o, "MakeStrings", {Arg::integer(5)}), 555);
    // The two made before the raise were released on the way back.
    EXPECT_TRUE(host.leftover_strings().empty()) << ::testing::PrintToString(host.leftover_strings());
    // Counted from when it was scripted, and only once.
    EXPECT_EQ(method_number(o, "MakeStrings", {Arg::integer(5)}), 5);
}

TEST_F(EngineTest, TheKthCallOfAServiceAnswersAStatus) {
    const std::uint32_t o = make_object();
    host.fail_service(Service::StringFromNarrow, 2, LSX_ERR_FAILED, false);
    EXPECT_EQ(method_number(o, "MakeStrings", {Arg::integer(4)}), -LSX_ERR_FAILED);
    EXPECT_TRUE(host.leftover_strings().empty());
}

TEST_F(EngineTest, AScriptedRaiseOutsideATrapIsRecorded) {
    const std::uint32_t o = make_object();
    host.fail_service(Service::TextToNumber, 1, 66, true);
    EXPECT_EQ(method_number(o, "Number", {Arg::str("5")}), LSX_ERR_NO_TRAP);
    EXPECT_EQ(host.errors().size(), 1u);
}

TEST_F(EngineTest, ATrapWithoutABodyIsRefused) {
    EXPECT_EQ(host.services()->trap(nullptr, nullptr), LSX_ERR_BAD_RECORD);
    EXPECT_EQ(host.trap_depth(), 0);
}

}  // namespace
}  // namespace cvn::lotus::test
