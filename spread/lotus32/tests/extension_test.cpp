// cvnlotus on the stand-in 1-2-3's engine with the spy layer: the message
// table, the class registration and the thirty declarations, objects and
// contexts, the class message table, the Boolean conversion, and (through
// the sources built into this program) the holder pools, an allocation
// failure at create and the trapped product call with its error hook.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "addin.hpp"
#include "engine_guard.hpp"
#include "cvn/excel/spy_layer.hpp"
#include "cvn/lotus/engine.h"
#include "cvnlotus.h"
#include "cvn/lotus/app.hpp"
#include "cvn/test/support.hpp"

namespace cvn::lotus32 {
namespace {

using lotus::Host;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const std::string kLibrary = CVNLOTUS_FILE;

class LotusExtensionTest : public ::testing::Test {
protected:
    // The spy layer's state sits outside the fixture and outlives a test. Without this reset, a
    // setting such as the missing ordinal 40 made further down could leak into the next case.
    void SetUp() override { excel::spy::reset(); }

    // Creates the script instance only after the load, so `instance` stays null in a test that
    // never calls this. Later loads within a test go to host.load directly and keep the same
    // instance.
    int load(std::string_view text = "cvnlotus") {
        const int id = host.load(kLibrary, text);
        instance = host.new_instance();
        return id;
    }
    // The decorated name is the 32-bit stdcall form: 12 bytes of arguments, that is three of four
    // bytes each. The cast is unchecked, so LsxMessageProc has to keep matching that signature,
    // and callers test the pointer for null first.
    LsxMessageProc message_proc(int id) {
        return reinterpret_cast<LsxMessageProc>(host.resolve(id, "_LSXMsgProc@12"));
    }

