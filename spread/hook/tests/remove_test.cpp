// Running and removing an installed hook through cvnaddin: the command runs
// through the adapter's menu, SLXRemove ends the hook once, erases its
// first listed key whatever the layer answered, and refuses stale handles
// and unknown instances without touching anything.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "cvn/addin/addin_fixture.hpp"

namespace cvn::addin::test {
namespace {

using RemoveTest = AddinTest;

TEST_F(RemoveTest, InstalledHookRunsAndIsRemovedOnce) {
    const std::uint16_t n = start(adapter_);
    const std::string other = "Other,&Other," + hook_ + ",HookCommand,HookStartup,HookTerminate,'','',0";
    const std::string same = "Recorder,&Again," + hook_ + ",HookCommand,HookStartup,HookTerminate,'','',0";
    ASSERT_TRUE(cvn::util::replace_file(profile_file(),
                                        "[ADDINS]\r\nADDIN1=" + other + "\r\nADDIN5=" + same + "\r\n"));
    ASSERT_EQ(Fields{}.install(), 0);
    ASSERT_TRUE(addin(2).has_value());
    std::int32_t number = 0;
    CslHookRecord* h = hook_named("Recorder", &number);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(number, n);

    // The menu command: the adapter runs the custom function, which
    // answers 40 plus the flag its start-up set.
    EXPECT_EQ(cslCallAddin(n, h), 41);
    EXPECT_EQ(adapter_.calls_of("runAddinCommand").back().args, "1");

    // An unknown instance: nothing done.
    const std::string before = profile_bytes();
    EXPECT_EQ(SLXRemove(999, h), CSL_UNKNOWN_INSTANCE);
    EXPECT_EQ(profile_bytes(), before);
    EXPECT_EQ(hook_named("Recorder"), h);

    adapter_.calls.clear();
    adapter_.installed_flags_seen.clear();
    EXPECT_EQ(SLXRemove(n, h), 0);
    const std::string num = std::to_string(n);
    EXPECT_EQ(hook_log(), (std::vector<std::string>{"startup " + num + " Recorder 0", "command 1",
                                                    "terminate " + num + " Recorder 1"}));
    EXPECT_EQ(adapter_.calls_of("installAddinFunction").size(), 1u);
    EXPECT_EQ(adapter_.installed_flags_seen, std::vector<std::int32_t>{0});  // a removal
    EXPECT_FALSE(addin(2).has_value());
    EXPECT_EQ(addin(1), other);
    EXPECT_EQ(addin(5), same);  // only the first key of that name goes
    EXPECT_EQ(hook_named("Recorder"), nullptr);
    EXPECT_FALSE(loaded(hook_));

    // The handle is stale now (ASan reports any read of the freed record).
    const std::string after = profile_bytes();
    EXPECT_EQ(SLXRemove(n, h), SLX_UNKNOWN_HANDLE);
    EXPECT_EQ(profile_bytes(), after);
    EXPECT_EQ(hook_log().size(), 3u);
}

// The adapter refusing the withdrawal: its result, the key erased anyway.
TEST_F(RemoveTest, KeyErasedWhateverTheLayerAnswers) {
    const std::uint16_t n = start(adapter_);
    ASSERT_EQ(Fields{}.install(), 0);
    ASSERT_TRUE(addin(1).has_value());
    adapter_.answers["installAddinFunction"] = 12;
    EXPECT_EQ(SLXRemove(n, hook_named("Recorder")), 12);
    EXPECT_FALSE(addin(1).has_value());
    EXPECT_EQ(hook_named("Recorder"), nullptr);
    EXPECT_FALSE(loaded(hook_));
}

// The ordinal table against the export list and the library's symbols.
TEST(AddinOrdinals, TableMatchesTheExportListAndTheLibrary) {
    std::set<std::string> listed;
    for (const auto& f : std::filesystem::directory_iterator(CVNADDIN_EXPORTS)) {
        std::ifstream in(f.path());
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') listed.insert(line);
    }
    void* lib = ::dlopen(CVNADDIN_FILE, RTLD_NOW);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    const std::map<std::uint16_t, std::string> expected = {
        {2, "SLXInstall"},           {3, "SLXRemove"},
        {4, "SLXDataPoint"},         {5, "SLXMemberInfo"},
        {6, "SLXDataFree"},          {7, "SLXGetSheetName"},
        {8, "SLXCreateSheet"},       {9, "SLXClearSheet"},
        {10, "SLXPutData"},          {11, "SLXSQLConnect"},
        {12, "SLXSQLDisconnect"},    {13, "SLXSQLExec"},
        {14, "SLXSQLGetRows"},       {15, "SLXSQLDataReady"},
        {16, "SLXSQLDataFree"},      {17, "SLXCallAddin"},
        {18, "cbAddinManager"},      {19, "AddinManager"},
        {20, "SLXSQLListDsn"},       {21, "SLXSQLGetDsn"},
        {22, "SLXSQLDatabases"},     {23, "SLXSQLTables"},
        {24, "SLXSQLColumns"},       {25, "SLXGetSSInfo"},
        {26, "SLXGetSQLColumnDesc"}, {27, "SLXGetNumSQLColumns"},
    };
    for (std::uint16_t ord = 0; ord <= 40; ++ord) {
        SCOPED_TRACE(ord);
        const CslOrdinalEntry* e = slxOrdinalEntry(ord);
        auto it = expected.find(ord);
        if (it == expected.end()) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(val(e->ordinal), ord);
        EXPECT_EQ(std::string(e->name), it->second);
        EXPECT_EQ(listed.count(e->name), 1u);
        EXPECT_EQ(reinterpret_cast<void*>(e->address), ::dlsym(lib, e->name));
    }
    ::dlclose(lib);
}

}  // namespace
}  // namespace cvn::addin::test
