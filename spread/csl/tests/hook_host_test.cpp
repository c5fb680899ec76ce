// The add-in hook host with the test hook libraries: the [ADDINS] loader
// at an interactive start, installation and its failures (each withdrawn,
// unloaded and leaving the lock free), libraries the host refuses, the
// library kept loaded until removal, and the sheet services for add-ins.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cvn/test/support.hpp"
#include "cvn/w32/profile.hpp"
#include "cvn/sheet/layer_fixture.hpp"

namespace cvn::sheet::test {
namespace {

namespace fs = std::filesystem;

bool loaded(const std::string& path) {
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return false;
    ::dlclose(h);
    return true;
}

class HookHostTest : public LayerTest {
protected:
    void SetUp() override {
        log_env_ = std::make_unique<cvn::test::ScopedEnv>("CVNSHEET_HOOK_LOG", dir_.file("hooks.log"));
    }
    void TearDown() override {
        LayerTest::TearDown();
        (void)cvn::w32::delete_profile_section(testing::profile_path(), "ADDINS");
        log_env_.reset();
    }
    std::vector<std::string> hook_log() const {
        std::vector<std::string> out;
        std::string text = fs::exists(dir_.file("hooks.log")) ? dir_.read("hooks.log") : std::string();
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            out.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return out;
    }
    static void addin(int n, const std::string& value) {
        ASSERT_TRUE(cvn::w32::write_profile_string(testing::profile_path(), "ADDINS",
                                                   "ADDIN" + std::to_string(n), value));
    }
    // A hook record from CSLAlloc, as the add-in manager hands one over.
    static CslHookRecord* record(const char* name, const std::string& library, const char* startup,
                                 const char* terminate = "HookTerminate") {
        void* block = nullptr;
        EXPECT_EQ(CSLAlloc(static_cast<std::int32_t>(sizeof(CslHookRecord)), &block), 0);
        auto* h = static_cast<CslHookRecord*>(block);
        std::strcpy(h->name, name);
        std::strcpy(h->menu_text, "&Hook");
        std::strncpy(h->library_path, library.c_str(), sizeof h->library_path - 1);
        std::strcpy(h->startup_function, startup);
        std::strcpy(h->termination_function, terminate);
        h->installed = 1;
        return h;
    }
    static std::vector<std::string> installs(const TestAdapter& a) {
        std::vector<std::string> out;
        for (const Call& c : a.calls_of("installAddinFunction")) out.push_back(c.args);
        return out;
    }
    // The lock is free again: a call that takes it comes back.
    static void lock_is_free() {
        CslHookRecord* untouched = reinterpret_cast<CslHookRecord*>(0x1);
        std::int32_t number = -1;
        EXPECT_EQ(cslGetHookHandlesFromName("no such add-in", &number, &untouched), -13);
        EXPECT_EQ(untouched, reinterpret_cast<CslHookRecord*>(0x1));
    }