    // Declared before host on purpose: members are built in order and destroyed in reverse, so the
    // library path is set for the whole life of the host.
    cvn::test::ScopedEnv env{"CVN_SHEET_LIBRARY", std::string(CVNLOTUS_SPY_FILE)};
    Host host;
    LsxInstance instance = nullptr;
};

// Calls the message procedure by hand once the engine has finished its own load, so the answers
// come from an extension that is already registered.
TEST_F(LotusExtensionTest, MessageTable) {
    const int id = load();
    ASSERT_EQ(id, 1) << ::testing::PrintToString(host.errors());
    LsxMessageProc proc = message_proc(id);
    ASSERT_NE(proc, nullptr);
    // One call and its exact answer. Message 0 depends on arg1: 0 to 5, 11 and 4096 answer 0,
    // while 6 to 10 and 12 answer 2. Message 7 takes an index in arg1 and lists class numbers: 0
    // gives 27, 1 gives 28, and 2, past the end, gives 1. Numbers outside the table's handled
    // messages, such as 4096, answer -1.
    struct Case {
        std::int32_t message;
        intptr_t arg1, arg2, answer;
    } cases[] = {
        {0, 0, 0, 0},  {0, 1, 0, 0},  {0, 2, 0, 0},    {0, 3, 0, 0},     {0, 4, 0, 0},
        {0, 5, 0, 0},  {0, 11, 0, 0}, {0, 4096, 0, 0}, {0, 6, 0, 2},     {0, 7, 0, 2},
        {0, 8, 0, 2},  {0, 9, 0, 2},  {0, 10, 0, 2},   {0, 12, 0, 2},    {4, 0, 3, 1},
        {5, 0, 0, 1},  {6, 0, 0, 2},  {7, 0, 0, 27},   {7, 1, 0, 28},    {7, 2, 0, 1},
        {8, 0, 0, -1}, {9, 0, 0, -1}, {10, 0, 0, -1},  {4096, 0, 0, -1}, {12, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.message << " " << c.arg1 << " " << c.arg2);
        EXPECT_EQ(proc(c.message, c.arg1, c.arg2), c.answer);
    }
    // Message 4 returns an address as an integer, chosen by arg2: 1 for the main entry point, 2
    // for the class control procedure. An arg2 of 3 is the table's row that answers 1.
    EXPECT_EQ(proc(4, 0, 1), reinterpret_cast<intptr_t>(host.resolve(id, "MainEntryPoint")));
    EXPECT_EQ(proc(4, 0, 2), reinterpret_cast<intptr_t>(host.resolve(id, "LSXClassControl")));
    // Zeroed first, so the version read back below can only have been written by message 1, which
    // receives the record's address in arg1.
    LsxEntryRecord record{};
    EXPECT_EQ(proc(1, reinterpret_cast<intptr_t>(&record), 0), 0);
    EXPECT_EQ(record.version, 0x20000u);
    EXPECT_EQ(host.extension(id)->version, 0x20000u);
    // These are the two numbers message 7 listed, in the same order. Only 28 is registered as a
    // class; creating an object of 27 is refused with status 23.
    EXPECT_THAT(host.extension(id)->class_numbers, ElementsAre(27, 28));
}

// The limit is 256 characters of text, not 255 plus a terminator: 300 go in and 256 come out. A
// text that is too long is cut and the load still succeeds, and the class record and the
// declarations must be cut alike.
TEST_F(LotusExtensionTest, AnExtensionTextOf300BytesKeeps256) {
    const std::string text(300, 'x');
    ASSERT_EQ(load(text), 1);
    ASSERT_EQ(host.extension(1)->classes.size(), 1u);
    EXPECT_EQ(host.extension(1)->classes[0].extension_text, std::string(256, 'x'));
    EXPECT_EQ(host.extension(1)->declarations[0].extension_text, std::string(256, 'x'));
}

TEST_F(LotusExtensionTest, RegistrationOfRuradurizi) {
    ASSERT_EQ(load(), 1);
    // A reference into the host's own record, valid because the assertion above stops the test
    // when the load gave no extension 1.
    const lotus::ExtensionInfo& info = *host.extension(1);
    EXPECT_EQ(info.registration_status, 0);
    ASSERT_EQ(info.classes.size(), 1u);
    const lotus::ClassInfo& c = info.classes[0];
    EXPECT_EQ(c.class_number, 28);
    EXPECT_EQ(c.parent, 0);
    EXPECT_EQ(c.version, 100u);
    EXPECT_EQ(c.name, "Ruradurizi");
    EXPECT_EQ(c.record_name_form, 3);
    EXPECT_EQ(c.name_form, 3);
    EXPECT_EQ(c.control_name, "LSXClassControl");
    EXPECT_EQ(c.extension_text, "cvnlotus");
    EXPECT_THAT(c.tail, ElementsAre(0u, 0u, 1u));
    ASSERT_EQ(c.properties.size(), 1u);
    EXPECT_EQ(c.properties[0].member_id, 20001u);
    EXPECT_EQ(c.properties[0].type, 6);
    EXPECT_EQ(c.properties[0].flags, 0x10000u);
    EXPECT_EQ(c.properties[0].name, "Name");
    EXPECT_TRUE(c.events.empty());
    // Expected registration of one method. The type entries are pairs; the entry for New carries
    // 28, the number of the class itself, where the other methods have 0. New is also the only one
    // with flags 0x30 instead of 0x20.
    struct Method {
        std::uint32_t id;
        const char* name;
        std::vector<lotus::TypeEntry> types;
        std::uint32_t flags;
    };
    // Compared by position, so the registration order matters as well as the content. The ids run
    // on from the property's 20001 without a gap.
    const Method methods[] = {
        {20002, "New", {{0x8209, 28}}, 0x30},
        {20003, "Close", {{10, 0}}, 0x20},
        {20004, "Cvnposterror", {{10, 0}, {0x8209, 0}}, 0x20},
        {20005, "Deletemenu", {{10, 0}, {0x8209, 0}}, 0x20},
        {20006, "Cvndispatch", {{10, 0}, {0x8209, 0}, {0x80, 0}, {0x80, 0}}, 0x20},
        {20007, "Getmenu", {{10, 0}, {0x8209, 0}, {0, 0}}, 0x20},
    };
    // Must be an assertion that ends the test, since the loop indexes both lists up to the
    // expected count.
    ASSERT_EQ(c.methods.size(), std::size(methods));
    for (std::size_t i = 0; i < std::size(methods); ++i) {
        SCOPED_TRACE(methods[i].name);
        EXPECT_EQ(c.methods[i].member_id, methods[i].id);
        EXPECT_EQ(c.methods[i].name, methods[i].name);
        EXPECT_EQ(c.methods[i].types, methods[i].types);
        EXPECT_EQ(c.methods[i].flags, methods[i].flags);
    }
    // The thirty declarations, in order, each with kind 3, the extension
    // text and the name table.
    const char* names[] = {"mCell",
                           "mSetMenu",
                           "mGetCurrency",
                           "mSetCurrency",
                           "mRetrieve",
                           "mGetMemberInfo",
                           "mGetDataPoint",
                           "mGetStyleInt",
                           "mGetStyleStr",
                           "mKeepOnly",
                           "mRemoveOnly",
                           "mZoomIn",
                           "mZoomOut",
                           "mPivot",
                           "mRedizAroz",
                           "mGetSheetOptionStr",
                           "mGetSheetOptionInt",
                           "mSetSheetOptions",
                           "mSetSheetOpt",
                           "mGetGlobalOption",
                           "mSetGlobalOptions",
                           "mSetGlobalOption",
                           "mCascade",
                           "mUnlock",
                           "mSend",
                           "mCalculate",
                           "mCancelCalc",
                           "mConnect",
                           "mDisconnect",
                           "mSetStyle"};
    ASSERT_EQ(info.declarations.size(), 30u);
    // The class comes first under its number, then the property and the methods under their member
    // ids. Each declaration has to carry this same table, so adding a member changes the
    // expectation for all thirty.
    const std::vector<lotus::NameInfo> table = {
        {28, "Ruradurizi"},      {20001, "Name"},       {20002, "New"},         {20003, "Close"},
        {20004, "Cvnposterror"}, {20005, "Deletemenu"}, {20006, "Cvndispatch"}, {20007, "Getmenu"}};
    for (std::size_t i = 0; i < 30; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(info.declarations[i].name, names[i]);
        EXPECT_EQ(info.declarations[i].kind, 3);
        EXPECT_EQ(info.declarations[i].extension_text, "cvnlotus");
        EXPECT_EQ(info.declarations[i].names, table);
    }
    // Each declaration's type words: the application object's first.
    const std::vector<std::uint16_t> types[] = {
        {2049, 8, 2054, 2054, 8, 2050},                                         // mCell
        {2049, 8},                                                              // mSetMenu
        {2049, 8, 2054, 2054},                                                  // mGetCurrency
        {2049, 8, 2054},                                                        // mSetCurrency
        {2049, 8, 2054, 8},                                                     // mRetrieve
        {2049, 8, 2054, 2054, 2049, 2049},                                      // mGetMemberInfo
        {2049, 8, 2054, 8, 8, 2049},                                            // mGetDataPoint
        {2049, 8, 2054, 2049, 2049, 2054},                                      // mGetStyleInt
        {2049, 8, 2054, 2049, 2049, 2054, 2054},                                // mGetStyleStr
        {2049, 8, 2054, 8},                                                     // mKeepOnly
        {2049, 8, 2054, 8},                                                     // mRemoveOnly
        {2049, 8, 2054, 8, 8, 2049},                                            // mZoomIn
        {2049, 8, 2054, 8},                                                     // mZoomOut
        {2049, 8, 2054, 8, 8},                                                  // mPivot
        {2049, 8, 2054},                                                        // mRedizAroz
        {2049, 8, 2054, 2049, 2054},                                            // mGetSheetOptionStr
        {2049, 8, 2054, 2049},                                                  // mGetSheetOptionInt
        {2049, 8, 2054, 2054, 2054},                                            // mSetSheetOptions
        {2049, 8, 2054, 2049, 2054},                                            // mSetSheetOpt
        {2049, 8},                                                              // mGetGlobalOption
        {2049, 8, 2049, 2049, 2049, 2049, 2049, 2049, 2049, 2049, 2049, 2049},  // mSetGlobalOptions
        {2049, 8, 2049},                                                        // mSetGlobalOption
        {2049, 8, 2054, 8, 8, 2054, 2054, 2054, 2049, 2049, 2049, 2049},        // mCascade
        {2049, 8},                                                              // mUnlock
        {2049, 8, 2054},                                                        // mSend
        {2049, 8, 2054, 2054},                                                  // mCalculate
        {2049, 8},                                                              // mCancelCalc
        {2049, 8, 2054, 2054, 2054, 2054, 2054},                                // mConnect
        {2049, 8},                                                              // mDisconnect
        {2049, 8, 2054, 2049, 2054, 2049},                                      // mSetStyle
    };
    // Catches a dropped or added row at compile time, before the loop could read past the end of
    // the array. It does not check the length of the rows themselves.
    static_assert(std::size(types) == 30);
    for (std::size_t i = 0; i < 30; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(info.declarations[i].types, types[i]);
    }
}

// Registration stops at the first failing service call, yet the extension stays loaded under its
// id. The failure code is kept in registration_status, and whatever was accepted before it
// remains.
TEST_F(LotusExtensionTest, RefusalsAndRaisesDuringRegistration) {
    {
        // The fifth declaration is refused with 77, so exactly four are on record afterwards.
        host.refuse_declaration(5, 77);
        ASSERT_EQ(load(), 1);
        EXPECT_EQ(host.extension(1)->registration_status, 77);
        EXPECT_EQ(host.extension(1)->declarations.size(), 4u);
    }
    // Refusing the class leaves no declarations at all, which shows that the class is registered
    // first and that its failure ends the sequence.
    host.refuse_class_registration(9);
    ASSERT_EQ(host.load(kLibrary), 2);
    EXPECT_EQ(host.extension(2)->registration_status, 9);
    EXPECT_TRUE(host.extension(2)->declarations.empty());
    // The third declaration fails with 55, leaving two. The outcome has the same shape as the
    // refusal above: the code becomes the status and the load still returns an id.
    host.fail_service(lotus::Service::DeclareFunction, 3, 55, true);
    ASSERT_EQ(host.load(kLibrary), 3);
    EXPECT_EQ(host.extension(3)->registration_status, 55);
    EXPECT_EQ(host.extension(3)->declarations.size(), 2u);
}

TEST_F(LotusExtensionTest, ObjectsAndContexts) {
    ASSERT_EQ(load(), 1);
    std::int32_t status = 0;
    // Class 27 is among the listed class numbers but cannot be created: the object is 0 and the
    // status 23.
    EXPECT_EQ(host.create_object_with_id(instance, 1, LSX_CLASS_ID_BASE + 27, &status), 0u);
    EXPECT_EQ(status, 23);
    const std::uint32_t a = host.create_object(instance, 1, "Ruradurizi", &status);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(status, 0);
    void* context = host.find_session(1, instance, 1);
    ASSERT_NE(context, nullptr);
    // A null instance matches the context of any instance, while the last argument must still
    // match: 1 finds the context and 2 finds nothing.
    EXPECT_EQ(host.find_session(1, nullptr, 1), context);
    EXPECT_EQ(host.find_session(1, instance, 2), nullptr);
    const std::uint32_t b = host.create_object(instance, 1, "Ruradurizi", &status);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(host.find_session(1, instance, 1), context);  // reused

    EXPECT_EQ(host.get(a, "Name").result.text, "AppRURAdurizi");
    // The text has a character outside ASCII, so the round trip also covers the string conversion
    // in both directions.
    EXPECT_EQ(host.put(a, "Name", lotus::Arg::str("Jiný")).status, 0);
    EXPECT_EQ(host.get(a, "Name").result.text, "Jiný");
    // An unknown property id answers 18 and an unknown method id 35. Calling 20002, the id of New,
    // on an existing object also answers 35, although that id is registered.
    EXPECT_EQ(host.member(a, LSX_CM_GET, 20009, {}).status, 18);
    EXPECT_EQ(host.member(a, LSX_CM_CALL, 20002, {}).status, 35);
    EXPECT_EQ(host.member(a, LSX_CM_CALL, 20003, {}).status, 0);
    EXPECT_EQ(host.member(a, LSX_CM_CALL, 20004, {lotus::Arg::integer(1)}).status, 0);
    EXPECT_EQ(host.member(a, LSX_CM_CALL, 20099, {}).status, 35);
    for (const char* m : {"Getmenu", "Cvndispatch", "Deletemenu"}) {
        SCOPED_TRACE(m);
        EXPECT_EQ(host.call_method(a, m, {}).status, 0);
    }

    // The last release deletes an object once.
    EXPECT_EQ(host.add_use(a).status, 0);
    // Creation left one use and add_use made it two. The first drop goes back to one and the
    // object lives; the second reaches zero and deletes it.
    EXPECT_EQ(host.drop_use(a).status, 0);
    EXPECT_TRUE(host.object_alive(a));
    EXPECT_EQ(host.drop_use(a).status, 0);
    EXPECT_FALSE(host.object_alive(a));
    // Message 3 deletes the context with its objects.
    EXPECT_TRUE(host.end_instance(instance));
    // Object b was never released by the test, so ending the instance is what removed it.
    EXPECT_FALSE(host.object_alive(b));
    EXPECT_EQ(host.find_session(1, nullptr, 1), nullptr);
    EXPECT_THAT(host.leftover_strings(), ::testing::IsEmpty());
}

TEST_F(LotusExtensionTest, ClassMessageTable) {
    ASSERT_EQ(load(), 1);
    const std::uint32_t o = host.create_object(instance, 1, "Ruradurizi");
    ASSERT_NE(o, 0u);
    std::vector<std::pair<std::int32_t, std::int32_t>> cases = {
        {259, 18}, {270, 18}, {271, 18}, {272, 18}, {273, 18}, {274, 18}, {275, 0},
        {277, 18}, {278, 18}, {279, 18}, {268, 0},  {269, 0},  {300, 0},  {380, 0},
    };
    // Adds eleven more messages that answer 18. The range starts right after 380, which is passed
    // on to the default handler instead.
    for (std::int32_t m = 381; m <= 391; ++m) cases.push_back({m, 18});
    for (const auto& [message, answer] : cases) {
        SCOPED_TRACE(message);
        const lotus::MemberResult r = host.class_message(o, message, nullptr);
        // The status means something only if the host really sent the message, so this ends the
        // test before the status is compared.
        ASSERT_TRUE(r.sent);
        EXPECT_EQ(r.status, answer);
    }
    // Another number goes to the default handler.
    std::vector<std::string> handled;
    // The prefix is 24 characters long; position 25 skips the space after it and three digits
    // follow. A message number of another length would not be read correctly here.
    for (const std::string& line : host.log()) {
        if (line.rfind("default handler: message", 0) == 0) handled.push_back(line.substr(25, 3));
    }
    // Messages 268, 269 and 275 also answer 0 but do not appear, so they are handled by the class
    // itself.
    EXPECT_THAT(handled, ElementsAre("300", "380"));
    // A control record that holds no object: 279 answers 57, the other
    // unsupported messages still 18.
    auto* control = reinterpret_cast<LsxClassControlProc>(host.resolve(1, "LSXClassControl"));
    ASSERT_NE(control, nullptr);
    // Built by hand with a valid size and the registered class id, so the null object is the only
    // thing wrong with the record.
    LsxClassControlRecord empty{};
    empty.size = sizeof empty;
    empty.class_id = LSX_CLASS_ID_BASE + 28;
    EXPECT_EQ(control(instance, 279, &empty, nullptr), 57);
    EXPECT_EQ(control(instance, 278, &empty, nullptr), 18);
}

TEST_F(LotusExtensionTest, BooleanConversion) {
    ASSERT_EQ(load(), 1);
    // Each call makes an engine string that the test owns; the loop below releases it after the
    // conversion.
    const auto text = [&](const char* t) {
        LsxArg a{};
        a.type = LSX_T_STRING;
        a.value.str = host.make_string(t);
        return a;
    };
    // The type is a parameter so that a flag can be combined with the integer type, as the first
    // case does.
    const auto integer = [](std::int16_t v, std::uint16_t type = LSX_T_INTEGER) {
        LsxArg a{};
        a.type = type;
        a.value.i16 = v;
        return a;
    };
    struct Case {
        const char* what;
        LsxArg value;
        std::int16_t answer;
    };
    // The two kinds of true differ: a true text gives 1, even the text "-1", while a nonzero
    // integer such as 5 gives -1. The missing flag wins over the value, so a flagged 5 gives 0.
    std::vector<Case> cases = {
        {"missing flag", integer(5, LSX_TF_MISSING | LSX_T_INTEGER), 0},
        {"true", text("true"), 1},
        {"TRUE", text("TRUE"), 1},
        {"-1", text("-1"), 1},
        {"0", text("0"), 0},
        {"FALSE", text("FALSE"), 0},
        {"empty", text(""), 0},
        {"5", integer(5), -1},
        {"0 integer", integer(0), 0},
    };
    EXPECT_EQ(host.to_boolean(1, nullptr), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(host.to_boolean(1, &c.value), c.answer);
        // The mask strips flag bits so that the base type is compared. Integers own nothing and
        // must not be released.
        if ((c.value.type & LSX_T_BASE_MASK) == LSX_T_STRING)
            host.services()->string_release(c.value.value.str);
    }
    EXPECT_THAT(host.leftover_strings(), ::testing::IsEmpty());
}

TEST_F(LotusExtensionTest, AMissingLayerOrOrdinalRefusesTheExtension) {
    // The library asks the layer for ordinal 40; without it the load answers 0 instead of an id.
    excel::spy::layer().missing = {40};
    EXPECT_EQ(host.load(kLibrary), 0);
    // Puts the ordinal back, so that the second refusal can come only from the path that does not
    // exist.
    excel::spy::reset();
    cvn::test::ScopedEnv nowhere("CVN_SHEET_LIBRARY", "/nonexistent/libcvnsheet.so.5");
    EXPECT_EQ(host.load(kLibrary), 0);
    EXPECT_THAT(host.errors(), ::testing::Contains(::testing::HasSubstr("wrote no message procedure")));
}

// Outside the fixture, so it sets the library path and resets the spy itself, both before the
// application is built. The folder is declared before the application and therefore outlives it.
TEST(LotusHostScript, TheStandInLoadsCvnlotusAndTheScriptBalancesItsReferences) {
    cvn::test::ScopedEnv env{"CVN_SHEET_LIBRARY", std::string(CVNLOTUS_SPY_FILE)};
    excel::spy::reset();
    cvn::test::TempDir dir;
    lotus::Lotus123 app(dir.path());
    app.new_document("SALES.123");
    const int id = app.engine().load(kLibrary);
    ASSERT_EQ(id, 1);
    EXPECT_EQ(app.engine().extension(id)->declarations.size(), 30u);
    const std::uint32_t o = app.start_addin(id);
    ASSERT_NE(o, 0u);
    // The log must hold exactly these four lines in this order; an extra call by the script fails
    // the test.
    EXPECT_THAT(app.script_log(),
                ElementsAre(::testing::HasSubstr("status 0"), "Getmenu -> status 0",
                            "Cvndispatch 100 \"<<SALES.123>>A\" -> status 0", "ExternCInitCvnHook -> 0"));
    // Code 100 started the layer instance; the pivot ran on it.
    EXPECT_THAT(excel::spy::layer().names(), ::testing::Contains("cslInit"));
    EXPECT_TRUE(app.run_sub("SubCvnPivot"));
    EXPECT_THAT(excel::spy::layer().names(), ::testing::Contains("cslPivot"));
    // Has to run before the checks below: the layer's last call is cslTerminate only once the
    // add-in has been stopped.
    EXPECT_TRUE(app.stop_addin());
    // Its end terminated the instance.
    EXPECT_EQ(excel::spy::layer().names().back(), "cslTerminate");
    EXPECT_FALSE(app.engine().object_alive(o));
    EXPECT_THAT(app.leftovers(), ::testing::IsEmpty());
    EXPECT_THAT(app.engine().leftover_strings(), ::testing::IsEmpty());
}

// ---- internals, through the sources built into this program ----

class LotusInternalsTest : public ::testing::Test {
protected:
    // No engine load happens in these tests, so the services pointer is set by hand, before any
    // context or object is made.
    void SetUp() override {
        extension().services = host.services();
        instance = host.new_instance();
        context = context_for(instance);
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        // Deleting the context comes first, while the services are still set. The checks then find
        // no holder block and no context, and the pointer is cleared before the host it came from
        // is destroyed.
        delete_context(instance);
        EXPECT_EQ(live_holder_blocks(), 0u);
        EXPECT_EQ(find_context(nullptr, kContextKind), nullptr);
        extension().services = nullptr;
    }
    Host host;
    LsxInstance instance = nullptr;
    Context* context = nullptr;
};

TEST_F(LotusInternalsTest, AnAllocationFailureAtCreateAnswers12WithNoObject) {
    LsxClassControlRecord record{};
    record.size = sizeof record;
    record.class_id = LSX_CLASS_ID_BASE + kAddinClass;
    // Only one allocation fails: the same call on the same record succeeds right after, so the
    // failed create left nothing that blocks a retry.
    fail_next_allocation();
    EXPECT_EQ(LSXClassControl(instance, LSX_CM_CREATE, &record, nullptr), 12);
    EXPECT_EQ(record.object, nullptr);
    EXPECT_EQ(LSXClassControl(instance, LSX_CM_CREATE, &record, nullptr), 0);
    ASSERT_NE(record.object, nullptr);
    EXPECT_EQ(context->objects.size(), 1u);
    // Dropping the only use deletes the object, clears the pointer in the caller's record and
    // takes the object off the context's list.
    EXPECT_EQ(LSXClassControl(instance, LSX_CM_DROP_USE, &record, nullptr), 0);
    EXPECT_EQ(record.object, nullptr);
    EXPECT_TRUE(context->objects.empty());
}

TEST_F(LotusInternalsTest, HoldersComeFromBlocksOfFiftyAndAreReused) {
    AddinObject* o = create_addin(*context);
    ASSERT_NE(o, nullptr);
    std::vector<Holder*> taken;
    // Fifty holders fill the first block exactly, so the next one forces a second.
    for (int i = 0; i < 50; ++i) taken.push_back(take_holder(*o));
    EXPECT_EQ(live_holder_blocks(), 1u);
    taken.push_back(take_holder(*o));  // the 51st
    EXPECT_EQ(live_holder_blocks(), 2u);
    Holder* back = taken[7];
    return_holder(*o, back);
    // The returned holder is handed out again ahead of the 49 unused ones in the second block, so
    // no new block is needed.
    EXPECT_EQ(take_holder(*o), back);
    EXPECT_EQ(live_holder_blocks(), 2u);
    // A held reference: one use added through 261, dropped when the object ends.
    int uses = 0;
    const std::uint32_t cls =
        host.add_product_class([&](std::int32_t m, LsxClassControlRecord&, LsxMemberCall*) {
            // Keeps a running balance: plus one for an added use, minus one for a dropped use, and
            // nothing for other messages.
            uses += m == LSX_CM_ADD_USE ? 1 : m == LSX_CM_DROP_USE ? -1 : 0;
            return 0;
        });
    EXPECT_EQ(hold(*o, *taken[3], host.product_object(cls, 9)), 0);
    EXPECT_EQ(uses, 1);
    // None of the 51 holders was returned one by one; deleting the object drops the held reference
    // and frees both blocks.
    delete_object(*o);
    EXPECT_EQ(uses, 0);
    EXPECT_EQ(live_holder_blocks(), 0u);
}

TEST_F(LotusInternalsTest, AFailingProductCallPosts162ThenItsStatus) {
    AddinObject* o = create_addin(*context);
    ASSERT_NE(o, nullptr);
    // Captured by reference, so the test changes the product's behaviour between calls: a positive
    // value is returned as a status, a negative one is raised with its sign removed.
    std::int32_t answer = 7;
    const std::uint32_t cls =
        host.add_product_class([&](std::int32_t, LsxClassControlRecord&, LsxMemberCall*) -> std::int32_t {
            if (answer < 0) return host.services()->raise(-answer);
            return answer;
        });
    // The product returns 7. The caller gets the general code 162, and the error list gets 162
    // first and the product's own 7 second.
    LsxArg result{};
    EXPECT_EQ(product_call(*o, host.product_object(cls, 1), LSX_CM_GET, 0x01006000, nullptr, 0, &result),
              162);
    ASSERT_EQ(host.posted_errors().size(), 2u);
    EXPECT_EQ(host.posted_errors()[0].code, 162);
    EXPECT_EQ(host.posted_errors()[1].code, 7);
    EXPECT_EQ(host.posted_errors()[1].text, "123 internal error");
    // A raise inside answers its code and posts nothing.
    answer = -44;
    EXPECT_EQ(product_call(*o, host.product_object(cls, 1), LSX_CM_GET, 0x01006000, nullptr, 0, &result), 44);
    EXPECT_EQ(host.posted_errors().size(), 2u);
    // The raise left the call early, yet the trap set for it must be removed again, or the depth
    // would stay above zero.
    EXPECT_EQ(host.trap_depth(), 0);
    // An invalid reference is not called.
    EXPECT_EQ(product_call(*o, {0, 1}, LSX_CM_GET, 0x01006000, nullptr, 0, &result), 1);
    delete_object(*o);
}

TEST_F(LotusInternalsTest, AnIdMissingFromTheNameTableGivesAnEmptyText) {
    char buffer[kNameBuffer];
    // Filled with a nonzero character, so the zeros and the terminator checked below must have
    // been written by lookup_name.
    std::memset(buffer, 'x', sizeof buffer);
    // The result is the length without the terminator: 11 for "Cvndispatch".
    EXPECT_EQ(lookup_name(20006, buffer), 11u);
    EXPECT_STREQ(buffer, "Cvndispatch");
    // 20008 is one past the last registered id. The result is 0 and the whole buffer is cleared,
    // not just its first byte.
    EXPECT_EQ(lookup_name(20008, buffer), 0u);
    EXPECT_THAT(buffer, ::testing::Each('\0'));
}

// The entry points' guard: a body's status leaves as it is, memory running
// out and any other exception as the guard's codes, and an engine raise
// leaves again for the engine's trap with its code, the body's objects
// destroyed on the way.
TEST(LotusEngineGuard, AnswersStatusesAndCodesAndPassesAnEngineRaiseOn) {
    // The first code answers std::bad_alloc and the second any other exception, even a thrown int
    // that has no standard base class.
    constexpr cvn::GuardCodes codes{-13, 1};
    EXPECT_EQ(engine_guarded(codes, [] { return Status(57); }), 57);
    EXPECT_EQ(engine_guarded(codes, []() -> Status { throw std::bad_alloc(); }), -13);
    EXPECT_EQ(engine_guarded(codes, []() -> Status { throw 3; }), 1);
    bool destroyed = false;
    try {
        (void)engine_guarded(codes, [&]() -> Status {
            // Its destructor runs only if the stack is unwound through the body, which is how the
            // test sees that objects there are cleaned up when a raise passes.
            struct Mark {
                bool& destroyed;
                ~Mark() { destroyed = true; }
            } mark{destroyed};
            throw LsxRaise{66};
        });
        // Reached only if the guard swallowed the raise; without this line the test would then
        // pass without checking anything.
        ADD_FAILURE() << "the raise did not pass";
    } catch (const LsxRaise& r) {
        EXPECT_EQ(r.code, 66);
        EXPECT_TRUE(destroyed);
    }
}

}  // namespace
}  // namespace cvn::lotus32
