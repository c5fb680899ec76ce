// Declared functions called by name with their C signatures: arguments
// marshalled by kind and range, out buffers read back within their size,
// what the engine refuses before calling, and product objects reached from
// a function through their class control procedure.
#include "engine_fixture.hpp"

namespace cvn::lotus::test {
namespace {

const Arg kApp = Arg::object({1, 1});

TEST_F(EngineTest, CallsADeclaredFunctionWithItsArguments) {
    const FunctionResult r =
        host.call(ext, "mRetrieve", {kApp, Arg::str("Sheet"), Arg::range_of(1, 2, 3, 4), Arg::integer(2)});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, 2 * 100000 + 5 * 10000 + 1 * 1000 + 2 * 100 + 3 * 10 + 4);
    // Eleven 16-bit values in order.
    std::vector<Arg> args{kApp};
    for (int i = 1; i <= 11; ++i) args.push_back(Arg::integer(i == 5 ? 7 : 1));
    const FunctionResult g = host.call(ext, "mSetGlobalOptions", args);
    ASSERT_TRUE(g.ok) << g.error;
    EXPECT_EQ(g.value, 66 - 5 + 5 * 7);
    // Names are matched without regard to case, as scripts write them.
    EXPECT_TRUE(
        host.call(ext, "MRETRIEVE", {kApp, Arg::str(""), Arg::range_of(0, 0, 0, 0), Arg::integer(0)}).ok);
}

TEST_F(EngineTest, ReadsOutTextsAndNumbersBack) {
    const FunctionResult c =
        host.call(ext, "mGetCurrency", {kApp, Arg::str("Plán"), Arg::out_text(32), Arg::integer(32)});
    ASSERT_TRUE(c.ok) << c.error;
    ASSERT_EQ(c.outs.size(), 1u);
    EXPECT_EQ(c.outs[0].text, "USD:Plán");
    // Cut to the size the function was given.
    const FunctionResult cut =
        host.call(ext, "mGetCurrency", {kApp, Arg::str("Plan"), Arg::out_text(32), Arg::integer(6)});
    EXPECT_EQ(cut.outs[0].text, "USD:P");

    const FunctionResult n =
        host.call(ext, "mGetSheetOptionInt", {kApp, Arg::str("S"), Arg::integer(7), Arg::out_int()});
    ASSERT_TRUE(n.ok);
    EXPECT_EQ(n.value, 0);
    EXPECT_EQ(n.outs[0].number, 70);
    const FunctionResult none =
        host.call(ext, "mGetSheetOptionInt", {kApp, Arg::str("S"), Arg::integer(7), Arg::null()});
    EXPECT_EQ(none.value, -1);
    EXPECT_TRUE(host.errors().empty());
}

TEST_F(EngineTest, AWriteBeyondAnOutBufferIsRecorded) {
    // The function is told 64 bytes but given 8.
    const FunctionResult r =
        host.call(ext, "mGetCurrency", {kApp, Arg::str("Dlouhý list"), Arg::out_text(8), Arg::integer(64)});
    EXPECT_TRUE(r.ok);
    ASSERT_FALSE(host.errors().empty());
    EXPECT_NE(host.errors()[0].find("wrote past its out buffer of 8"), std::string::npos);
}

TEST_F(EngineTest, PassesMemberNamesAsUtf16Texts) {
    std::array<std::u16string, LSX_MEMBER_NAMES> names{};
    names[0] = u"Zisk";
    names[2] = u"Březen";
    names[14] = u"Praha";
    const FunctionResult r = host.call(
        ext, "mCell",
        {kApp, Arg::str("S"), Arg::out_text(64), Arg::out_int(), Arg::integer(64), Arg::member_names(names)});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, 3);
    ASSERT_EQ(r.outs.size(), 2u);
    EXPECT_EQ(r.outs[0].text, "Zisk/Březen/Praha");
    EXPECT_EQ(r.outs[1].number, 1);
    EXPECT_TRUE(host.leftover_strings().empty());
}