    const std::string hook_ = CVNSHEET_TESTHOOK;
    const std::string bare_ = CVNSHEET_TESTHOOK_BARE;
    cvn::test::TempDir dir_;
    std::unique_ptr<cvn::test::ScopedEnv> log_env_;
};

// ADDIN1 empty is skipped, ADDIN2 (runs of commas as one separator) is
// installed with its fields, ADDIN3 with only a name and a menu text fails
// with message 17, ADDIN10 is never read; the hook is kept until
// cslTerminate ends it (termination flag 0, withdrawn) and its library
// stays loaded until then.
TEST_F(HookHostTest, ProfileHooksLoadAtStartAndEndWithTheInstance) {
    addin(1, "");
    addin(2, "Recorder,,&Record,," + hook_ + ",RecordFn,HookStartup,HookTerminate,Status text,Help text,1");
    addin(3, "NameOnly,Menu only");
    addin(10, "Tenth,&Tenth," + hook_ + ",F,HookStartup,HookTerminate,,,1");
    TestAdapter a;
    const std::uint16_t n = start(a);
    CslInstance* inst = testing::instance(n);
    ASSERT_NE(inst, nullptr);
    CslHookRecord* h = val(inst->first_hook);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(val(h->next), nullptr);
    EXPECT_STREQ(h->name, "Recorder");
    EXPECT_STREQ(h->menu_text, "&Record");
    EXPECT_EQ(std::string(h->library_path), hook_);
    EXPECT_STREQ(h->custom_function, "RecordFn");
    EXPECT_STREQ(h->startup_function, "HookStartup");
    EXPECT_STREQ(h->termination_function, "HookTerminate");
    EXPECT_STREQ(h->status_help, "Status text");
    EXPECT_STREQ(h->context_help, "Help text");
    EXPECT_EQ(val(h->target), 0);  // the ninth field is not read
    EXPECT_EQ(val(h->installed), 1);
    EXPECT_NE(val(h->library), nullptr);
    EXPECT_TRUE(loaded(hook_));
    EXPECT_EQ(installs(a), std::vector<std::string>{"Recorder 0"});
    EXPECT_EQ(hook_log(), std::vector<std::string>{"startup " + std::to_string(n) + " Recorder 0"});
    ASSERT_EQ(a.messages.size(), 1u);
    EXPECT_EQ(a.messages[0].text, "Nelze zavést přídavný modul \"NameOnly\".");
    EXPECT_EQ(a.messages[0].level, 4);

    a.calls.clear();
    EXPECT_EQ(cslTerminate(n), 0);
    forget(n);
    EXPECT_EQ(installs(a), std::vector<std::string>{"Recorder 1"});
    EXPECT_EQ(hook_log().back(), "terminate " + std::to_string(n) + " Recorder 1");  // started state kept
    EXPECT_FALSE(loaded(hook_));
}

// An empty help is listed as "''"; the loader reads it back empty.
TEST_F(HookHostTest, ListedEmptyHelpsLoadEmpty) {
    addin(1, "Recorder,&Record," + hook_ + ",RecordFn,HookStartup,HookTerminate,'','',0");
    TestAdapter a;
    const std::uint16_t n = start(a);
    const CslHookRecord* h = val(testing::instance(n)->first_hook);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->status_help, "");
    EXPECT_STREQ(h->context_help, "");
    EXPECT_EQ(cslTerminate(n), 0);
    forget(n);
}

// The loader keeps a field's full length (127 bytes for texts, 63 for
// function names) and cuts what is longer there.
TEST_F(HookHostTest, ProfileFieldsKeepTheirFullLength) {
    const std::string name(130, 'n'), menu(127, 'm'), status(140, 's');
    const std::string custom(63, 'c'), terminate(70, 't');
    addin(1, name + "," + menu + "," + hook_ + "," + custom + ",HookStartup," + terminate + "," + status +
                 ",H,0");
    TestAdapter a;
    const std::uint16_t n = start(a);
    const CslHookRecord* h = val(testing::instance(n)->first_hook);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(h->name), name.substr(0, 127));
    EXPECT_EQ(std::string(h->menu_text), menu);
    EXPECT_EQ(std::string(h->custom_function), custom);
    EXPECT_EQ(std::string(h->termination_function), terminate.substr(0, 63));
    EXPECT_EQ(std::string(h->status_help), status.substr(0, 127));
    EXPECT_STREQ(h->context_help, "H");
    EXPECT_EQ(cslTerminate(n), 0);  // while its adapter is there
    forget(n);
}

