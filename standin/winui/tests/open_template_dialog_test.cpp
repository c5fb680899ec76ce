// The Open dialog on a caller's template with its hook: the standard parts
// filled from the starting folder, a double-click entering a folder, the
// hook seeing every message first, and the cases where it is not shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cvn/test/support.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/driver.hpp"
#include "test_window.hpp"

namespace cvn::winui::test {
namespace {

using OpenTemplateDialog = WinuiTest;

Module& browse_module() {
    Module* m = module("OPENTEST.DLL");
    DialogTemplate t;
    t.id = "BROWSE_TEST";
    t.caption = "Browse";
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    t.cx = 200;
    t.cy = 120;
    t.items = {
        {kOpenDirText, "static", "", 0, 6, 6, 150, 8},
        {kOpenDirList, "listbox", "", LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 6, 18, 120, 60},
        {kOpenDriveList, "combobox", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 6, 84, 120, 60},
        {IDOK, "button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 140, 18, 50, 14},
        {IDCANCEL, "button", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 140, 36, 50, 14},
        {kOpenHelp, "button", "Help", BS_PUSHBUTTON | WS_TABSTOP, 140, 54, 50, 14},
    };
    m->add_dialog(t);
    return *m;
}

// An old-style open template that chooses a file, numbered 1536, with a
// description edit of the caller's own (1027).
Module& file_module() {
    Module* m = module("OPENTEST.DLL");
    DialogTemplate t;
    t.id = 1536;
    t.caption = "Open";
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    t.cx = 240;
    t.cy = 140;
    t.items = {
        {kOpenFileName, "edit", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 6, 6, 120, 12},
        {kOpenFileTypes, "combobox", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 6, 22, 120, 60},
        {kOpenDirText, "static", "", 0, 130, 6, 100, 8},
        {kOpenDirList, "listbox", "", LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 130, 18, 100, 60},
        {1027, "edit", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 6, 90, 120, 12},
        {IDOK, "button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 180, 100, 50, 14},
        {IDCANCEL, "button", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 180, 118, 50, 14},
    };
    m->add_dialog(t);
    return *m;
}

// What the hook saw, and whether it swallows OK.
struct HookLog {
    std::vector<std::string> seen;
    const OpenFileBlock* init_block = nullptr;
    bool swallow_ok = false;
};
HookLog* g_hook = nullptr;

std::uintptr_t recording_hook(Hwnd, std::uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_INITDIALOG) {
        g_hook->init_block = reinterpret_cast<const OpenFileBlock*>(lp);
        g_hook->seen.push_back("init");
        return 1;
    }
    if (msg == WM_COMMAND) {
        g_hook->seen.push_back("command " + std::to_string(low_word(wp)) + " " +
                               std::to_string(high_word(wp)));
        return low_word(wp) == IDOK && g_hook->swallow_ok ? 1 : 0;
    }
    return 0;
}

struct Scene {
    cvn::test::TempDir dir;
    OpenFileBlock block;
    HookLog hook;
    Scene() {
        dir.write("beta/x.txt", "x");
        dir.write("alpha/inner/y.txt", "y");
        dir.write("file.txt", "f");
        block.struct_size = 76;
        block.instance = &browse_module();
        block.flags = OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_SHOWHELP;
        block.initial_dir = dir.path().c_str();
        block.hook = recording_hook;
        block.template_name = "BROWSE_TEST";
        g_hook = &hook;
    }
    ~Scene() { g_hook = nullptr; }
};

// The folder as the dump shows it (a backslash is doubled there).
std::string dumped(const std::string& path) {
    std::string out = "C:";
    for (char c : path) out += c == '/' ? std::string("\\\\") : std::string(1, c);
    return out;
}

TEST_F(OpenTemplateDialog, FillsTheStandardPartsAndEntersAFolderOnDoubleClick) {
    Scene s;
    Driver d;
    std::string before, after;
    const std::string leaf = s.dir.path().substr(s.dir.path().find_last_of('/') + 1);
    // Lines: root, each folder of the path, then "alpha", "beta" (no files).
    d.when("BROWSE_TEST")
        .capture(&before)
        .run([&](Hwnd dlg) {
            const auto n = static_cast<int>(send_dlg_item_message(dlg, kOpenDirList, LB_GETCOUNT));
            const int sel = static_cast<int>(send_dlg_item_message(dlg, kOpenDirList, LB_GETCURSEL));
            EXPECT_EQ(n, sel + 3);
            double_click_list_item(get_dlg_item(dlg, kOpenDirList), sel + 1);  // "alpha"
        })
        .capture(&after)
        .press(IDOK);
    EXPECT_TRUE(get_open_file_name(&s.block));
    EXPECT_TRUE(d.errors().empty());
    EXPECT_EQ(s.hook.init_block, &s.block);
    ASSERT_FALSE(s.hook.seen.empty());
    EXPECT_EQ(s.hook.seen.front(), "init");
    EXPECT_NE(before.find("\"C:\\\\\"\n"), std::string::npos) << before;
    EXPECT_NE(before.find("\"" + leaf + "\"\n"), std::string::npos) << before;
    EXPECT_NE(before.find("\"alpha\"\n"), std::string::npos) << before;
    EXPECT_EQ(before.find("file.txt"), std::string::npos) << before;
    EXPECT_NE(before.find("static #1088 \"" + dumped(s.dir.path()) + "\""), std::string::npos) << before;
    EXPECT_NE(before.find("\"c:\""), std::string::npos) << before;
    EXPECT_NE(after.find("static #1088 \"" + dumped(s.dir.path() + "/alpha") + "\""), std::string::npos)
        << after;
    EXPECT_NE(after.find("\"inner\"\n"), std::string::npos) << after;
    // The hook saw the double-click and OK before the dialog acted on them.
    const std::vector<std::string> commands(s.hook.seen.begin() + 1, s.hook.seen.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), "command 1121 2"), commands.end());
    EXPECT_EQ(commands.back(), "command 1 0");
}

TEST_F(OpenTemplateDialog, AHookThatHandlesOkKeepsTheDialogOpen) {
    Scene s;
    s.hook.swallow_ok = true;
    Driver d;
    d.when("BROWSE_TEST").press(IDOK).press(IDOK).press(IDCANCEL);
    EXPECT_FALSE(get_open_file_name(&s.block));
    EXPECT_TRUE(d.unused().empty());
    EXPECT_EQ(std::count(s.hook.seen.begin(), s.hook.seen.end(), "command 1 0"), 2);
}

// A file chosen in an old-style template: the name edit starts with the
// block's file, the types list holds the filter's names with the block's
// index selected; OK writes the path in the current folder and the picked
// type; the caller's own edit is filled by the same script. A cancelled
// dialog keeps the type the user picked.
TEST_F(OpenTemplateDialog, ChoosesAFileWithItsFileType) {
    static const char kFilter[] = "All (*.*)\0*.*\0Text (*.txt)\0*.txt\0Sheets\0*.xls\0";
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        Scene s;
        s.block.instance = &file_module();
        s.block.template_name = reinterpret_cast<const char*>(std::uintptr_t{1536});
        s.block.filter = kFilter;
        s.block.filter_index = 2;
        s.block.title = "Pick a file";
        char file[260] = "start.txt";
        s.block.file = file;
        s.block.max_file = sizeof file;
        std::string dump, description;
        Driver d;
        auto& script = d.when("1536").capture(&dump).pick(kOpenFileTypes, 2).set_text(1027, "the plan");
        script.run([&](Hwnd dlg) { description = get_dlg_item_text(dlg, 1027); });
        if (ok)
            script.set_text(kOpenFileName, "file.txt").press(IDOK);
        else
            script.press(IDCANCEL);
        EXPECT_EQ(get_open_file_name(&s.block), ok);
        EXPECT_TRUE(d.errors().empty());
        EXPECT_NE(dump.find("edit #1152 \"start.txt\""), std::string::npos) << dump;
        EXPECT_NE(dump.find("\"Pick a file\""), std::string::npos) << dump;  // the caption
        EXPECT_NE(dump.find("\"Text (*.txt)\""), std::string::npos) << dump;
        EXPECT_EQ(dump.find("*.xls\""), std::string::npos) << dump;  // names only
        EXPECT_EQ(description, "the plan");
        EXPECT_EQ(s.block.filter_index, 3u);
        if (ok) {
            std::string want = "C:";
            for (char c : s.dir.path()) want += c == '/' ? '\\' : c;
            want += "\\file.txt";
            EXPECT_EQ(std::string(file), want);
            EXPECT_EQ(s.block.file_offset, want.size() - 8);
            EXPECT_EQ(s.block.file_extension, want.size() - 3);
        } else {
            EXPECT_STREQ(file, "start.txt");
        }
    }
}

TEST_F(OpenTemplateDialog, NotShownWithoutItsTemplate) {
    struct Case {
        const char* what;
        void (*spoil)(OpenFileBlock&);
    };
    const Case cases[] = {
        {"no template flag", [](OpenFileBlock& b) { b.flags &= ~OFN_ENABLETEMPLATE; }},
        {"missing template", [](OpenFileBlock& b) { b.template_name = "NO_SUCH"; }},
        {"no module", [](OpenFileBlock& b) { b.instance = nullptr; }},
        {"bad size", [](OpenFileBlock& b) { b.struct_size = 12; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        c.spoil(s.block);
        Driver d;
        EXPECT_FALSE(get_open_file_name(&s.block));
        EXPECT_TRUE(s.hook.seen.empty());
        EXPECT_TRUE(d.log().empty());
    }
    EXPECT_FALSE(get_open_file_name(nullptr));
}

}  // namespace
}  // namespace cvn::winui::test
