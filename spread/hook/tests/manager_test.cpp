// The add-in manager, headless under the window system's Driver, over the
// template of cvnsheetui's module: the list of [ADDINS], Add with each
// failure's message and field, Remove with its question, Help and Done.
#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cvn/addin/addin_fixture.hpp"
#include "cvn/file_owner.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/test/small_disk.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "sheetui_app.hpp"

namespace cvn::addin::test {
namespace {

namespace ui = cvn::winui;

constexpr const char* kHelpFile = "C:\\CORVANE\\BIN\\CVNEXCEL.HLP";
const char* const kCaption = "Talvorin Corvane Add-In 管理器";
const int kFieldIds[] = {101, 103, 102, 104, 105, 106, 107, 301};

struct Box {
    void* owner;
    std::string text, caption;
    std::uint32_t style;
};

class ManagerTest : public AddinTest {
protected:
    void SetUp() override {
        AddinTest::SetUp();
        start(adapter_);
        cvn::w32::clear_requests();
        previous_seam_ = testing::set_message_box_seam([this](const testing::BoxRequest& b) {
            boxes_.push_back({b.owner, std::string(b.text), std::string(b.caption), b.style});
            if (answers_.empty()) return ui::IDOK;
            const int a = answers_.front();
            answers_.pop_front();
            return a;
        });
    }
    void TearDown() override {
        (void)testing::set_message_box_seam(previous_seam_);
        AddinTest::TearDown();
    }
    static ui::Module& module() { return cvn::sheetui::CSheetUiApp::get().module(); }
    // The list's lines.
    static std::vector<std::string> lines(ui::Hwnd dlg) {
        std::vector<std::string> out;
        const auto n = ui::send_dlg_item_message(dlg, 1315, ui::LB_GETCOUNT);
        for (ui::LResult i = 0; i < n; ++i) {
            std::string text(static_cast<std::size_t>(ui::send_dlg_item_message(dlg, 1315, ui::LB_GETTEXTLEN,
                                                                                static_cast<ui::WParam>(i))),
                             '\0');
            (void)ui::send_dlg_item_message(dlg, 1315, ui::LB_GETTEXT, static_cast<ui::WParam>(i),
                                            reinterpret_cast<ui::LParam>(text.data()));
            out.push_back(text);
        }
        return out;
    }
    // Runs the manager with the script, which ends with Done.
    std::int32_t run(const std::function<void(ui::DialogScript&)>& script) {
        ui::Driver d;
        ui::DialogScript& s = d.when("ADD_IN_DLG");
        script(s);
        s.press(ui::IDCANCEL);
        const std::int32_t rc = AddinManager(&module(), kHelpFile);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_TRUE(d.errors().empty()) << (d.errors().empty() ? "" : d.errors().front());
        return rc;
    }

