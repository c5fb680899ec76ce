// Loading an extension: the message sequence and its answers, the class
// registration and declarations kept field by field, decorated names,
// objects in separate engine instances, scripted refusals of registration.
#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

#include "engine_fixture.hpp"

namespace cvn::lotus::test {
namespace {

using ::testing::ElementsAre;

// The tests load an extension into the engine's host and check what the host recorded while
// loading it: messages with their answers, the class, the declarations and errors. Registration
// runs inside load, so a refusal, a fault or a failing service has to be set up before that call
// and its result read from the ExtensionInfo afterwards. Tests on the EngineTest fixture share one
// loaded extension and one instance. Tests in the Loading group build their own Host, because they
// need it prepared differently or need the load to fail.
TEST_F(EngineTest, RunsTheMessageSequenceAndRecordsEachAnswer) {
    const ExtensionInfo* info = host.extension(ext);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->version, LSX_INTERFACE_VERSION);
    std::vector<std::pair<std::int32_t, std::intptr_t>> seen;
    for (const MessageRecord& m : info->messages) {
        seen.emplace_back(m.message,
                          m.message == LSX_MSG_PROBE || m.message == LSX_MSG_CLASS_NUMBER ? m.arg1 : m.arg2);
    }
    // (message, the argument that distinguishes it)
    const std::vector<std::pair<std::int32_t, std::intptr_t>> expected{
        {0, 1},  {0, 2},      {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 11}, {1, 0},
        {11, 0}, {2, 0x5A17}, {4, 1}, {4, 2}, {5, 0}, {6, 0}, {7, 0}, {7, 1}};
    // The indexes used further down count in this list: entries 0 to 7 are the probes, 11 and 12
    // are the pairs {4, 1} and {4, 2}, and 13 is {5, 0}. Adding a message to the sequence shifts
    // them.
    EXPECT_EQ(seen, expected);
    std::vector<std::intptr_t> probe_answers;
    for (std::size_t i = 0; i < 8; ++i) probe_answers.push_back(info->messages[i].answer);
    // The probes carry the arguments 1 to 7 and then 11, so the two answers of 2 belong to
    // arguments 6 and 7.
    EXPECT_THAT(probe_answers, ElementsAre(0, 0, 0, 0, 0, 2, 2, 0));
    EXPECT_EQ(info->registration_status, 0);
    EXPECT_EQ(info->messages[11].answer,
              reinterpret_cast<std::intptr_t>(host.resolve(ext, "MainEntryPoint")));
    EXPECT_EQ(info->messages[12].answer,
              reinterpret_cast<std::intptr_t>(host.resolve(ext, "LSXClassControl")));
    EXPECT_EQ(info->messages[13].answer, 1);
    EXPECT_THAT(info->class_numbers, ElementsAre(4, 5));
    EXPECT_TRUE(host.errors().empty()) << ::testing::PrintToString(host.errors());
}

TEST_F(EngineTest, KeepsTheClassRegistrationFieldByField) {
    const ExtensionInfo* info = host.extension(ext);
    // Fatal on purpose: the next line binds a reference to element 0, which must exist.
    ASSERT_EQ(info->classes.size(), 1u);
    const ClassInfo& c = info->classes[0];
    EXPECT_EQ(c.class_number, 5);
    EXPECT_EQ(c.parent, 0);
    EXPECT_EQ(c.version, 100u);
    EXPECT_EQ(c.name, "Sonda");
    EXPECT_EQ(c.record_name_form, LSX_NAMES_NARROW);
    EXPECT_EQ(c.name_form, LSX_NAMES_NARROW);
    EXPECT_EQ(c.extension_text, "cvnlotus");
    EXPECT_EQ(c.control_name, "LSXClassControl");
    // The same value travels as the argument of message 2 in the sequence test.
    EXPECT_EQ(c.argument, 0x5A17);
    EXPECT_THAT(c.tail, ElementsAre(0u, 0u, 1u));
    ASSERT_EQ(c.properties.size(), 1u);
    EXPECT_EQ(c.properties[0].member_id, 30001u);
    EXPECT_EQ(c.properties[0].type, LSX_T_STRING);
    EXPECT_EQ(c.properties[0].flags, 0x10000u);
    EXPECT_EQ(c.properties[0].name, "Name");
    ASSERT_EQ(c.methods.size(), 12u);
    EXPECT_EQ(c.methods[0].name, "New");
    EXPECT_EQ(c.methods[0].flags, 0x30u);
    // The second half of the entry is a class number, here the 5 of Sonda itself. A number that is
    // not registered is refused, as the "class" case further down shows with 99.
    EXPECT_THAT(c.methods[0].types, ElementsAre(TypeEntry{0x8209, 5}));
    EXPECT_EQ(c.methods[2].name, "Nested");
    EXPECT_EQ(c.methods[2].member_id, 30004u);
    EXPECT_THAT(c.methods[2].types, ElementsAre(TypeEntry{LSX_T_LONG, 0}, TypeEntry{LSX_T_INTEGER, 0},
                                                TypeEntry{LSX_T_INTEGER, 0}));
    EXPECT_TRUE(c.events.empty());
}

TEST_F(EngineTest, KeepsEachDeclarationVerbatim) {
    const ExtensionInfo* info = host.extension(ext);
    std::vector<std::string> names;
    for (const DeclarationInfo& d : info->declarations) names.push_back(d.name);
    // The order counts as well as the names: the indexes 3 and 4 below mean mCell and
    // mSetGlobalOptions, and the test that refuses the third declaration relies on mGetCurrency
    // being third.
    EXPECT_THAT(names, ElementsAre("mSetMenu", "mRetrieve", "mGetCurrency", "mCell", "mSetGlobalOptions",
                                   "mGetSheetOptionInt", "mUnlock"));
    const DeclarationInfo& cell = info->declarations[3];
    EXPECT_EQ(cell.kind, LSX_DECLARE_FUNCTION);
    EXPECT_EQ(cell.extension_text, "cvnlotus");
    EXPECT_THAT(cell.types, ElementsAre(2049, 8, 2054, 2054, 8, 2050));
    // The numbers are those of the class registration: 5 is the class and 30001 its property Name.
    EXPECT_THAT(cell.names,
                ElementsAre(NameInfo{5, "Sonda"}, NameInfo{30001, "Name"}, NameInfo{30002, "New"}));
    EXPECT_EQ(info->declarations[4].types.size(), 12u);
}

TEST_F(EngineTest, ResolvesDecoratedNamesThroughItsTable) {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the dlsym calls
    // below look into the very copy the host loaded and the addresses can be compared.
    void* handle = dlopen(kExtension.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    // The decorated form puts an underscore before the name and @ with a byte count after it. The
    // host must arrive at the plain export.
    EXPECT_EQ(host.resolve(ext, "_LSXFindSession@8"), dlsym(handle, "LSXFindSession"));
    EXPECT_EQ(host.resolve(ext, "_LSXMsgProc@12"), dlsym(handle, "LSXMsgProc"));
    EXPECT_EQ(host.resolve(ext, "_RegisterClientClasses@12"), dlsym(handle, "RegisterClientClasses"));
    EXPECT_EQ(host.resolve(ext, "_LSXConvertLSValToBoolean@4"), dlsym(handle, "LSXConvertLSValToBoolean"));
    // Gives back only the reference taken by dlopen above. The host's own keeps the library loaded
    // for the calls that follow.
    dlclose(handle);
    EXPECT_TRUE(host.errors().empty());
    // A decoration the table does not know and a plain name not exported.
    EXPECT_EQ(host.resolve(ext, "_LSXOther@4"), nullptr);
    EXPECT_EQ(host.resolve(ext, "mUnlock"), nullptr);
    // One error for each failed lookup. The list was checked to be empty before them, so both
    // entries come from these two calls.
    EXPECT_EQ(host.errors().size(), 2u);

    LsxArg value{};
    value.type = LSX_T_INTEGER;
    value.value.i16 = 5;
    // A nonzero integer becomes the engine's true, which is -1 and not 1: 5 goes in, -1 comes out.
    EXPECT_EQ(host.to_boolean(ext, &value), -1);
}

TEST_F(EngineTest, ObjectsOfTwoInstancesKeepApart) {
    LsxInstance second = host.new_instance();
    // Two objects go into the fixture's instance and one into the second, so that ending the first
    // instance has to remove several objects and still spare one.
    const std::uint32_t a = make_object();
    const std::uint32_t b = make_object(second);
    const std::uint32_t a2 = make_object();
    void* context_a = host.find_session(ext, instance, 1);
    void* context_b = host.find_session(ext, second, 1);
    ASSERT_NE(context_a, nullptr);
    ASSERT_NE(context_b, nullptr);
    EXPECT_NE(context_a, context_b);
    // The context is found by number within an instance: 1 exists in both, 2 does not.
    EXPECT_EQ(host.find_session(ext, instance, 2), nullptr);

    ASSERT_TRUE(host.put(a, "Name", Arg::str("první")).sent);
    EXPECT_EQ(host.get(a, "Name").result.text, "první");
    // Object b still has the name it was created with, so the put reached only object a.
    EXPECT_EQ(host.get(b, "Name").result.text, "Sonda");

    ASSERT_TRUE(host.end_instance(instance));
    // This refers into the host's own message list, so it is read before any further call can add
    // a record.
    const MessageRecord& end = host.extension(ext)->messages.back();
    EXPECT_EQ(end.message, LSX_MSG_END_INSTANCE);
    EXPECT_EQ(end.arg1, reinterpret_cast<std::intptr_t>(instance));
    EXPECT_FALSE(host.object_alive(a));
    EXPECT_FALSE(host.object_alive(a2));
    EXPECT_TRUE(host.object_alive(b));
    EXPECT_EQ(host.find_session(ext, instance, 1), nullptr);
    // The second instance keeps the same context, not merely some context, after the first has
    // ended.
    EXPECT_EQ(host.find_session(ext, second, 1), context_b);
    EXPECT_EQ(host.get(b, "Name").result.text, "Sonda");
    // A request to an object that died with its instance is not sent at all. Ending the same
    // instance twice is likewise answered with false.
    EXPECT_FALSE(host.get(a, "Name").sent);
    EXPECT_FALSE(host.end_instance(instance));
    EXPECT_TRUE(host.leftover_strings().empty());
}

TEST_F(EngineTest, ObjectLifeFollowsItsClassMessages) {
    const std::uint32_t o = make_object();
    // The object starts with one use. Adding one makes two, the first drop leaves one and the
    // object lives, and the second drop leaves none.
    EXPECT_TRUE(host.add_use(o).sent);
    EXPECT_TRUE(host.drop_use(o).sent);
    EXPECT_TRUE(host.object_alive(o));
    EXPECT_TRUE(host.drop_use(o).sent);  // the last use: the extension deletes it
    EXPECT_FALSE(host.object_alive(o));

    const std::uint32_t p = make_object();
    // A direct delete ends the object without any drop_use before it.
    EXPECT_TRUE(host.delete_object(p).sent);
    EXPECT_FALSE(host.object_alive(p));

    // Another class identifier is refused with the extension's 23, and a
    // class message it does not serve goes to the default handler.
    std::int32_t status = 0;
    EXPECT_EQ(host.create_object_with_id(instance, ext, LSX_CLASS_ID_BASE + 4, &status), 0u);
    EXPECT_EQ(status, 23);
    const std::uint32_t q = make_object();
    // Clears the log so that the entry looked for below can only come from message 275.
    host.clear_log();
    EXPECT_EQ(host.class_message(q, 275, nullptr).status, 0);
    EXPECT_THAT(host.log(), ::testing::Contains("default handler: message 275 object " + std::to_string(q)));
}

TEST(Loading, RefusesWhatCannotBeAnExtension) {
    Host host;
    EXPECT_EQ(host.load("/nonexistent/libnothing.so"), 0);
    // A library without MainEntryPoint: a switch module.
    EXPECT_EQ(host.load(CVN123_SWITCH_RECALC), 0);
    // A failed load returns 0 and adds one error, so index 1 below is the switch module's.
    ASSERT_EQ(host.errors().size(), 2u);
    EXPECT_NE(host.errors()[1].find("does not export MainEntryPoint"), std::string::npos);
    // A second Host cannot be built while the first is alive. Each test therefore keeps its Host
    // in a scope that ends before the next one is made.
    EXPECT_THROW(Host second, std::logic_error);
}

TEST(Loading, ScriptedClassRefusalIsTheRegistrationsAnswer) {
    Host host;
    host.refuse_class_registration(77);
    const int ext = host.load(kExtension);
    // The load itself still succeeds with a usable number; the refusal shows only in the
    // registration status. After a refused class no declarations are recorded either.
    ASSERT_NE(ext, 0);
    EXPECT_EQ(host.extension(ext)->registration_status, 77);
    EXPECT_TRUE(host.extension(ext)->classes.empty());
    EXPECT_TRUE(host.extension(ext)->declarations.empty());
}

TEST(Loading, TheNthDeclarationRefusedStopsTheDeclarations) {
    Host host;
    // Counts from 1: mSetMenu and mRetrieve are accepted, and mGetCurrency, the third, gets 88.
    // What was registered before the refusal stays, so the class is still there.
    host.refuse_declaration(3, 88);
    const int ext = host.load(kExtension);
    ASSERT_NE(ext, 0);
    const ExtensionInfo* info = host.extension(ext);
    EXPECT_EQ(info->registration_status, 88);
    ASSERT_EQ(info->classes.size(), 1u);
    ASSERT_EQ(info->declarations.size(), 2u);
    EXPECT_EQ(info->declarations[1].name, "mRetrieve");
    // Not declared: calling it is a recorded failure.
    EXPECT_FALSE(host.call(ext, "mGetCurrency", {}).ok);
}

TEST(Loading, RefusesAMalformedClassRegistration) {
    // The fault is the value handed over in the environment variable, and why is the error text
    // expected after the "register_class: " prefix.
    struct Case {
        const char* fault;
        std::int32_t status;
        const char* why;
    };
    const Case cases[] = {
        {"size", LSX_ERR_BAD_RECORD, "null class record or wrong size"},
        {"count", LSX_ERR_BAD_RECORD, "a count without its list"},
        {"type", LSX_ERR_BAD_TYPE, "method Trapped has type word 127"},
        {"class", LSX_ERR_UNKNOWN_CLASS, "method New names unknown class 99"},
    };
    for (const Case& c : cases) {
        ::setenv("CVN123_TEST_FAULT", c.fault, 1);
        // Built afresh in each round, so errors()[0] is this case's error and no class of an
        // earlier case remains. It is destroyed at the end of the round, before the next one is
        // built.
        Host host;
        // The fault has to be in the environment during this call. It is removed before the first
        // ASSERT, which would leave the test at once and let the fault reach later tests.
        const int ext = host.load(kExtension);
        ::unsetenv("CVN123_TEST_FAULT");
        ASSERT_NE(ext, 0) << c.fault;
        EXPECT_EQ(host.extension(ext)->registration_status, c.status) << c.fault;
        EXPECT_TRUE(host.extension(ext)->classes.empty()) << c.fault;
        ASSERT_FALSE(host.errors().empty()) << c.fault;
        EXPECT_EQ(host.errors()[0], std::string("register_class: ") + c.why);
    }
}

TEST(Loading, ReadsWideNamesInTheWideNameForm) {
    ::setenv("CVN123_TEST_FAULT", "wide", 1);
    Host host;
    // As above, the variable is set only around the load, and is gone before an ASSERT can end the
    // test.
    const int ext = host.load(kExtension);
    ::unsetenv("CVN123_TEST_FAULT");
    ASSERT_NE(ext, 0);
    ASSERT_EQ(host.extension(ext)->classes.size(), 1u);
    const ClassInfo& c = host.extension(ext)->classes[0];
    EXPECT_EQ(c.record_name_form, LSX_NAMES_WIDE);
    EXPECT_EQ(c.name, "Sonda");
    // The accented letters show that wide names are converted to the same text form the narrow
    // ones use, not cut down to ASCII.
    EXPECT_EQ(c.properties[0].name, "Jméno");
    ASSERT_EQ(c.methods.size(), 1u);
    EXPECT_EQ(c.methods[0].name, "Nový");
}

TEST(Loading, ARaiseDuringRegistrationIsTrappedAndAnswered) {
    Host host;
    // The registration's trap is the first trap; the class registration raises.
    host.fail_service(Service::RegisterClass, 1, 4321, true);
    const int ext = host.load(kExtension);
    ASSERT_NE(ext, 0);
    // The raised code comes back as the registration's status, so the raise did not escape from
    // load.
    EXPECT_EQ(host.extension(ext)->registration_status, 4321);
    // The trap set for the registration is taken off again even though a raise ended it.
    EXPECT_EQ(host.trap_depth(), 0);
}

}  // namespace
}  // namespace cvn::lotus::test