// Installation failures: nothing chained, the library released, a hook
// announced before its start-up failed withdrawn again, and the lock free.
TEST_F(HookHostTest, FailedInstallationsLeaveNothingBehind) {
    const std::string copies = dir_.path() + "/libs";
    fs::create_directories(copies);
    const std::string writable = copies + "/writable.so";
    const std::string foreign = copies + "/foreign.so";
    fs::copy_file(hook_, writable);
    fs::copy_file(hook_, foreign);
    ::chmod(writable.c_str(), 0777);
    const bool can_chown = ::geteuid() == 0 && ::chown(foreign.c_str(), 4242, 4242) == 0;
    struct Row {
        const char* name;
        std::string library;
        const char* startup;
        std::int32_t status;
        std::vector<std::string> announced;
        std::vector<std::int32_t> installed_flags;  // as the adapter saw them
    };
    const std::vector<Row> rows = {
        {"no start-up", bare_, "HookStartup", -4, {}, {}},
        {"start-up fails", hook_, "HookFailingStartup", 7, {"Hook 0", "Hook 1"}, {1, 0}},
        {"relative path", "libcvnsheet_testhook.so", "HookStartup", -1, {}, {}},
        {"writable by others", writable, "HookStartup", -1, {}, {}},
        {"foreign owner", foreign, "HookStartup", -1, {}, {}},
        {"no library", "", "HookStartup", -1, {}, {}},
        {"missing file", copies + "/none.so", "HookStartup", -1, {}, {}},
    };
    TestAdapter a;
    const std::uint16_t n = start(a);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.library == foreign && !can_chown) continue;
        a.calls.clear();
        a.installed_flags_seen.clear();
        CslHookRecord* h = record("Hook", row.library, row.startup);
        EXPECT_EQ(cslAddCustomFunction(h, 8), row.status);
        EXPECT_EQ(installs(a), row.announced);
        EXPECT_EQ(a.installed_flags_seen, row.installed_flags);
        EXPECT_EQ(val(testing::instance(n)->first_hook), nullptr);
        EXPECT_EQ(val(h->library), nullptr);
        EXPECT_FALSE(loaded(row.library.empty() ? hook_ : row.library));
        EXPECT_FALSE(loaded(bare_));
        lock_is_free();
        CSLFree(h);
    }
    // The adapter refusing the hook: its error, the start-up never called.
    a.answers["installAddinFunction"] = 12;
    CslHookRecord* h = record("Hook", hook_, "HookStartup");
    EXPECT_EQ(cslAddCustomFunction(h, 8), 12);
    EXPECT_FALSE(loaded(hook_));
    lock_is_free();
    CSLFree(h);
    EXPECT_EQ(hook_log(), std::vector<std::string>{"failing-startup " + std::to_string(n) + " Hook 0"});
}

// Listed hooks at a start: one whose library finds its helper beside it
// starts; message 17 of one whose library is refused keeps its text and
// has the loader's words (the missing helper's name, or the trust rule's)
// on a line after it; a missing or failing start-up is message 17 alone.
TEST_F(HookHostTest, RefusedListedLibraryIsReportedWithTheLoadersWords) {
    const std::string origin =
        cvn::test::install_library(dir_.file("addins"), CVN_ORIGIN_HOOK, {CVN_ORIGIN_HELPER});
    const std::string alone = cvn::test::install_library(dir_.file("alone"), CVN_ORIGIN_HOOK);
    const std::string helper = fs::path(CVN_ORIGIN_HELPER).filename().string();
    const std::string in_open_folder = cvn::test::install_library(dir_.file("open"), hook_);
    ::chmod(dir_.file("open").c_str(), 0777);
    struct Row {
        const char* name;
        std::string library;
        const char* startup;
        bool starts;
        std::string words;  // after message 17's text; "" for none
    };
    // The one without its helper comes first: once the helper is loaded,
    // the loader would take that copy.
    const std::vector<Row> rows = {
        {"Alone", alone, "HookStartup", false, helper},
        {"Origin", origin, "HookStartup", true, ""},
        {"Open", in_open_folder, "HookStartup", false,
         in_open_folder + ": refused by the library trust rule: folder [" + dir_.file("open") + "]"},
        {"Bare", bare_, "HookStartup", false, ""},
        {"Failing", hook_, "HookFailingStartup", false, ""},
    };
    int key = 1;
    for (const Row& row : rows)
        addin(key++, std::string(row.name) + ",&" + row.name + "," + row.library + ",HookCommand," +
                         row.startup + ",HookTerminate,'','',0");
    // What the start showed and started, the instance ended before the
    // checks so that a failing one leaves no instance on a gone adapter.
    TestAdapter a;
    const std::uint16_t n = start(a);
    std::vector<bool> started;
    for (const Row& row : rows) {
        CslHookRecord* h = nullptr;
        std::int32_t number = 0;
        started.push_back(cslGetHookHandlesFromName(row.name, &number, &h) == 0);
    }
    const auto messages = a.messages;
    EXPECT_EQ(cslTerminate(n), 0);
    forget(n);

    std::size_t shown = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(started[i], row.starts);
        if (row.starts) continue;
        ASSERT_LT(shown, messages.size());
        EXPECT_EQ(messages[shown].level, 4);
        const std::string& text = messages[shown++].text;
        const std::string own = "Nelze zavést přídavný modul \"" + std::string(row.name) + "\".";
        if (row.words.empty()) {
            EXPECT_EQ(text, own);
            continue;
        }
        ASSERT_EQ(text.substr(0, own.size() + 1), own + "\n") << text;
        // The trust rule's words as they stand, naming the folder in the
        // way; the loader's name the file it could not find.
        if (row.library == in_open_folder)
            EXPECT_EQ(text.substr(own.size() + 1, row.words.size()), row.words);
        else
            EXPECT_NE(text.find(row.words, own.size() + 1), std::string::npos) << text;
    }
    EXPECT_EQ(shown, messages.size());
}

