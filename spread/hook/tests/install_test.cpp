// Installing hooks through cvnaddin on the real layer over the test
// adapter: every refusal leaves nothing behind, the [ADDINS] list gets the
// exact value in the first free key, and a listed hook comes back at the
// next start.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cvn/addin/addin_fixture.hpp"

namespace cvn::addin::test {
namespace {

using InstallTest = AddinTest;

// Each refusal: its code, no key, no block, no library left loaded, no hook
// chained or announced.
TEST_F(InstallTest, RefusalsLeaveNothingBehind) {
    // Writable by a group with other members than its owner (the system's
    // unprivileged group): the owner's own group writing would be allowed.
    const std::string writable = hook_copy("writable/hook.so");
    ::chmod(writable.c_str(), 0775);
    (void)::chown(writable.c_str(), static_cast<uid_t>(-1), 65534);
    const std::string comma_path = hook_copy("a,b/hook.so");
    // A good file in a folder anyone may write: another user could put
    // their own library in its place.
    const std::string in_open_folder = hook_copy("open/hook.so");
    ::chmod((dir_.path() + "/open").c_str(), 0777);
    std::string long_folder = dir_.path() + "/";
    long_folder += std::string(128 - long_folder.size() - std::strlen("/hook.so"), 'p');
    const std::string long_path = hook_copy(long_folder.substr(dir_.path().size() + 1) + "/hook.so");
    ASSERT_EQ(long_path.size(), 128u);
    struct Row {
        const char* label;
        std::function<void(Fields&)> change;
        std::int32_t code;
    };
    const std::vector<Row> rows = {
        {"no name", [](Fields& f) { f.name.reset(); }, SLX_NO_NAME},
        {"empty name", [](Fields& f) { f.name = ""; }, SLX_NO_NAME},
        {"128-byte name", [](Fields& f) { f.name = std::string(128, 'n'); }, SLX_NO_NAME},
        {"comma in name", [](Fields& f) { f.name = "Re,corder"; }, SLX_NO_NAME},
        {"name of blanks only", [](Fields& f) { f.name = " \t "; }, SLX_NO_NAME},
        {"no menu", [](Fields& f) { f.menu.reset(); }, SLX_NO_MENU},
        {"comma in menu", [](Fields& f) { f.menu = "&Re,cord"; }, SLX_NO_MENU},
        {"128-byte menu", [](Fields& f) { f.menu = std::string(128, 'm'); }, SLX_NO_MENU},
        {"no library", [](Fields& f) { f.library.reset(); }, SLX_LIBRARY_FAILED},
        {"empty library", [](Fields& f) { f.library = ""; }, SLX_LIBRARY_FAILED},
        {"relative library", [](Fields& f) { f.library = "libcvnsheet_testhook.so"; }, SLX_LIBRARY_FAILED},
        {"group-writable library", [&](Fields& f) { f.library = writable; }, SLX_LIBRARY_FAILED},
        {"library in a folder anyone may write", [&](Fields& f) { f.library = in_open_folder; },
         SLX_LIBRARY_FAILED},
        {"missing library", [&](Fields& f) { f.library = dir_.file("none.so"); }, SLX_LIBRARY_FAILED},
        {"comma in path", [&](Fields& f) { f.library = comma_path; }, SLX_LIBRARY_FAILED},
        {"128-byte path", [&](Fields& f) { f.library = long_path; }, SLX_LIBRARY_FAILED},
        {"no custom function", [](Fields& f) { f.custom.reset(); }, SLX_NO_CUSTOM},
        {"custom not exported", [](Fields& f) { f.custom = "NoSuchFunction"; }, SLX_NO_CUSTOM},
        {"library exporting none", [&](Fields& f) { f.library = bare_; }, SLX_NO_CUSTOM},
        {"comma in custom", [](Fields& f) { f.custom = "Hook,Command"; }, SLX_NO_CUSTOM},
        // The start-up name is looked at before the termination's.
        {"no start-up, no termination",
         [](Fields& f) {
             f.startup.reset();
             f.termination.reset();
         },
         SLX_NO_STARTUP},
        {"start-up not exported", [](Fields& f) { f.startup = "NoSuchFunction"; }, SLX_NO_STARTUP},
        {"64-byte start-up", [](Fields& f) { f.startup = std::string(64, 's'); }, SLX_NO_STARTUP},
        {"no termination", [](Fields& f) { f.termination.reset(); }, SLX_NO_TERMINATION},
        {"termination not exported", [](Fields& f) { f.termination = "NoSuchFunction"; }, SLX_NO_TERMINATION},
        {"empty termination", [](Fields& f) { f.termination = ""; }, SLX_NO_TERMINATION},
    };
    const std::uint16_t n = start(adapter_);
    set_addin(4, "Kept,&Kept," + hook_ + ",HookCommand,HookStartup,HookTerminate,'','',0");
    const std::string before = profile_bytes();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Fields f;
        row.change(f);
        adapter_.calls.clear();
        const long blocks = testing::live_blocks();
        EXPECT_EQ(f.install(), row.code);
        EXPECT_EQ(testing::live_blocks(), blocks);
        EXPECT_EQ(profile_bytes(), before);
        EXPECT_FALSE(loaded(hook_));
        EXPECT_FALSE(loaded(bare_));
        if (f.library && !f.library->empty() && f.library->front() == '/') {
            EXPECT_FALSE(loaded(*f.library));
        }
        EXPECT_TRUE(adapter_.calls_of("installAddinFunction").empty());
        EXPECT_EQ(val(testing::instance(n)->first_hook), nullptr);
    }
    EXPECT_TRUE(hook_log().empty());  // no start-up ever ran
}

// A NULL record, and each of the three blocks failing in turn: -8 with
// nothing opened or kept.
TEST_F(InstallTest, AllocationFailuresOpenNothing) {
    const std::uint16_t n = start(adapter_);
    EXPECT_EQ(SLXInstall(nullptr), SLX_NO_NAME);
    const std::string before = profile_bytes();
    for (long k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const long blocks = testing::live_blocks();
        testing::fail_allocation_after(k);
        EXPECT_EQ(Fields{}.install(), SLX_NO_MEMORY);
        testing::fail_allocation_after(0);
        EXPECT_EQ(testing::live_blocks(), blocks);
        EXPECT_FALSE(loaded(hook_));
        EXPECT_EQ(profile_bytes(), before);
        EXPECT_EQ(val(testing::instance(n)->first_hook), nullptr);
    }
}

// The listed value, byte for byte, and the hook record it came with.
TEST_F(InstallTest, ListedValueAndRecord) {
    const std::uint16_t n = start(adapter_);
    Fields f;
    f.status_help = "";
    f.context_help.reset();
    f.target = 7;
    ASSERT_EQ(f.install(), 0);
    const std::string value = "Recorder,&Record," + hook_ + ",HookCommand,HookStartup,HookTerminate,'','',7";
    EXPECT_NE(profile_bytes().find("[ADDINS]\r\nADDIN1=" + value + "\r\n"), std::string::npos)
        << profile_bytes();
    CslHookRecord* h = hook_named("Recorder");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(val(testing::instance(n)->first_hook), h);
    EXPECT_STREQ(h->name, "Recorder");
    EXPECT_STREQ(h->menu_text, "&Record");
    EXPECT_EQ(std::string(h->library_path), hook_);
    EXPECT_STREQ(h->custom_function, "HookCommand");
    EXPECT_STREQ(h->startup_function, "HookStartup");
    EXPECT_STREQ(h->termination_function, "HookTerminate");
    EXPECT_STREQ(h->status_help, "");
    EXPECT_STREQ(h->context_help, "");
    EXPECT_EQ(val(h->target), 7);
    EXPECT_EQ(val(h->installed), 1);
    EXPECT_EQ(val(h->menu_position), 1);
    EXPECT_TRUE(loaded(hook_));  // held by the host from now until removal
    EXPECT_EQ(adapter_.installed_flags_seen, std::vector<std::int32_t>{1});
    EXPECT_EQ(hook_log(), std::vector<std::string>{"startup " + std::to_string(n) + " Recorder 0"});

    // Help texts: a comma is listed as a blank and kept in the record; a
    // long one is cut at a character boundary (two-byte characters).
    Fields g;
    g.name = "Helper";
    g.status_help = "one, two";
    std::string wide;
    for (int i = 0; i < 64; ++i) wide += "\xC3\xA9";
    g.context_help = wide;
    ASSERT_EQ(g.install(), 0);
    const std::string cut = wide.substr(0, 126);
    EXPECT_EQ(addin(2),
              "Helper,&Record," + hook_ + ",HookCommand,HookStartup,HookTerminate,one  two," + cut + ",0");
    h = hook_named("Helper");
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->status_help, "one, two");
    EXPECT_EQ(std::string(h->context_help), cut);

