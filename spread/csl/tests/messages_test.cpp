// The layer's message callback without a server: what reaches the adapter,
// messages.log (its bytes), the threshold, the captions and icons of the
// boxes, the unknown-members question with a scripted answer, the boxes
// that stand in for one that cannot be made, and CSLMessageBox.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cvn/sys_paths.hpp"
#include "cvn/test/other_user.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/sheet/layer_fixture.hpp"
#include "messages.hpp"

namespace cvn::sheet::test {
namespace {

namespace ui = cvn::winui;

constexpr std::uint32_t kTaskModal = 0x2000;
constexpr std::uint32_t kSystemModal = 0x1000;
constexpr const char* kUnknownQuestionTail =
    "\nTato položka bude při získání dat ze serveru ignorována.\n\nMohou existovat další buňky obsahující "
    "neznámé databázové členy.\nChcete zobrazit další neznámé členy při tomto načtení dat?";

struct Box {
    bool owned;
    std::string text, caption;
    std::uint32_t style;
};

// Records every box of the layer; answers from the script (IDOK, or the
// default of the box's type, when the script is empty).
class MessagesTest : public LayerTest {
protected:
    void SetUp() override {
        CslGlobalOptions* o = testing::global_options();
        ASSERT_NE(o, nullptr);
        saved_ = *o;
        (void)testing::set_message_box_seam([this](const testing::BoxRequest& b) {
            boxes.push_back({b.owner != nullptr, std::string(b.text), std::string(b.caption), b.style});
            if (answers.empty()) return ui::message_box_default(b.style);
            const std::int32_t a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
        (void)::unlink(log_file().c_str());
        testing::forget_log_failure();
    }
    void TearDown() override {
        (void)testing::set_message_box_seam({});
        testing::suppress_messages(false);
        *testing::global_options() = saved_;
        (void)::unlink(log_file().c_str());
        LayerTest::TearDown();
    }
    static std::string log_file() { return cvn::sys::map_path(testing::log_path()); }
    static std::string log_folder() { return std::filesystem::path(log_file()).parent_path().string(); }
    static std::string log_bytes() {
        std::ifstream in(log_file(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Opens the folder and the ones above it to everyone's reading, as an
    // installation lies, so that a second user reaches the log; gives the
    // modes to put back (restore_modes).
    static std::vector<std::pair<std::string, mode_t>> open_to_read(const std::string& folder) {
        std::vector<std::pair<std::string, mode_t>> modes;
        for (std::filesystem::path p = folder; p != p.root_path(); p = p.parent_path()) {
            struct stat st {};
            if (::stat(p.c_str(), &st) != 0 || (st.st_mode & 0005) == 0005) continue;
            modes.emplace_back(p.string(), st.st_mode & 07777);
            (void)::chmod(p.c_str(), (st.st_mode & 07777) | 0555);
        }
        return modes;
    }
    static void restore_modes(const std::vector<std::pair<std::string, mode_t>>& modes) {
        for (const auto& [path, mode] : modes) EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    }
    // ErrorLevel and the threshold it gives, as the options dialog sets them.
    static void error_level(std::int16_t level, std::int16_t threshold) {
        testing::global_options()->message_level = level;
        testing::global_options()->message_threshold = threshold;
    }
    std::vector<Box> boxes;
    std::vector<std::int32_t> answers;
    CslGlobalOptions saved_{};
};

// Table of messages: what the adapter sees, what is logged and what is
// shown with which caption and icon.
TEST_F(MessagesTest, CallbackLogsFiltersAndShowsByLevel) {
    struct Case {
        const char* what;
        std::int16_t mode;
        bool display;  // the adapter has displayMessage and answers 1 (not taken)
        std::int32_t display_answer;
        std::int16_t error_level, threshold;
        std::int32_t route;
        std::uint32_t number;
        std::uint16_t level;
        bool logged, shown;
        const char* caption;
        std::uint32_t icon;
    };
    const Case cases[] = {
        {"adapter takes everything", CSL_MODE_INTERACTIVE, true, 0, 1, 2, 1, 1051003, 4, false, false, "", 0},
        {"info logged, below the threshold", CSL_MODE_INTERACTIVE, true, 1, 2, 3, 1, 1051003, 2, true, false,
         "", 0},
        {"info shown at ErrorLevel 1", CSL_MODE_INTERACTIVE, false, 0, 1, 2, 0, 1051003, 2, false, true,
         "Informace Corvane", ui::MB_ICONINFORMATION},
        {"warning", CSL_MODE_INTERACTIVE, false, 0, 2, 3, 1, 1051003, 3, true, true, "Varování Corvane",
         ui::MB_ICONWARNING},
        {"error", CSL_MODE_INTERACTIVE, true, 1, 2, 3, 0, 1051003, 4, false, true, "Chyba Corvane",
         ui::MB_ICONERROR},
        {"internal error", CSL_MODE_INTERACTIVE, false, 0, 2, 3, 0, 1051003, 6, false, true, "Zpráva Corvane",
         ui::MB_ICONQUESTION},
        {"serious error", CSL_MODE_INTERACTIVE, false, 0, 2, 3, 0, 1051003, 7, false, true,
         "Vážná chyba Corvane", ui::MB_ICONERROR},
        {"fatal error", CSL_MODE_INTERACTIVE, false, 0, 2, 3, 0, 1051003, 8, false, true,
         "Kritická chyba Corvane", ui::MB_ICONERROR},
        {"level 5 never shown", CSL_MODE_INTERACTIVE, false, 0, 1, 2, 1, 1051003, 5, true, false, "", 0},
        {"ErrorLevel 4 shows no error", CSL_MODE_INTERACTIVE, false, 0, 4, 9, 0, 1051003, 8, false, false, "",
         0},
        {"no-UI: warning hidden at ErrorLevel 1", CSL_MODE_NO_UI, false, 0, 1, 2, 0, 1051003, 3, false, false,
         "", 0},
        {"no-UI: error shown at ErrorLevel 4", CSL_MODE_NO_UI, false, 0, 4, 9, 0, 1051003, 4, false, true,
         "Chyba Corvane", ui::MB_ICONERROR},
        {"unknown member never plain", CSL_MODE_NO_UI, false, 0, 1, 2, 0, 1020019, 4, false, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestAdapter a(c.mode);
        a.with_display_message = c.display;
        a.display_message_answer = c.display_answer;
        const std::uint16_t n = start(a);
        error_level(c.error_level, c.threshold);
        testing::global_options()->route_messages = c.route;
        boxes.clear();
        (void)::unlink(log_file().c_str());

        EXPECT_EQ(CSLErrorFunc(n, c.number, c.level, "[ctx]", "the text"), 0);
        if (c.display) {
            ASSERT_EQ(a.messages.size(), 1u);
            EXPECT_EQ(a.messages[0].user_data, 77);
            EXPECT_EQ(a.messages[0].number, static_cast<std::int32_t>(c.number));
            EXPECT_EQ(a.messages[0].level, c.level);
            EXPECT_EQ(a.messages[0].context, "[ctx]");
            EXPECT_EQ(a.messages[0].text, "the text");
        }
        EXPECT_EQ(log_bytes(), c.logged ? "\r\n[ctx]\r\nthe text\r\n" : "");
        if (!c.shown) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "the text");
            EXPECT_EQ(boxes[0].caption, c.caption);
            EXPECT_EQ(boxes[0].style, ui::MB_OK | c.icon | kTaskModal);
        }
        (void)cslTerminate(n);
        forget(n);
    }
}

// Entries are appended: an empty line, the context line when there is one,
// the text, each ending CR LF; a message without an instance is logged and
// shown as in an interactive one.
TEST_F(MessagesTest, LogEntriesAppendToTheFileAsItIs) {
    std::filesystem::create_directories(std::filesystem::path(log_file()).parent_path());
    {
        std::ofstream out(log_file(), std::ios::binary);
        out << "earlier\r\n";
    }
    testing::global_options()->route_messages = 1;
    error_level(2, 3);
    EXPECT_EQ(CSLErrorFunc(0, 1051003, 2, nullptr, "no context"), 0);
    EXPECT_EQ(CSLErrorFunc(0, 1051003, 4, "[Mon Dec 14 10:00:00 2026]Local////Error(1051003)", "řádek"), 0);
    EXPECT_EQ(
        log_bytes(),
        "earlier\r\n\r\nno context\r\n\r\n[Mon Dec 14 10:00:00 2026]Local////Error(1051003)\r\nřádek\r\n");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Chyba Corvane");
}

// A new log is the user's alone (mode 0600, whatever the umask lets
// through); a link of the user's own at its name, in a folder only he can
// change, is followed as a save follows it: the entry goes to the file it
// names.
TEST_F(MessagesTest, LogIsOwnerOnlyAndTheUsersOwnLinkIsFollowedAsASaveFollowsIt) {
    std::filesystem::create_directories(std::filesystem::path(log_file()).parent_path());
    testing::global_options()->route_messages = 1;
    error_level(2, 3);
    const mode_t umask_before = ::umask(0);
    EXPECT_EQ(CSLErrorFunc(0, 1051003, 4, nullptr, "first"), 0);
    ::umask(umask_before);
    struct stat st {};
    ASSERT_EQ(::stat(log_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::unlink(log_file().c_str()), 0);

    cvn::test::TempDir elsewhere;
    elsewhere.write("target.txt", "kept\n");
    ASSERT_EQ(::symlink(elsewhere.file("target.txt").c_str(), log_file().c_str()), 0);
    boxes.clear();
    EXPECT_EQ(CSLErrorFunc(0, 1051003, 4, nullptr, "second"), 0);
    EXPECT_EQ(elsewhere.read("target.txt"), "kept\n\r\nsecond\r\n");
    struct stat link {};
    ASSERT_EQ(::lstat(log_file().c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "second");
}

// A log that can be neither opened nor made: string 42 with the folder and
// why, once; the option stays on, every message itself is still shown, and
// the next messages try the log again without a word. Once a message is
// written again, the next failure is told again.
TEST_F(MessagesTest, UncreatableLogSaysSoOnceNamingTheFolder) {
    ASSERT_EQ(::mkdir(log_file().c_str(), 0755), 0) << log_file();  // a folder in the log's place
    testing::global_options()->route_messages = 1;
    error_level(2, 3);
    TestAdapter a;
    a.display_message_answer = 1;
    const std::uint16_t n = start(a);
    const std::string said =
        "Chyba při vytváření souboru MESSAGES.LOG. Zkontrolujte proměnnou prostředí PEVRAPATH.\n" +
        log_file() + " is not a regular file";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        boxes.clear();
        a.messages.clear();
        EXPECT_EQ(CSLErrorFunc(n, 1051003, 4, nullptr, "the text"), 0);
        const std::size_t told = round == 0 ? 1 : 0;
        ASSERT_EQ(a.messages.size(), 1u + told);
        ASSERT_EQ(boxes.size(), 1u + told);
        if (told != 0) {
            EXPECT_EQ(a.messages[1].number, 0);
            EXPECT_EQ(a.messages[1].level, 4);
            EXPECT_EQ(a.messages[1].text, said);
            EXPECT_EQ(boxes[0].text, said);
        }
        EXPECT_EQ(boxes.back().text, "the text");
        EXPECT_EQ(val(testing::global_options()->route_messages), 1);
    }
    ASSERT_EQ(::rmdir(log_file().c_str()), 0);
    boxes.clear();
    EXPECT_EQ(CSLErrorFunc(n, 1051003, 4, nullptr, "written"), 0);
    EXPECT_EQ(log_bytes(), "\r\nwritten\r\n");
    ASSERT_EQ(::unlink(log_file().c_str()), 0);
    ASSERT_EQ(::mkdir(log_file().c_str(), 0755), 0);
    EXPECT_EQ(CSLErrorFunc(n, 1051003, 4, nullptr, "again"), 0);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1].text, said);
    EXPECT_EQ(boxes[2].text, "again");
    (void)::rmdir(log_file().c_str());
}

// A shared installation: PEVRAPATH is root's folder, which a second user
// may read but not write. With RouteMessages on, his messages are shown as
// ever and one warning names the folder, however many messages come.
TEST_F(MessagesTest, ASharedInstallationTheUserCannotWriteWarnsOnce) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    const std::string folder = log_folder();
    std::filesystem::create_directories(folder);
    // The folder and the ones above it as an installation lies: root's,
    // open to read, closed to write.
    const auto modes = open_to_read(folder);
    testing::global_options()->route_messages = 1;
    error_level(2, 3);
    const std::string said =
        "Chyba při vytváření souboru MESSAGES.LOG. Zkontrolujte proměnnou prostředí PEVRAPATH.\n" + folder +
        ": Permission denied";
    const int status = cvn::test::as_other_user([&] {
        for (const char* text : {"first", "second", "third"})
            if (CSLErrorFunc(0, 1051003, 4, nullptr, text) != 0) return 1;
        if (boxes.size() != 4) return 10 + static_cast<int>(boxes.size());
        if (boxes[0].text != said) return 2;
        if (boxes[1].text != "first" || boxes[2].text != "second" || boxes[3].text != "third") return 3;
        return ::access(log_file().c_str(), F_OK) != 0 ? 0 : 4;
    });
    restore_modes(modes);
    EXPECT_EQ(status, 0)
        << "1: a call failed, 2: the warning, 3: the messages, 4: a log was made, 1x: x boxes";
}

// An installation folder a team can write (group-writable, setgid): a log
// another user made first at the name, a second name of a file of the
// user's own elsewhere, and a link another user put there are never
// written; the user is told once, and every message is still shown. The
// user's own log there is appended to.
TEST_F(MessagesTest, ATeamFolderLogIsWrittenOnlyWhenItIsTheUsersOwnOfOneName) {
    if (!cvn::test::can_become_other_user()) GTEST_SKIP() << "a second user needs the tests to run as root";
    const std::string folder = log_folder();
    std::filesystem::create_directories(folder);
    const auto modes = open_to_read(folder);
    struct stat before {};
    ASSERT_EQ(::stat(folder.c_str(), &before), 0);
    ASSERT_EQ(::chown(folder.c_str(), 0, cvn::test::kOtherGid), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
    // A file of the user's own elsewhere, in a folder only he can change.
    cvn::test::TempDir elsewhere;
    elsewhere.write("private.txt", "mine\n");
    const std::string privy = elsewhere.file("private.txt");
    const std::string log = log_file();
    const std::string told =
        "Chyba při vytváření souboru MESSAGES.LOG. Zkontrolujte proměnnou prostředí PEVRAPATH.\n" + log;
    struct Case {
        const char* name;
        std::function<bool()> plant;
        std::string file;   // the file that must stay as it was
        std::string kept;   // its content
        const char* words;  // in the warning after the path
    };
    const Case cases[] = {
        {"another user's log made first",
         [&] {
             return cvn::test::as_other_user([&] {
                        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                        if (fd < 0 || ::fchmod(fd, 0666) != 0 || ::write(fd, "his\r\n", 5) != 5) return 1;
                        return ::close(fd);
                    }) == 0;
         },
         log, "his\r\n", " belongs to user "},
        {"a second name of the user's own file", [&] { return ::link(privy.c_str(), log.c_str()) == 0; },
         privy, "mine\n", " has 2 names "},
        {"another user's link to the user's own file",
         [&] { return cvn::test::as_other_user([&] { return ::symlink(privy.c_str(), log.c_str()); }) == 0; },
         privy, "mine\n", " is a link "},
    };
    testing::global_options()->route_messages = 1;
    error_level(2, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)::unlink(log.c_str());
        testing::forget_log_failure();
        boxes.clear();
        ASSERT_TRUE(c.plant());
        EXPECT_EQ(CSLErrorFunc(0, 1051003, 4, nullptr, "first"), 0);
        EXPECT_EQ(CSLErrorFunc(0, 1051003, 4, nullptr, "second"), 0);
        std::ifstream in(c.file, std::ios::binary);
        std::ostringstream now;
        now << in.rdbuf();
        EXPECT_EQ(now.str(), c.kept);
        ASSERT_EQ(boxes.size(), 3u) << "one warning, then both messages";
        EXPECT_EQ(boxes[0].text.rfind(told, 0), 0u) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find(c.words, told.size()), std::string::npos) << boxes[0].text;
        EXPECT_EQ(boxes[1].text, "first");
        EXPECT_EQ(boxes[2].text, "second");
    }
    // The user's own log of one name in the same folder.
    (void)::unlink(log.c_str());
    testing::forget_log_failure();
    boxes.clear();
    EXPECT_EQ(CSLErrorFunc(0, 1051003, 4, nullptr, "first"), 0);
    EXPECT_EQ(CSLErrorFunc(0, 1051003, 4, nullptr, "second"), 0);
    EXPECT_EQ(log_bytes(), "\r\nfirst\r\n\r\nsecond\r\n");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(elsewhere.read("private.txt"), "mine\n");
    (void)::unlink(log.c_str());
    EXPECT_EQ(::chown(folder.c_str(), before.st_uid, before.st_gid), 0);
    EXPECT_EQ(::chmod(folder.c_str(), before.st_mode & 07777), 0);
    restore_modes(modes);
}

TEST_F(MessagesTest, SuppressionDropsEveryMessage) {
    TestAdapter a;
    a.display_message_answer = 1;
    const std::uint16_t n = start(a);
    testing::global_options()->route_messages = 1;
    error_level(1, 2);
    testing::suppress_messages(true);
    EXPECT_EQ(CSLErrorFunc(n, 1051003, 8, nullptr, "the text"), 0);
    EXPECT_EQ(display_message(nullptr, 0, 8, nullptr, "the text"), 0);
    EXPECT_TRUE(a.messages.empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(log_bytes(), "");
}

// The unknown-members question, answered through the window system's box
// by a scripted user: No keeps it away until the operation re-arms it;
// Yes asks again at the next one. Never a plain message.
TEST_F(MessagesTest, UnknownMemberQuestionAnsweredNoWaitsForTheNextOperation) {
    (void)testing::set_message_box_seam([this](const testing::BoxRequest& b) {
        boxes.push_back({b.owner != nullptr, std::string(b.text), std::string(b.caption), b.style});
        return testing::system_message_box(b);
    });
    TestAdapter a;
    a.with_display_message = false;
    const std::uint16_t n = start(a);
    error_level(2, 3);
    testing::global_options()->display_unknowns = 1;
    testing::global_options()->unknown_answer = 1;
    const std::string question = std::string("Bostn") + kUnknownQuestionTail;
    {
        ui::Driver d;
        d.answer_message_box(ui::IDNO, "Bostn");
        EXPECT_EQ(CSLErrorFunc(n, 1020019, 3, "[ctx]", "Bostn"), 0);
        EXPECT_EQ(CSLErrorFunc(n, 1020019, 3, "[ctx]", "Chicagoo"), 0);  // the same operation: not asked
        EXPECT_TRUE(d.unused().empty());
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, question);
    EXPECT_EQ(boxes[0].caption, "Zpráva Corvane");
    EXPECT_EQ(boxes[0].style, ui::MB_YESNO | ui::MB_ICONQUESTION | kTaskModal);
    EXPECT_EQ(val(testing::global_options()->unknown_answer), 0);

    rearm_unknown_members();  // the operation ended
    {
        ui::Driver d;
        d.answer_message_box(ui::IDYES, "Chicagoo").answer_message_box(ui::IDYES, "Denvr");
        EXPECT_EQ(CSLErrorFunc(n, 1020019, 3, nullptr, "Chicagoo"), 0);
        EXPECT_EQ(CSLErrorFunc(n, 1020019, 3, nullptr, "Denvr"), 0);
        EXPECT_TRUE(d.unused().empty());
    }
    EXPECT_EQ(boxes.size(), 3u);
    EXPECT_EQ(val(testing::global_options()->unknown_answer), 1);

    // Display unknowns off, or the threshold at 9: neither asked nor shown.
    boxes.clear();
    testing::global_options()->display_unknowns = 0;
    EXPECT_EQ(CSLErrorFunc(n, 1020019, 4, nullptr, "Bostn"), 0);
    testing::global_options()->display_unknowns = 1;
    error_level(4, 9);
    EXPECT_EQ(CSLErrorFunc(n, 1020019, 4, nullptr, "Bostn"), 0);
    EXPECT_TRUE(boxes.empty());
}

// The server's text in the question is cut at 511 bytes, on a character
// boundary.
TEST_F(MessagesTest, UnknownMemberQuestionCutsTheServerText) {
    error_level(2, 3);
    testing::global_options()->display_unknowns = 1;
    testing::global_options()->unknown_answer = 1;
    std::string text(509, 'x');
    text += "řř";  // two-byte characters across the 511-byte mark
    answers = {ui::IDYES};
    EXPECT_EQ(CSLErrorFunc(0, 1020019, 3, nullptr, text.c_str()), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string(509, 'x') + "ř" + kUnknownQuestionTail);
}

// The layer's own question (3000, level 99) answers the button; other
// levels answer 0. A no-UI instance gets an OK box instead of a question.
TEST_F(MessagesTest, LayerQuestionAnswersTheButton) {
    TestAdapter a;
    a.with_display_message = false;
    const std::uint16_t n = start(a);
    CslInstance* inst = testing::instance(n);
    answers = {ui::IDYES, ui::IDNO};
    EXPECT_EQ(display_message(inst, kMsgQuestion, CSL_LEVEL_QUESTION, nullptr, "Pokračovat?"), ui::IDYES);
    EXPECT_EQ(display_message(nullptr, kMsgQuestion, CSL_LEVEL_QUESTION, nullptr, "Pokračovat?"), ui::IDNO);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].style, ui::MB_YESNO | ui::MB_ICONQUESTION | kTaskModal);
    EXPECT_EQ(val(testing::global_options()->unknown_answer), saved_.unknown_answer) << "not the members'";