TEST_F(EngineTest, RefusesACallBeforeAnythingRuns) {
    struct Case {
        const char* name;
        std::vector<Arg> args;
        const char* why;
    };
    const std::vector<Case> cases{
        {"mUnlock", {kApp, Arg::str("S")}, "does not export"},
        {"mZoomIn", {}, "never declared"},
        {"mRetrieve", {kApp, Arg::str("S")}, "takes 4 arguments"},
        {"mRetrieve", {kApp, Arg::str("S"), Arg::str("A1"), Arg::integer(1)}, "argument 3: a range record"},
        {"mRetrieve",
         {kApp, Arg::str("S"), Arg::null(), Arg::integer(40000)},
         "argument 4: 40000 is out of range"},
        {"mRetrieve",
         {Arg::str("app"), Arg::str("S"), Arg::null(), Arg::integer(1)},
         "argument 1: an object"},
        {"mGetCurrency", {kApp, Arg::str("S"), Arg::out_text(1u << 20), Arg::integer(5)}, "argument 3"},
    };
    for (const Case& c : cases) {
        host.clear_errors();
        const FunctionResult r = host.call(ext, c.name, c.args);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.error.find(c.why), std::string::npos) << c.name << ": " << r.error;
        ASSERT_EQ(host.errors().size(), 1u) << c.name;
    }
}

TEST_F(EngineTest, AFunctionReachesAProductObjectThroughItsClass) {
    std::vector<std::string> seen;
    const std::uint32_t cls =
        host.add_product_class([&](std::int32_t message, LsxClassControlRecord& rec, LsxMemberCall* call) {
            seen.push_back(std::to_string(message) + " " + std::to_string(rec.self.object_word) + " " +
                           std::to_string(call != nullptr ? call->member_id : 0));
            if (call != nullptr) {
                call->result.type = LSX_T_LONG;
                call->result.value.i32 = 901;
            }
            return 0;
        });
    const LsxObjectRef app = host.product_object(cls, 42);
    FunctionResult r = host.call(ext, "mSetMenu", {Arg::object(app)});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value, 901);
    EXPECT_THAT(seen, ::testing::ElementsAre("263 42 7"));
    // A reference with a zero word is invalid: the function does nothing.
    EXPECT_EQ(host.call(ext, "mSetMenu", {Arg::object({cls, 0})}).value, 0);
    // An unknown class has no control procedure.
    EXPECT_EQ(host.call(ext, "mSetMenu", {Arg::object({cls + 5, 1})}).value, 1);
    // Through a method, inside a trap; a raise in the product call is its answer.
    const std::uint32_t o = make_object();
    EXPECT_EQ(method_number(o, "Product", {Arg::object(app), Arg::integer(9)}), 901);
    // A method argument outside its 16 bits is refused before the call.
    EXPECT_FALSE(host.call_method(o, "Product", {Arg::object(app), Arg::integer(70000)}).sent);
    host.fail_service(Service::ProductControl, 1, 0, false);
    EXPECT_EQ(method_number(o, "Product", {Arg::object(app), Arg::integer(9)}), -1);
}

TEST_F(EngineTest, AProductClassRefusesMalformedRecords) {
    const std::uint32_t cls =
        host.add_product_class([](std::int32_t, LsxClassControlRecord&, LsxMemberCall*) { return 0; });
    LsxClassControlProc proc = host.services()->product_control(host.product_object(cls, 1));
    ASSERT_NE(proc, nullptr);
    LsxClassControlRecord rec{};
    rec.self = host.product_object(cls, 1);
    LsxMemberCall call{};
    call.size = sizeof call;
    EXPECT_EQ(proc(instance, LSX_CM_GET, &rec, &call), LSX_ERR_BAD_RECORD);  // record size not set
    rec.size = sizeof rec;
    EXPECT_EQ(proc(instance, LSX_CM_GET, &rec, nullptr), LSX_ERR_BAD_RECORD);
    call.arg_count = 2;
    EXPECT_EQ(proc(instance, LSX_CM_CALL, &rec, &call), LSX_ERR_BAD_RECORD);  // a count without its list
    LsxArg args[1]{};
    args[0].type = 0x7F;
    call.arg_count = 1;
    call.args = args;
    EXPECT_EQ(proc(instance, LSX_CM_CALL, &rec, &call), LSX_ERR_BAD_TYPE);
    args[0].type = LSX_T_STRING;
    EXPECT_EQ(proc(instance, LSX_CM_CALL, &rec, &call), LSX_OK);
    rec.self.object_word = 0;
    EXPECT_EQ(proc(instance, LSX_CM_ADD_USE, &rec, nullptr), LSX_ERR_BAD_HANDLE);
    EXPECT_EQ(host.errors().size(), 5u);
}

}  // namespace
}  // namespace cvn::lotus::test