    // Without the persist flag a comma is no harm: nothing is listed.
    Fields c;
    c.name = "Un,listed";
    c.persist = 0;
    EXPECT_EQ(c.install(), 0);
    EXPECT_NE(hook_named("Un,listed"), nullptr);
    EXPECT_FALSE(addin(3).has_value());
}

// The first free key: missing or empty; nine taken refuse the hook.
TEST_F(InstallTest, FirstFreeKeyAndFullList) {
    const std::uint16_t n = start(adapter_);
    set_addin(1, "One");
    set_addin(2, "");
    set_addin(3, "Three");
    Fields f;
    ASSERT_EQ(f.install(), 0);
    EXPECT_EQ(addin(2)->substr(0, 9), "Recorder,");
    EXPECT_EQ(addin(3), "Three");

    for (int k = 4; k <= 9; ++k) set_addin(k, "Taken" + std::to_string(k));
    EXPECT_EQ(SLXRemove(n, hook_named("Recorder")), 0);
    set_addin(2, "Two");
    const std::string before = profile_bytes();
    adapter_.calls.clear();
    const long blocks = testing::live_blocks();
    EXPECT_EQ(f.install(), SLX_LIST_FULL);
    EXPECT_EQ(profile_bytes(), before);
    EXPECT_EQ(testing::live_blocks(), blocks);
    EXPECT_FALSE(loaded(hook_));
    EXPECT_TRUE(adapter_.calls_of("installAddinFunction").empty());
    EXPECT_EQ(val(testing::instance(n)->first_hook), nullptr);
}