    TestAdapter grid(CSL_MODE_NO_UI);
    grid.with_display_message = false;
    const std::uint16_t m = start(grid);
    boxes.clear();
    EXPECT_EQ(display_message(testing::instance(m), kMsgQuestion, CSL_LEVEL_QUESTION, nullptr, "Pokračovat?"),
              0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].style, ui::MB_OK | ui::MB_ICONQUESTION | kTaskModal);
}

// A box that cannot be made: the text again in a system-modal error box
// without owner, then "Memory Low.".
TEST_F(MessagesTest, FailedBoxFallsBackToSystemModalBoxes) {
    answers = {0, ui::IDOK, ui::IDOK};
    error_level(2, 3);
    EXPECT_EQ(CSLErrorFunc(0, 1051003, 4, nullptr, "the text"), 0);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1].text, "the text");
    EXPECT_EQ(boxes[1].caption, "Chyba Corvane");
    EXPECT_FALSE(boxes[1].owned);
    EXPECT_EQ(boxes[1].style, ui::MB_OK | ui::MB_ICONERROR | kSystemModal);
    EXPECT_EQ(boxes[2].text, "Memory Low.");
    EXPECT_EQ(boxes[2].caption, "Talvorin Corvane Warning");
    EXPECT_EQ(boxes[2].style, ui::MB_OK | ui::MB_ICONERROR | kSystemModal);
}

// CSLMessageBox goes through the same seam and answers its button; the
// window system's box answers through the Driver.
TEST_F(MessagesTest, MessageBoxExportShowsThroughTheSeam) {
    answers = {ui::IDCANCEL};
    EXPECT_EQ(CSLMessageBox(nullptr, "Text", "Titulek", ui::MB_OKCANCEL), ui::IDCANCEL);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Titulek");
    EXPECT_EQ(boxes[0].style, ui::MB_OKCANCEL);
    const CslOrdinalEntry* e = cslOrdinalEntry(83);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->address, reinterpret_cast<void (*)()>(&CSLMessageBox));

    (void)testing::set_message_box_seam({});
    ui::Driver d;
    d.answer_message_box(ui::IDNO, "Otázka");
    EXPECT_EQ(CSLMessageBox(nullptr, "Otázka", "Titulek", ui::MB_YESNO), ui::IDNO);
    EXPECT_TRUE(d.unused().empty());
}

}  // namespace
}  // namespace cvn::sheet::test