// With two instances, the [ADDINS] hooks an instance loads (cslAddCustomFuncs)
// go to that instance, its number passed to their start-up; a lookup by
// name finds a hook in whichever instance holds it, with that instance's
// number.
TEST_F(HookHostTest, HooksBelongToTheInstanceThatLoadsThem) {
    TestAdapter first;
    const std::uint16_t n1 = start(first);
    TestAdapter second;
    const std::uint16_t n2 = start(second);
    CslInstance* inst1 = testing::instance(n1);
    CslInstance* inst2 = testing::instance(n2);
    ASSERT_NE(inst1, nullptr);
    ASSERT_NE(inst2, nullptr);

    addin(1, "Older,&Older," + hook_ + ",OlderFn,HookStartup,HookTerminate,,,1");
    EXPECT_EQ(cslAddCustomFuncs(n1, "Sheet1"), CSL_NOT_CONNECTED);
    ASSERT_NE(val(inst1->first_hook), nullptr);
    EXPECT_STREQ(inst1->first_hook->name, "Older");
    EXPECT_EQ(val(inst2->first_hook), nullptr);

    addin(1, "Newer,&Newer," + hook_ + ",NewerFn,HookStartup,HookTerminate,,,1");
    EXPECT_EQ(cslAddCustomFuncs(n2, "Sheet1"), CSL_NOT_CONNECTED);
    ASSERT_NE(val(inst2->first_hook), nullptr);
    EXPECT_STREQ(inst2->first_hook->name, "Newer");
    EXPECT_EQ(val(inst1->first_hook->next), nullptr);
    EXPECT_EQ(hook_log(), (std::vector<std::string>{"startup " + std::to_string(n1) + " Older 0",
                                                    "startup " + std::to_string(n2) + " Newer 0"}));

    struct Row {
        const char* name;
        std::uint16_t number;
        CslHookRecord* hook;
    };
    const Row rows[] = {{"Older", n1, val(inst1->first_hook)}, {"Newer", n2, val(inst2->first_hook)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::int32_t number = 0;
        CslHookRecord* found = nullptr;
        EXPECT_EQ(cslGetHookHandlesFromName(row.name, &number, &found), 0);
        EXPECT_EQ(number, row.number);
        EXPECT_EQ(found, row.hook);
        // The handle works with the number the lookup gave.
        CslHookRecord* info = nullptr;
        EXPECT_EQ(cslHookInfoFromHookHandles(static_cast<std::uint16_t>(number), found, &info), 0);
    }
    // Ended while their adapters live (removing a hook calls the adapter).
    for (std::uint16_t n : {n2, n1}) {
        EXPECT_EQ(cslTerminate(n), 0);
        forget(n);
    }
}

// A hook installed for an Excel host stays loaded until its removal; it is
// found by name, run through the adapter's menu, and removed (the adapter's
// answer to the withdrawal is the result; with the host gone the
// termination's result).
TEST_F(HookHostTest, InstalledHookIsFoundRunAndRemoved) {
    TestAdapter a;
    const std::uint16_t n = start(a);
    CslHookRecord* first = record("First", hook_, "HookStartup");
    CslHookRecord* second = record("Second", hook_, "HookStartup");
    ASSERT_EQ(cslAddCustomFunction(first, 8), 0);
    ASSERT_EQ(cslAddCustomFunction(second, 8), 0);
    EXPECT_TRUE(loaded(hook_));
    second->menu_position = 5;

    std::int32_t number = 0;
    CslHookRecord* found = nullptr;
    EXPECT_EQ(cslGetHookHandlesFromName("Second", &number, &found), 0);
    EXPECT_EQ(number, n);
    EXPECT_EQ(found, second);
    found = nullptr;
    EXPECT_EQ(cslGetHookHandlesFromName("second", &number, &found), -13);  // case counts
    EXPECT_EQ(found, nullptr);
    CslHookRecord* info = nullptr;
    EXPECT_EQ(cslHookInfoFromHookHandles(n, second, &info), 0);
    EXPECT_EQ(info, second);
    EXPECT_EQ(cslHookInfoFromHookHandles(999, second, &info), CSL_UNKNOWN_INSTANCE);
    a.answers["runAddinCommand"] = 21;
    EXPECT_EQ(cslCallAddin(n, second), 21);
    EXPECT_EQ(a.calls_of("runAddinCommand").back().args, "5");
    EXPECT_EQ(cslCallAddin(999, second), CSL_UNKNOWN_INSTANCE);

    a.calls.clear();
    EXPECT_EQ(cslRemoveCustomFunction(999, first, 0, 8), CSL_UNKNOWN_INSTANCE);
    EXPECT_EQ(cslRemoveCustomFunction(n, first, 0, 8), 0);
    EXPECT_EQ(installs(a), std::vector<std::string>{"First 1"});
    EXPECT_EQ(val(testing::instance(n)->first_hook), second);
    EXPECT_TRUE(loaded(hook_));  // the second hook still holds it
    // The first handle is stale now: refused without being read (ASan
    // would report a read of the freed record).
    info = reinterpret_cast<CslHookRecord*>(0x1);
    EXPECT_EQ(cslHookInfoFromHookHandles(n, first, &info), -13);
    EXPECT_EQ(info, reinterpret_cast<CslHookRecord*>(0x1));
    EXPECT_EQ(cslCallAddin(n, first), -13);
    EXPECT_EQ(cslRemoveCustomFunction(n, first, 0, 8), -13);
    EXPECT_EQ(cslHookInfoFromHookHandles(n, nullptr, &info), -13);
    EXPECT_EQ(installs(a), std::vector<std::string>{"First 1"});
    EXPECT_EQ(cslRemoveCustomFunction(n, second, 1, 8), 3);
    EXPECT_EQ(installs(a), std::vector<std::string>{"First 1"});  // the host is gone: not told
    EXPECT_EQ(val(testing::instance(n)->first_hook), nullptr);
    EXPECT_FALSE(loaded(hook_));
    const std::string num = std::to_string(n);
    EXPECT_EQ(hook_log(),
              (std::vector<std::string>{"startup " + num + " First 0", "startup " + num + " Second 0",
                                        "terminate " + num + " First 1", "terminate " + num + " Second 11"}));
}

// A hook without its termination function stays installed when removed
// alone, and goes all the same when its instance ends.
TEST_F(HookHostTest, HookWithoutTerminationStaysUntilItsInstanceEnds) {
    TestAdapter a;
    const std::uint16_t n = start(a);
    CslHookRecord* h = record("Lasting", hook_, "HookStartup", "NoSuchFunction");
    ASSERT_EQ(cslAddCustomFunction(h, 11), 0);
    EXPECT_EQ(cslRemoveCustomFunction(n, h, 0, 11), -4);
    EXPECT_EQ(val(testing::instance(n)->first_hook), h);
    EXPECT_TRUE(loaded(hook_));
    a.calls.clear();
    EXPECT_EQ(cslTerminate(n), 0);
    forget(n);
    EXPECT_EQ(installs(a), std::vector<std::string>{"Lasting 1"});
    EXPECT_FALSE(loaded(hook_));
}

// cslAddCustomFuncs loads the profile's hooks for an unconnected sheet too.
TEST_F(HookHostTest, AddCustomFuncsLoadsTheProfileHooks) {
    TestAdapter a(CSL_MODE_NO_UI);
    const std::uint16_t n = start(a);
    EXPECT_EQ(val(testing::instance(n)->first_hook), nullptr);  // no hooks at a start without UI
    addin(4, "Late,&Late," + hook_ + ",LateFn,HookStartup,HookTerminate");
    EXPECT_EQ(cslAddCustomFuncs(n, "[Book1]Sheet1"), CSL_NOT_CONNECTED);
    CslHookRecord* h = val(testing::instance(n)->first_hook);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->name, "Late");
    EXPECT_EQ(cslAddCustomFuncs(999, "[Book1]Sheet1"), CSL_UNKNOWN_INSTANCE);
    EXPECT_EQ(cslTerminate(n), 0);  // while its adapter is there to withdraw the hook
    forget(n);
    EXPECT_FALSE(loaded(hook_));
}