// A hook the host refuses is not listed: the file is as before, byte for
// byte, whether the free key was missing or empty; without the persist
// flag the file is never touched.
TEST_F(InstallTest, RefusedHookIsNotListed) {
    start(adapter_);
    Fields f;
    f.startup = "HookFailingStartup";
    for (const char* prior :
         {"[Other]\r\nx=1\r\n[ADDINS]\r\nADDIN1=One\r\nADDIN3=Three\r\n\r\n[Last]\r\ny=2\r\n",
          "[ADDINS]\r\nADDIN1=One\r\nADDIN2=\r\nADDIN3=Three\r\n"}) {
        SCOPED_TRACE(prior);
        ASSERT_TRUE(cvn::util::replace_file(profile_file(), prior));
        adapter_.calls.clear();
        EXPECT_EQ(f.install(), 7);
        EXPECT_EQ(profile_bytes(), prior);
        EXPECT_EQ(adapter_.calls_of("installAddinFunction").size(), 2u);  // announced, withdrawn
        EXPECT_FALSE(loaded(hook_));
    }
    struct stat before {};
    ASSERT_EQ(::stat(profile_file().c_str(), &before), 0);
    Fields quiet;
    quiet.persist = 0;
    ASSERT_EQ(quiet.install(), 0);
    struct stat after {};
    ASSERT_EQ(::stat(profile_file().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // every update renames a new file into place
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// A 127-byte name and library path installed with the persist flag come
// back unchanged at the next start; an empty status-bar help and an absent
// context help come back empty.
TEST_F(InstallTest, ListedHookComesBackAtTheNextStart) {
    std::string folder = dir_.path() + "/";
    folder += std::string(127 - folder.size() - std::strlen("/hook.so"), 'q');
    const std::string path = hook_copy(folder.substr(dir_.path().size() + 1) + "/hook.so");
    ASSERT_EQ(path.size(), 127u);
    const std::string name(127, 'N');
    Fields f;
    f.name = name;
    f.library = path;
    f.menu = std::string(127, 'M');
    f.custom = "HookCommand";
    f.status_help = "";
    f.context_help.reset();
    const std::uint16_t first = start(adapter_);
    ASSERT_EQ(f.install(), 0);
    EXPECT_EQ(cslTerminate(first), 0);
    forget(first);
    EXPECT_FALSE(loaded(path));

    const std::uint16_t second = start(adapter_);
    const CslHookRecord* h = val(testing::instance(second)->first_hook);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(h->name), name);
    EXPECT_EQ(std::string(h->library_path), path);
    EXPECT_EQ(std::string(h->menu_text), *f.menu);
    EXPECT_STREQ(h->custom_function, "HookCommand");
    EXPECT_STREQ(h->status_help, "");
    EXPECT_STREQ(h->context_help, "");
    EXPECT_TRUE(loaded(path));
}

// A hook library that needs a helper library beside it (RUNPATH $ORIGIN),
// installed from a folder of its own and from one reached through a link:
// SLXInstall takes it and its start-up runs with the helper found, and the
// hook host starts it again from the list at the next start.
TEST_F(InstallTest, HookWhoseLibraryNeedsAHelperBesideItInstallsAndComesBack) {
    const std::string library =
        cvn::test::install_library(dir_.file("addins"), CVN_ORIGIN_HOOK, {CVN_ORIGIN_HELPER});
    std::filesystem::create_directory_symlink(dir_.file("addins"), dir_.file("linked"));
    const std::string real = std::filesystem::canonical(library).string();
    const std::string started = "origin-startup 7 " + real;
    const std::string through_link =
        dir_.file("linked/" + std::filesystem::path(library).filename().string());
    for (const std::string& path : {library, through_link}) {
        SCOPED_TRACE(path);
        std::filesystem::remove(dir_.file("hooks.log"));
        Fields f;
        f.name = "Origin";
        f.library = path;
        const std::uint16_t first = start(adapter_);
        ASSERT_EQ(f.install(), 0);
        EXPECT_EQ(hook_log().front(), started);
        EXPECT_EQ(cslTerminate(first), 0);
        forget(first);

        const std::uint16_t second = start(adapter_);
        const CslHookRecord* h = hook_named("Origin");
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(std::string(h->library_path), path);
        EXPECT_EQ(hook_log(), (std::vector<std::string>{started, "origin-terminate 7 " + real, started}));
        EXPECT_EQ(cslTerminate(second), 0);
        forget(second);
        (void)cvn::w32::delete_profile_section(kProfile, "ADDINS");
    }
}

// A name with blanks inside or behind it, and helps of their own, come back
// as installed; a listed name is taken without blanks in front (the list
// could not keep them), an unlisted one as given.
TEST_F(InstallTest, ListedTextsComeBackAsInstalled) {
    Fields f;
    f.name = "Sales report ";
    f.status_help = "Sales figures";
    const std::uint16_t first = start(adapter_);
    ASSERT_EQ(f.install(), 0);
    Fields blanks;
    blanks.name = " \tTrimmed";
    ASSERT_EQ(blanks.install(), 0);
    EXPECT_EQ(addin(2).value_or("").substr(0, 8), "Trimmed,");
    EXPECT_NE(hook_named("Trimmed"), nullptr);
    Fields unlisted;
    unlisted.name = "  Unlisted";
    unlisted.persist = 0;
    EXPECT_EQ(unlisted.install(), 0);
    EXPECT_NE(hook_named("  Unlisted"), nullptr);
    EXPECT_EQ(cslTerminate(first), 0);
    forget(first);

    const std::uint16_t second = start(adapter_);
    const CslHookRecord* h = val(testing::instance(second)->first_hook);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->name, "Sales report ");
    EXPECT_STREQ(h->status_help, "Sales figures");
    ASSERT_NE(val(h->next), nullptr);
    EXPECT_STREQ(val(h->next)->name, "Trimmed");
    EXPECT_EQ(val(h->next)->next, nullptr) << "the unlisted hook is gone";
}

}  // namespace
}  // namespace cvn::addin::test