    std::vector<Box> boxes_;
    std::deque<int> answers_;
    testing::MessageBoxSeam previous_seam_;
};

// ADDIN2 and ADDIN7: two names in key order; the dialog centred on the
// screen, the focus on the name field; a refresh repeats the list and the
// focus but keeps the place; Help asks for context 50001 of the kept file.
TEST_F(ManagerTest, ListsTheHooksCentredAndGivesHelp) {
    set_addin(2, "Second,&Second,lib,F,S,T,'','',0");
    set_addin(7, "Seventh,&Seventh,lib,F,S,T,'','',0");
    ui::Hwnd seen = nullptr;
    ui::Rect placed{}, after{};
    std::vector<std::string> first, second;
    int focus = 0;
    const std::int32_t rc = run([&](ui::DialogScript& s) {
        s.run([&](ui::Hwnd dlg) {
             seen = dlg;
             first = lines(dlg);
             placed = ui::window_rect(dlg);
             focus = ui::get_dlg_ctrl_id(ui::get_focus());
             set_addin(7, "");
             set_addin(4, "Fourth,&Fourth,lib,F,S,T,'','',0");
             (void)ui::set_focus(ui::get_dlg_item(dlg, 1316));
             (void)ui::send_message(dlg, ui::WM_INITDIALOG, 0, 0);
             second = lines(dlg);
             after = ui::window_rect(dlg);
             EXPECT_EQ(ui::get_dlg_ctrl_id(ui::get_focus()), 101);
         }).press(1319);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(first, (std::vector<std::string>{"Second", "Seventh"}));
    EXPECT_EQ(second, (std::vector<std::string>{"Second", "Fourth"}));
    EXPECT_EQ(focus, 101);
    const int width = placed.right - placed.left, height = placed.bottom - placed.top;
    EXPECT_EQ(placed.left, (ui::kScreen.right - width) / 2);
    EXPECT_EQ(placed.top, (ui::kScreen.bottom - height) / 2);
    EXPECT_EQ(after.left, placed.left);
    EXPECT_EQ(after.top, placed.top);
    const auto help = cvn::w32::help_requests();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].file, kHelpFile);
    EXPECT_EQ(help[0].data, 50001u);
    EXPECT_EQ(help[0].command, cvn::w32::HelpCommand::Context);
    EXPECT_EQ(help[0].window, reinterpret_cast<std::uintptr_t>(seen));
    EXPECT_TRUE(boxes_.empty());

    // Esc ends it too; a module without the template makes no window.
    ui::Driver d;
    d.when("ADD_IN_DLG").key(ui::VK_ESCAPE);
    EXPECT_EQ(AddinManager(&module(), kHelpFile), 0);
    EXPECT_TRUE(d.unused().empty());
    const auto windows = ui::top_level_windows().size();
    EXPECT_EQ(AddinManager(ui::module("cvnaddin-test-empty"), kHelpFile), -14);
    EXPECT_EQ(AddinManager(nullptr, kHelpFile), -14);
    EXPECT_EQ(ui::top_level_windows().size(), windows);
}

// A failed Add names the problem and leads to the field, its text
// selected; the user's entries stay.
// A refused library's message is string 7 with why on a line after it:
// the loader's own words (a plain load of the same file says them too),
// the trust rule's, or those of a path naming nothing; with no library
// typed, string 7 alone.
TEST_F(ManagerTest, FailedAddNamesTheProblemAndTheField) {
    struct Row {
        const char* label;
        std::vector<std::pair<int, std::string>> texts;
        std::optional<std::int32_t> adapter_answer;
        std::string message;
        int field;            // 0: none
        bool begins = false;  // the message begins so and goes on naming what is in the way
    };
    const std::string lib = hook_;
    const std::string alone = cvn::test::install_library(dir_.file("alone"), CVN_ORIGIN_HOOK);
    const std::string in_open_folder = cvn::test::install_library(dir_.file("open"), hook_);
    ::chmod(dir_.file("open").c_str(), 0777);
    std::string loader_words;
    if (void* plain = ::dlopen(alone.c_str(), RTLD_NOW | RTLD_LOCAL); plain != nullptr)
        (void)::dlclose(plain);
    else
        loader_words = ::dlerror();
    ASSERT_NE(loader_words.find(std::filesystem::path(CVN_ORIGIN_HELPER).filename().string()),
              std::string::npos)
        << loader_words;
    auto library = [](const std::string& path) {
        return std::vector<std::pair<int, std::string>>{{101, "Sales"}, {103, "&Sales"}, {102, path}};
    };
    const std::vector<std::pair<int, std::string>> whole = {{101, "Sales"},       {103, "&Sales"},
                                                            {102, lib},           {106, "HookCommand"},
                                                            {107, "HookStartup"}, {301, "HookTerminate"}};
    auto upto = [&](std::size_t n) {
        return std::vector<std::pair<int, std::string>>(whole.begin(), whole.begin() + n);
    };
    const std::vector<Row> rows = {
        {"all empty", {}, std::nullopt, "未指定 add-in 名。", 101},
        {"no menu text", upto(1), std::nullopt, "未指定菜单。", 103},
        {"library not there", library("/nowhere/lib.so"), std::nullopt,
         "未能装入 Dll 。\n/nowhere/lib.so: No such file or directory", 102},
        {"library without its helper", library(alone), std::nullopt, "未能装入 Dll 。\n" + loader_words, 102},
        {"library in a folder others may write", library(in_open_folder), std::nullopt,
         "未能装入 Dll 。\n" + in_open_folder + ": refused by the library trust rule: folder [" +
             dir_.file("open") + "]",
         102, true},
        {"no library", upto(2), std::nullopt, "未能装入 Dll 。", 102},
        {"no custom function", upto(3), std::nullopt, "未能装入定制函数。", 106},
        {"no start-up function", upto(4), std::nullopt, "未能装入启动函数。", 107},
        {"no termination function", upto(5), std::nullopt, "未能装入终止函数。", 301},
        {"function present", whole, -9, "add-in 函数重复。", 101},
        {"custom function known", whole, -10, "定制函数重复。", 106},
        {"target refused", whole, -11, "不支持目标电子表格。", 0},
        {"other failure", whole, 5, "安装挂钩时发生未知的错误。", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        boxes_.clear();
        adapter_.answers.erase("installAddinFunction");
        if (row.adapter_answer) adapter_.answers["installAddinFunction"] = *row.adapter_answer;
        int focus = -1;
        ui::LResult selection = -1;
        std::vector<std::string> kept;
        EXPECT_EQ(run([&](ui::DialogScript& s) {
                      for (const auto& [id, text] : row.texts) s.set_text(id, text);
                      s.press(ui::IDOK).run([&](ui::Hwnd dlg) {
                          focus = ui::get_dlg_ctrl_id(ui::get_focus());
                          if (row.field != 0)
                              selection = ui::send_dlg_item_message(dlg, row.field, ui::EM_GETSEL);
                          for (int id : kFieldIds) kept.push_back(ui::get_dlg_item_text(dlg, id));
                      });
                  }),
                  0);
        ASSERT_EQ(boxes_.size(), 1u);
        if (row.begins)
            EXPECT_EQ(boxes_[0].text.rfind(row.message, 0), 0u) << boxes_[0].text;
        else
            EXPECT_EQ(boxes_[0].text, row.message);
        if (row.field != 0) {
            EXPECT_EQ(focus, row.field);
            std::size_t length = 0;
            for (const auto& [id, text] : row.texts)
                if (id == row.field) length = text.size();
            EXPECT_EQ(selection,
                      static_cast<ui::LResult>(ui::make_wparam(0, static_cast<std::uint32_t>(length))));
        }
        for (std::size_t i = 0; i < std::size(kFieldIds); ++i) {
            std::string typed;
            for (const auto& [id, text] : row.texts)
                if (id == kFieldIds[i]) typed = text;
            EXPECT_EQ(kept[i], typed) << kFieldIds[i];
        }
        EXPECT_EQ(hook_named("Sales"), nullptr);
        EXPECT_FALSE(addin(1).has_value());
    }
    adapter_.answers.erase("installAddinFunction");

    // Nine keys taken.
    for (int k = 1; k <= 9; ++k) set_addin(k, "Taken" + std::to_string(k));
    boxes_.clear();
    EXPECT_EQ(run([&](ui::DialogScript& s) {
                  for (const auto& [id, text] : whole) s.set_text(id, text);
                  s.press(ui::IDOK);
              }),
              0);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "已安装了最大数目的挂钩。");
}

// An Add whose list cannot be written (a settings folder another user owns,
// which nothing is read from or written to; a full one) is refused with
// -30, but the user is told the list's file and what is in the way, never
// that the nine places are taken; nothing is installed.
TEST_F(ManagerTest, AddToAListThatCannotBeWrittenSaysWhatIsInTheWay) {
    if (!cvn::test::can_become_other_user())
        GTEST_SKIP() << "another user's folder needs the tests to run as root";
    const std::vector<std::pair<int, std::string>> whole = {{101, "Sales"},       {103, "&Sales"},
                                                            {102, hook_},         {106, "HookCommand"},
                                                            {107, "HookStartup"}, {301, "HookTerminate"}};
    // Adds the whole hook; 0 when the one box named the list and `why`.
    auto add = [&](const std::string& folder, const std::string& why) {
        boxes_.clear();
        EXPECT_EQ(run([&](ui::DialogScript& s) {
                      for (const auto& [id, text] : whole) s.set_text(id, text);
                      s.press(ui::IDOK);
                  }),
                  0);
        for (const Box& b : boxes_) std::fprintf(stderr, "  box: %s\n", b.text.c_str());
        if (boxes_.size() != 1) return 1;
        if (boxes_[0].text.rfind("The add-in list [" + folder + "/Corvane.ini] cannot be written: ", 0) != 0)
            return 2;
        if (boxes_[0].text.find(why) == std::string::npos) return 3;
        if (boxes_[0].text.find("已安装了最大数目的挂钩") != std::string::npos) return 4;
        if (hook_named("Sales") != nullptr) return 5;
        return 0;
    };
    const std::string his = dir_.file("his");
    ASSERT_EQ(::mkdir(his.c_str(), 0755), 0);
    ASSERT_EQ(::chown(his.c_str(), cvn::test::kOtherUid, cvn::test::kOtherGid), 0);
    {
        cvn::test::ScopedEnv windir("WINDIR", his);
        EXPECT_EQ(add(his, "[" + his + "] belongs to nobody"), 0);
    }
    const std::string full = dir_.file("full");
    ASSERT_EQ(::mkdir(full.c_str(), 0700), 0);
    const int rc = cvn::test::on_small_disk(full, 0700, [&] {
        (void)cvn::test::fill_disk(full);
        if (::setenv("WINDIR", full.c_str(), 1) != 0) return 9;
        return add(full, "No space left on device");
    });
    if (rc == cvn::test::kNoSmallDisk) GTEST_SKIP() << "no file system of the test's own could be mounted";
    EXPECT_EQ(rc, 0);
}

// A user (an unprivileged one, in a child) adds his own hook from a folder
// of his own inside root's team folder, which the team's group may write,
// his settings folder beside it. With the sticky bit (3775) nobody but he
// and root can rename or remove his folder there: the hook installs, its
// start-up runs and it is listed, the settings walk passing the team
// folder as the trust rule does. Without it (2775) any member of the group
// can put a folder of his own in its place: Add is refused, in words that
// name the team folder and what helps without closing it to the team.
TEST_F(ManagerTest, AddOfTheUsersHookInRootsTeamFolderHoldsToWhoCanRenameHisFolder) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "another user needs the tests to run as root";
    constexpr uid_t kUser = cvn::test::kThirdUid;
    constexpr gid_t kUserGroup = cvn::test::kThirdGid;
    struct Case {
        const char* what;
        mode_t team_mode;
        bool installs;
    };
    const Case kCases[] = {
        {"sticky team folder", 03775, true},
        {"team folder without the sticky bit", 02775, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        cvn::test::TempDir base;
        ASSERT_EQ(::chmod(base.path().c_str(), 0755), 0);
        const std::string team = base.file("team");
        ASSERT_EQ(::mkdir(team.c_str(), 0700), 0);
        ASSERT_EQ(::chown(team.c_str(), 0, cvn::test::kOtherGid), 0);
        ASSERT_EQ(::chmod(team.c_str(), c.team_mode), 0);
        const std::string own = team + "/his";
        const std::string hook = cvn::test::install_library(own, hook_);
        const std::string settings = own + "/settings";
        ASSERT_EQ(::mkdir(settings.c_str(), 0700), 0);
        for (const std::string& path : {own, hook, settings})
            ASSERT_EQ(::chown(path.c_str(), kUser, kUserGroup), 0) << path;
        ASSERT_EQ(::chmod(own.c_str(), 0755), 0);
        const std::string shown = settings + "/shown";
        const int rc = cvn::test::in_child_as(kUser, kUserGroup, [&] {
            if (::setenv("WINDIR", settings.c_str(), 1) != 0 ||
                ::setenv("CVNSHEET_HOOK_LOG", (settings + "/hooks.log").c_str(), 1) != 0)
                return 9;
            boxes_.clear();
            (void)run([&](ui::DialogScript& s) {
                s.set_text(101, "Team").set_text(103, "&Team").set_text(102, hook);
                s.set_text(106, "HookCommand").set_text(107, "HookStartup").set_text(301, "HookTerminate");
                s.press(ui::IDOK);
            });
            std::ofstream out(shown, std::ios::binary);
            for (const Box& b : boxes_) out << b.text;
            out.close();
            return hook_named("Team") != nullptr ? 0 : 1;
        });
        const std::string box =
            std::filesystem::exists(shown) ? cvn::util::read_file(shown).value_or("") : "";
        const std::string log = std::filesystem::exists(settings + "/hooks.log")
                                    ? cvn::util::read_file(settings + "/hooks.log").value_or("")
                                    : "";
        if (c.installs) {
            EXPECT_EQ(rc, 0) << box;
            EXPECT_EQ(box, "");
            EXPECT_NE(log.find("startup"), std::string::npos) << log;
            const std::string listed = std::filesystem::exists(settings + "/Corvane.ini")
                                           ? cvn::util::read_file(settings + "/Corvane.ini").value_or("")
                                           : "";
            EXPECT_NE(listed.find("ADDIN1=Team,&Team," + hook + ","), std::string::npos) << listed;
            continue;
        }
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(log, "") << "the hook of a refused Add ran";
        for (const std::string& words :
             {"未能装入 Dll 。\n" + hook + ": refused by the library trust rule: folder [" + team + "] (",
              std::string("mode 2775"),
              "can be written by group " + cvn::sys::group_name(cvn::test::kOtherGid),
              std::string("move the library to a folder of your own, or ask root to set its sticky bit")})
            EXPECT_NE(box.find(words), std::string::npos) << "no \"" << words << "\" in: " << box;
        // The team keeps its folder: the advice never takes its write away.
        EXPECT_EQ(box.find("chmod"), std::string::npos) << box;
        EXPECT_EQ(box.find("setfacl"), std::string::npos) << box;
    }
}

// A successful Add installs the texts without leading blanks, clears the
// fields and lists the name at the place of its key.
TEST_F(ManagerTest, AddInstallsClearsAndLists) {
    set_addin(1, "One,&One,lib,F,S,T,'','',0");
    set_addin(3, "Three,&Three,lib,F,S,T,'','',0");
    std::vector<std::string> listed, fields;
    EXPECT_EQ(run([&](ui::DialogScript& s) {
                  s.set_text(101, "  Sales").set_text(103, "&Sales").set_text(102, hook_);
                  s.set_text(104, "Sales figures").set_text(106, "HookCommand").set_text(107, " HookStartup");
                  s.set_text(301, "HookTerminate").press(ui::IDOK).run([&](ui::Hwnd dlg) {
                      listed = lines(dlg);
                      for (int id : kFieldIds) fields.push_back(ui::get_dlg_item_text(dlg, id));
                  });
              }),
              0);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(listed, (std::vector<std::string>{"One", "Sales", "Three"}));
    EXPECT_EQ(fields, std::vector<std::string>(8));
    const CslHookRecord* h = hook_named("Sales");
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->startup_function, "HookStartup");
    EXPECT_EQ(addin(2),
              "Sales,&Sales," + hook_ + ",HookCommand,HookStartup,HookTerminate,Sales figures,'',0");
}

// Remove asks first (No changes nothing), then ends the hook and erases
// its key; a name listed but not installed cannot be removed.
TEST_F(ManagerTest, RemoveAsksThenRemoves) {
    Fields f;
    ASSERT_EQ(f.install(), 0);  // ADDIN1
    set_addin(2, "Ghost,&Ghost,lib,F,S,T,'','',0");
    const std::string before = profile_bytes();
    adapter_.calls.clear();
    answers_ = {ui::IDNO, ui::IDYES, ui::IDYES};
    ui::Hwnd seen = nullptr;
    std::vector<std::string> after_no, after_yes, after_ghost;
    EXPECT_EQ(run([&](ui::DialogScript& s) {
                  s.double_click_item(1315, 0).run([&](ui::Hwnd dlg) {
                      seen = dlg;
                      after_no = lines(dlg);
                      EXPECT_EQ(profile_bytes(), before);
                      EXPECT_TRUE(adapter_.calls.empty());
                  });
                  s.double_click_item(1315, 0).run([&](ui::Hwnd dlg) { after_yes = lines(dlg); });
                  s.pick(1315, 0).press(1316).run([&](ui::Hwnd dlg) { after_ghost = lines(dlg); });
              }),
              0);
    ASSERT_EQ(boxes_.size(), 4u);
    for (int i : {0, 1}) {
        EXPECT_EQ(boxes_[i].text, "您确认要除去 \"Recorder\" 吗？");
        EXPECT_EQ(boxes_[i].caption, kCaption);
        EXPECT_EQ(boxes_[i].style, ui::MB_YESNO | ui::MB_ICONQUESTION);
        EXPECT_EQ(boxes_[i].owner, seen);
    }
    EXPECT_EQ(boxes_[2].text, "您确认要除去 \"Ghost\" 吗？");
    EXPECT_EQ(boxes_[3].text, "除去 Add-in 时出错。");
    EXPECT_EQ(boxes_[3].caption, kCaption);
    EXPECT_EQ(boxes_[3].style, ui::MB_OK | ui::MB_ICONWARNING | 0x2000u);
    EXPECT_EQ(boxes_[3].owner, seen);
    EXPECT_EQ(after_no, (std::vector<std::string>{"Recorder", "Ghost"}));
    EXPECT_EQ(after_yes, (std::vector<std::string>{"Ghost"}));
    EXPECT_EQ(after_ghost, (std::vector<std::string>{"Ghost"}));
    const std::string ended = hook_log().back();
    EXPECT_EQ(ended.substr(0, 10), "terminate ");
    EXPECT_EQ(ended.substr(ended.size() - 11), " Recorder 1");
    EXPECT_EQ(hook_named("Recorder"), nullptr);
    EXPECT_FALSE(addin(1).has_value());
    EXPECT_EQ(addin(2), "Ghost,&Ghost,lib,F,S,T,'','',0");
    EXPECT_FALSE(loaded(hook_));
}

// The template in cvnsheetui's module: the fields in their order, only the
// custom function's field without sideways scrolling, an unsorted
// notifying list.
TEST(ManagerTemplate, FieldsListAndButtons) {
    const ui::DialogTemplate* t = cvn::sheetui::CSheetUiApp::get().module().dialog("ADD_IN_DLG");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->caption, "Správce přídavných modulů Corvane");
    std::vector<int> edits;
    for (const ui::ItemTemplate& item : t->items) {
        if (item.class_name == "edit") {
            edits.push_back(item.id);
            EXPECT_EQ((item.style & ui::ES_AUTOHSCROLL) != 0, item.id != 106) << item.id;
        }
        if (item.id == 1315) {
            EXPECT_EQ(item.style & ui::LBS_SORT, 0u);
            EXPECT_NE(item.style & ui::LBS_NOTIFY, 0u);
        }
    }
    EXPECT_EQ(edits, (std::vector<int>{101, 103, 102, 104, 105, 106, 107, 301}));
}

}  // namespace
}  // namespace cvn::addin::test