// The sheet services: each unknown instance answers -3; a sheet created
// under the name of an existing file is refused without asking unless the
// flag says so.
TEST_F(HookHostTest, SheetServicesForAddins) {
    TestAdapter a;
    a.max_rows = 8192;
    a.max_columns = 256;
    a.extension = "wk4";
    const std::uint16_t n = start(a);
    const std::string existing = dir_.file("Report.xls");
    dir_.write("Report.xls", "x");

    EXPECT_EQ(cslCreateSheet(n, existing.c_str(), 0), CSL_BAD_FILE_NAME);
    EXPECT_TRUE(a.calls_of("newSheet").empty());
    EXPECT_EQ(cslCreateSheet(n, existing.c_str(), 1), 0);
    EXPECT_EQ(cslCreateSheet(n, dir_.file("New.xls").c_str(), 0), 0);
    const auto made = a.calls_of("newSheet");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(made[0].args.find("16896"), std::string::npos) << made[0].args;  // 0x4200
    // The name after the placeholder byte the adapter may overwrite.
    EXPECT_EQ(made[1].args, dir_.file("New.xls") + " (null) 16896");

    CslSheetInfo info{};
    EXPECT_EQ(cslGetSSInfo(n, &info), 0);
    EXPECT_EQ(val(info.maxRows), 8192);
    EXPECT_EQ(val(info.maxColumns), 256);
    EXPECT_STREQ(info.fileExtension, "wk4");

    a.active_sheet = "[Book1]Sheet3";
    char name[64] = {};
    EXPECT_EQ(cslGetSheetName(n, name, sizeof name), 0);
    EXPECT_STREQ(name, "[Book1]Sheet3");

    a.sheets["[Book1]Sheet3"].set(0, 0, SheetCell::of_text("gone"));
    EXPECT_EQ(cslClearSheet(n, "[Book1]Sheet3"), 0);
    EXPECT_TRUE(a.sheets["[Book1]Sheet3"].cells.empty());

    CslCellTable t = nullptr;
    ASSERT_EQ(CSLAlloc2Dim(1, 1, &t), 0);
    t[0][0].type = CSL_CELL_NUMBER;
    t[0][0].value.number = 4.5;
    CslRange range{2, 3, 1, 1};
    EXPECT_EQ(cslPutData(n, "[Book1]Sheet3", &range, t), 0);
    ASSERT_NE(a.sheets["[Book1]Sheet3"].at(2, 3), nullptr);
    EXPECT_EQ(a.sheets["[Book1]Sheet3"].at(2, 3)->number, 4.5);
    (void)CSLFreeSSInfo(t, &range, 0);

    EXPECT_EQ(cslCreateSheet(999, "x", 1), CSL_UNKNOWN_INSTANCE);
    EXPECT_EQ(cslGetSSInfo(999, &info), CSL_UNKNOWN_INSTANCE);
    EXPECT_EQ(cslGetSheetName(999, name, sizeof name), CSL_UNKNOWN_INSTANCE);
    EXPECT_EQ(cslClearSheet(999, "x"), CSL_UNKNOWN_INSTANCE);
    EXPECT_EQ(cslPutData(999, "x", &range, nullptr), CSL_UNKNOWN_INSTANCE);
}

}  // namespace
}  // namespace cvn::sheet::test
