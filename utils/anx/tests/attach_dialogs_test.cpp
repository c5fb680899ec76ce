// The assign, note, URL and file dialogs through the Driver: their dumps
// after start, the checks of OK by kind with the focus on the field to
// correct, the descriptor written only when every check passed, the edit
// limits with their overflow message, the file dialogs' filter list, titles,
// flags and remembered filter indices, and the help contexts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "attach_dialogs.hpp"
#include "cvn/test/support.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/driver.hpp"
#include "golden.hpp"
#include "start_up.hpp"

namespace cvn::anx::test {
namespace {

using namespace winui;

constexpr const char* kCaption = "Propojené objekty";

class AttachDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        winui::reset();
        w32::clear_requests();
        app = &anx_app();
        help_before = app->help_file();
        app->set_help_file("C:\\PEVRA\\bin\\CVNANX.HLP");
        register_class({"AnxParent", def_window_proc, 0, 0});
        parent = create_window("AnxParent", "Parent", WS_VISIBLE, 100, 50, 800, 600, nullptr, 0);
        AnxDlgFileOpen::filter_index() = 1;
        AnxExtDlgFileOpen::filter_index() = 1;
    }
    void TearDown() override {
        app->set_help_file(help_before);  // the library's application object lives on
        winui::reset();
    }

    // A descriptor with the names "Jan" and "Sales", a text and a description.
    CvnAnxDescriptor described(std::uint16_t kind, const std::string& text, const std::string& description) {
        CvnAnxDescriptor d{};
        d.kind = kind;
        std::memcpy(names[0], "Jan", 4);
        std::memcpy(names[1], "Sales", 6);
        d.member_count = 2;
        d.member_names = names;
        put_text(text_area(d), kTextField, text, kTextChars);
        put_text(description_area(d), kDescriptionField, description, kDescriptionChars);
        return d;
    }

    App* app = nullptr;
    std::string help_before;
    Hwnd parent = nullptr;
    char names[2][CVN_ANX_MEMBER_LEN] = {};
};

std::string text_of(const CvnAnxDescriptor& d) {
    return std::string(field_text(text_area(d), kTextField));
}
std::string description_of(const CvnAnxDescriptor& d) {
    return std::string(field_text(description_area(d), kDescriptionField));
}
// Whether control id's line of a dump marks it hidden.
bool hidden(const std::string& dump, int id) {
    const std::size_t at = dump.find("#" + std::to_string(id) + " ");
    EXPECT_NE(at, std::string::npos) << id;
    const std::string line = dump.substr(at, dump.find('\n', at) - at);
    return line.find("[hidden]") != std::string::npos;
}
bool all_zero(const CvnAnxDescriptor& d) {
    static const CvnAnxDescriptor zero{};
    return std::memcmp(&d, &zero, sizeof d) == 0;
}

TEST_F(AttachDialogs, DumpsAfterStart) {
    struct Case {
        const char* golden;
        const char* name;
    };
    const Case cases[] = {
        {"assign.txt", "106"},
        {"note_edit.txt", "105"},
        {"note_view.txt", "108"},
        {"url.txt", "1537"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CvnAnxDescriptor d = described(kObjNote, "a note", "");
        Driver drv;
        std::string dump;
        Rect placed;
        drv.when(c.name).capture(&dump).run([&](Hwnd dlg) { placed = window_rect(dlg); }).press(IDCANCEL);
        std::intptr_t result = 0;
        if (std::string(c.name) == "106") {
            AnxAssignDlg dlg(*app, "Jan;Sales", &d, parent);
            result = dlg.do_modal();
        } else if (std::string(c.name) == "1537") {
            d = described(kObjUrl, "http://example.invalid/", "the site");
            AnxUrlDlg dlg(*app, &d, parent);
            result = dlg.do_modal();
        } else {
            AnxNoteDlg dlg(*app, &d, std::string(c.name) == "108", parent);
            result = dlg.do_modal();
        }
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_TRUE(drv.errors().empty());
        expect_golden(c.golden, dump);
        // Centred on the parent.
        const Rect p = window_rect(parent);
        EXPECT_LE(std::abs((placed.left + placed.right) - (p.left + p.right)), 1);
        EXPECT_LE(std::abs((placed.top + placed.bottom) - (p.top + p.bottom)), 1);
    }
}

// A note of exactly 599 characters is stored whole; a 600th is cut with
// the overflow message.
TEST_F(AttachDialogs, NoteUpToItsLimit) {
    for (const std::size_t typed : {599u, 600u}) {
        SCOPED_TRACE(typed);
        CvnAnxDescriptor d{};
        Driver drv;
        drv.answer_message_box(IDOK, "Délka textu");
        drv.when("106").set_text(kIdNoteEdit, std::string(typed, 'n')).press(IDOK);
        AnxAssignDlg dlg(*app, "", &d, parent);
        EXPECT_EQ(dlg.do_modal(), IDOK);
        EXPECT_EQ(+d.kind, kObjNote);
        EXPECT_EQ(text_of(d), std::string(599, 'n'));
        if (typed == 599) {
            EXPECT_TRUE(drv.message_boxes().empty());
            EXPECT_EQ(drv.unused().size(), 1u);  // the overflow answer was not needed
        } else {
            ASSERT_EQ(drv.message_boxes().size(), 1u);
            EXPECT_EQ(drv.message_boxes()[0].text,
                      "Délka textu přesáhla povolený rozsah. Vložená část bude oříznuta.");
            EXPECT_EQ(drv.message_boxes()[0].caption, kCaption);
        }
    }
}

// Czech text of exactly `bytes` bytes: two-byte characters, one ASCII
// letter where the count is odd.
std::string czech(std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes / 2; ++i) out += "\u00e9";
    if (bytes % 2 != 0) out += "n";
    return out;
}

// Every limited edit of these dialogs holds what its descriptor field holds,
// counted in bytes: Czech text up to the field goes in whole and is stored
// whole; a character more is stopped with the overflow message, and what is
// stored is what the edit shows, never a silently shorter copy.
TEST_F(AttachDialogs, CzechTextUpToEveryFieldIsStoredWholeAndBeyondItStopsWithTheMessage) {
    cvn::test::TempDir dir;
    // A file whose path, as the system spells it, takes exactly 511 bytes.
    std::string folder;
    for (int i = 0; i < 100; ++i) folder += "\u011b";
    std::string spelt = "C:";
    for (char c : dir.path()) spelt += c == '/' ? '\\' : c;
    spelt += "\\" + folder + "\\" + folder + "\\";
    ASSERT_LT(spelt.size() + 8, 511u);
    const std::string name = czech(511 - spelt.size() - 4) + ".txt";
    dir.write(folder + "/" + folder + "/" + name, "x");
    spelt += name;
    ASSERT_EQ(spelt.size(), 511u);
    dir.write("short.txt", "s");
    std::string short_file = "C:";
    for (char c : dir.file("short.txt")) short_file += c == '/' ? '\\' : c;

    enum class Run { Assign, Note, Url };
    struct Case {
        const char* name;
        Run run;
        int radio;  // the assign dialog's kind
        int edit;
        std::string at_limit;
        bool description;  // stored at 597 (else at 85)
    };
    const Case cases[] = {
        {"assign: note", Run::Assign, kIdRadioNote, kIdNoteEdit, czech(599), false},
        {"assign: file path", Run::Assign, kIdRadioFile, kIdPathEdit, spelt, false},
        {"assign: file description", Run::Assign, kIdRadioFile, kIdFileDescription, czech(79), true},
        {"assign: URL", Run::Assign, kIdRadioUrl, kIdUrlEdit, "http://x.invalid/" + czech(511 - 17), false},
        {"assign: URL description", Run::Assign, kIdRadioUrl, kIdUrlDescription, czech(79), true},
        {"note dialog", Run::Note, 0, kIdNoteEdit, czech(599), false},
        {"URL dialog: URL", Run::Url, 0, kIdUrlEdit, "http://x.invalid/" + czech(511 - 17), false},
        {"URL dialog: description", Run::Url, 0, kIdUrlDescription, czech(79), true},
    };
    for (const Case& c : cases) {
        for (const bool beyond : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (beyond ? ", one character beyond" : ", at the limit"));
            CvnAnxDescriptor d = c.run == Run::Assign ? CvnAnxDescriptor{}
                                 : c.run == Run::Note ? described(kObjNote, "old", "")
                                                      : described(kObjUrl, "http://old.invalid/", "old");
            std::string shown;
            Driver drv;
            drv.answer_message_box(IDOK, "Délka textu");
            const char* id = c.run == Run::Assign ? "106" : c.run == Run::Note ? "105" : "1537";
            DialogScript& script = drv.when(id);
            if (c.run == Run::Assign) {
                script.check(c.radio);
                if (c.radio == kIdRadioFile && c.edit != kIdPathEdit)
                    script.set_text(kIdPathEdit, short_file);
                if (c.radio == kIdRadioUrl && c.edit != kIdUrlEdit)
                    script.set_text(kIdUrlEdit, "http://x.invalid/");
            }
            script.set_text(c.edit, c.at_limit + (beyond ? "\u00e9" : ""))
                .run([&](Hwnd dlg) { shown = get_dlg_item_text(dlg, c.edit); })
                .press(IDOK);
            std::intptr_t result = 0;
            if (c.run == Run::Assign) {
                AnxAssignDlg dlg(*app, "", &d, parent);
                result = dlg.do_modal();
            } else if (c.run == Run::Note) {
                AnxNoteDlg dlg(*app, &d, false, parent);
                result = dlg.do_modal();
            } else {
                AnxUrlDlg dlg(*app, &d, parent);
                result = dlg.do_modal();
            }
            EXPECT_EQ(result, IDOK);
            EXPECT_TRUE(drv.errors().empty());
            EXPECT_EQ(shown, c.at_limit);
            EXPECT_EQ(c.description ? description_of(d) : text_of(d), c.at_limit);
            if (!beyond) {
                EXPECT_TRUE(drv.message_boxes().empty());
            } else {
                ASSERT_EQ(drv.message_boxes().size(), 1u);
                EXPECT_EQ(drv.message_boxes()[0].text,
                          "Délka textu přesáhla povolený rozsah. Vložená část bude oříznuta.");
            }
        }
    }

    // The re-assign dialog's description: 79 bytes whole, a character more
    // stopped with the message.
    CvnAnxDescriptor file = described(kObjFile, "C:\\docs\\plan.xls", "the plan");
    for (const bool beyond : {false, true}) {
        SCOPED_TRACE(beyond ? "re-assign, one character beyond" : "re-assign, at the limit");
        Driver drv;
        drv.answer_message_box(IDOK, "Délka textu");
        drv.when("1536").set_text(kIdFileDescription, czech(79) + (beyond ? "\u00e9" : "")).press(IDCANCEL);
        AnxExtDlgFileOpen reassign(*app, file, parent);
        EXPECT_FALSE(reassign.run());
        EXPECT_EQ(reassign.description(), czech(79));
        EXPECT_EQ(drv.message_boxes().size(), beyond ? 1u : 0u);
    }
}

// OK's checks by kind: the message, the focus on the field to correct, the
// dialog still open and the descriptor untouched.
TEST_F(AttachDialogs, RefusedEntriesLeaveTheDescriptorUnchanged) {
    cvn::test::TempDir dir;
    dir.write("x.txt", "x");
    dir.write("a.txt", "a");
    struct Case {
        const char* what;
        int radio;
        int field;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"empty note", kIdRadioNote, kIdNoteEdit, "", "Prázdný popis buňky."},
        {"empty path", kIdRadioFile, kIdPathEdit, "", "Nebylo zadáno jméno souboru."},
        {"name pattern", kIdRadioFile, kIdPathEdit, dir.file("*.txt"),
         "Soubor nebyl nalezen.\nOvěřte správnost zadaného jména."},
        {"extension pattern", kIdRadioFile, kIdPathEdit, dir.file("a.*"),
         "Soubor nebyl nalezen.\nOvěřte správnost zadaného jména."},
        {"missing file", kIdRadioFile, kIdPathEdit, dir.file("missing.txt"),
         "Soubor nebyl nalezen.\nOvěřte správnost zadaného jména."},
        {"empty URL", kIdRadioUrl, kIdUrlEdit, "", "Prázdná adresa URL."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CvnAnxDescriptor d{};
        Driver drv;
        drv.answer_message_box(IDOK);
        int focused = 0;
        drv.when("106")
            .check(c.radio)
            .set_text(c.field, c.text)
            .press(IDOK)
            .run([&](Hwnd) { focused = get_dlg_ctrl_id(get_focus()); })
            .press(IDCANCEL);
        AnxAssignDlg dlg(*app, "", &d, parent);
        EXPECT_EQ(dlg.do_modal(), IDCANCEL);
        ASSERT_EQ(drv.message_boxes().size(), 1u);
        EXPECT_EQ(drv.message_boxes()[0].text, c.message);
        EXPECT_EQ(drv.message_boxes()[0].caption, kCaption);
        EXPECT_EQ(drv.message_boxes()[0].type, MB_OK | MB_ICONWARNING);
        EXPECT_EQ(focused, c.field);
        EXPECT_TRUE(all_zero(d));
    }
}

// A file that exists without an extension is taken as typed (drive and
// backslashes as the system spells them), with its description.
TEST_F(AttachDialogs, ExistingFileWithoutExtension) {
    cvn::test::TempDir dir;
    dir.write("readme", "r");
    std::string spelt = "C:";
    for (char c : dir.file("readme")) spelt += c == '/' ? '\\' : c;
    CvnAnxDescriptor d{};
    Driver drv;
    drv.when("106")
        .check(kIdRadioFile)
        .set_text(kIdPathEdit, spelt)
        .set_text(kIdFileDescription, "notes")
        .press(IDOK);
    AnxAssignDlg dlg(*app, "", &d, parent);
    EXPECT_EQ(dlg.do_modal(), IDOK);
    EXPECT_TRUE(drv.message_boxes().empty());
    EXPECT_EQ(+d.kind, kObjFile);
    EXPECT_EQ(text_of(d), spelt);
    EXPECT_EQ(description_of(d), "notes");
}

// Switching from note to URL keeps the typed note and shows only the URL's
// controls; OK writes the URL's fields only.
TEST_F(AttachDialogs, SwitchingKindsKeepsTheOtherTexts) {
    CvnAnxDescriptor d{};
    Driver drv;
    std::string dump;
    drv.when("106")
        .set_text(kIdNoteEdit, "my note")
        .check(kIdRadioUrl)
        .set_text(kIdUrlEdit, "http://example.invalid/")
        .set_text(kIdUrlDescription, "the site")
        .capture(&dump)
        .press(IDOK);
    AnxAssignDlg dlg(*app, "", &d, parent);
    EXPECT_EQ(dlg.do_modal(), IDOK);
    EXPECT_EQ(dlg.note, "my note");
    EXPECT_EQ(+d.kind, kObjUrl);
    EXPECT_EQ(text_of(d), "http://example.invalid/");
    EXPECT_EQ(description_of(d), "the site");
    const char* area = text_area(d);
    for (std::size_t i = std::strlen(area); i < kPathField; ++i) ASSERT_EQ(area[i], '\0') << i;
    for (int id : {kIdNoteLabel, kIdNoteEdit, kIdPathEdit, kIdBrowse, kIdUrlLabel, kIdUrlEdit,
                   kIdUrlDescriptionLabel, kIdUrlDescription}) {
        const bool url_part =
            id == kIdUrlLabel || id == kIdUrlEdit || id == kIdUrlDescriptionLabel || id == kIdUrlDescription;
        EXPECT_EQ(hidden(dump, id), !url_part) << id << "\n" << dump;
    }
}

// Browse puts the chosen path into the path edit; the filter picked there is
// preselected at the next Browse and apart from the re-assign dialog's.
TEST_F(AttachDialogs, BrowseAndTheRememberedFilters) {
    CvnAnxDescriptor d{};
    Driver drv;
    drv.choose_file("C:\\data\\plan.xls", 3).choose_file("", 2);
    std::string path_shown;
    drv.when("106")
        .check(kIdRadioFile)
        .press(kIdBrowse)
        .run([&](Hwnd dlg) { path_shown = get_dlg_item_text(dlg, kIdPathEdit); })
        .press(kIdBrowse)  // cancelled: the path stays, the filter picked is kept
        .press(IDCANCEL);
    AnxAssignDlg dlg(*app, "", &d, parent);
    EXPECT_EQ(dlg.do_modal(), IDCANCEL);
    EXPECT_EQ(path_shown, "C:\\data\\plan.xls");
    EXPECT_EQ(dlg.path, "C:\\data\\plan.xls");
    ASSERT_EQ(drv.file_dialogs().size(), 2u);
    const FileDialog& first = drv.file_dialogs()[0];
    EXPECT_EQ(first.title, "Procházení souborů");
    EXPECT_EQ(first.flags, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_OVERWRITEPROMPT);
    EXPECT_EQ(first.filter_index, 1);
    EXPECT_EQ(drv.file_dialogs()[1].filter_index, 3);
    EXPECT_EQ(AnxDlgFileOpen::filter_index(), 2);
    EXPECT_EQ(AnxExtDlgFileOpen::filter_index(), 1);  // the re-assign dialog still opens at 1

    // The reverse: a type picked in the re-assign dialog leaves Browse's alone.
    CvnAnxDescriptor file = described(kObjFile, "C:\\docs\\plan.xls", "the plan");
    int selected = -1;
    drv.when("1536")
        .run([&](Hwnd w) {
            selected = static_cast<int>(send_dlg_item_message(w, kOpenFileTypes, CB_GETCURSEL));
        })
        .pick(kOpenFileTypes, 4)
        .press(IDCANCEL);
    AnxExtDlgFileOpen reassign(*app, file, parent);
    EXPECT_FALSE(reassign.run());
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(AnxExtDlgFileOpen::filter_index(), 5);  // a cancelled dialog keeps the user's pick
    EXPECT_EQ(AnxDlgFileOpen::filter_index(), 2);
    EXPECT_TRUE(drv.unused().empty());
}

// The re-assign dialog: the object's name and extension and its
// description to start with, the caption, the type list, and the chosen
// path and typed description coming back.
TEST_F(AttachDialogs, ReassignFile) {
    AnxExtDlgFileOpen::filter_index() = 3;
    CvnAnxDescriptor file = described(kObjFile, "C:\\docs\\plan.xls", "the plan");
    Driver drv;
    std::string dump;
    drv.when("1536")
        .capture(&dump)
        .set_text(kIdFileDescription, "new plan")
        .set_text(kOpenFileName, "C:\\docs\\other.txt")
        .press(IDOK);
    AnxExtDlgFileOpen reassign(*app, file, parent);
    ASSERT_TRUE(reassign.run());
    EXPECT_TRUE(drv.errors().empty());
    EXPECT_EQ(reassign.path(), "C:\\docs\\other.txt");
    EXPECT_EQ(reassign.description(), "new plan");
    EXPECT_NE(dump.find("\"Opakované přiřazení propojeného objektu\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("edit #1152 \"plan.xls\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("edit #1027 \"the plan\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"Soubory prezentací (*.ppt)\""), std::string::npos) << dump;
    EXPECT_EQ(AnxExtDlgFileOpen::filter_index(), 3);

    // Typing past the description's 79 characters shows the overflow message.
    drv.answer_message_box(IDOK);
    drv.when("1536").set_text(kIdFileDescription, std::string(80, 'd')).press(IDCANCEL);
    AnxExtDlgFileOpen again(*app, file, parent);
    EXPECT_FALSE(again.run());
    ASSERT_EQ(drv.message_boxes().size(), 1u);
    EXPECT_EQ(drv.message_boxes()[0].caption, kCaption);
    EXPECT_EQ(again.description(), std::string(79, 'd'));  // taken as the dialog went
}

TEST_F(AttachDialogs, FilterListHasItsTwelveParts) {
    const std::string list = filter_list(app->module());
    std::vector<std::string> parts;
    for (const char* at = list.c_str(); *at != '\0'; at += std::strlen(at) + 1) parts.emplace_back(at);
    const std::vector<std::string> want = {
        "Všechny soubory (*.*)",
        "*.*",
        "Dokumenty Word (*.doc)",
        "*.doc",
        "Soubory prezentací (*.ppt)",
        "*.ppt",
        "Soubory tabulek (*.xlc;*.xls)",
        "*.xlc; *.xls",
        "Textové soubory (*.txt)",
        "*.txt",
        "Multimediální soubory (*.avi;*.wav)",
        "*.avi; *.wav",
    };
    EXPECT_EQ(parts, want);
    EXPECT_EQ(list.size(), std::string(app->load_string(42)).size());  // every "|" became a NUL
}

// The note and URL dialogs on a copy of an object's descriptor.
TEST_F(AttachDialogs, NoteAndUrlDialogsEditTheirCopy) {
    {
        CvnAnxDescriptor d = described(kObjNote, "old note", "");
        Driver drv;
        std::string dump;
        drv.when("105").capture(&dump).set_text(kIdNoteEdit, "new note").press(IDOK);
        AnxNoteDlg dlg(*app, &d, false, parent);
        EXPECT_EQ(dlg.do_modal(), IDOK);
        EXPECT_EQ(text_of(d), "new note");
        EXPECT_NE(dump.find("\"Jan;Sales\""), std::string::npos) << dump;
    }
    {
        // The view's OK on an empty note.
        CvnAnxDescriptor d = described(kObjNote, "", "");
        Driver drv;
        drv.answer_message_box(IDOK);
        drv.when("108").press(IDOK).press(IDCANCEL);
        AnxNoteDlg dlg(*app, &d, true, parent);
        EXPECT_EQ(dlg.do_modal(), IDCANCEL);
        ASSERT_EQ(drv.message_boxes().size(), 1u);
        EXPECT_EQ(drv.message_boxes()[0].text, "Prázdný popis buňky.");
    }
    {
        CvnAnxDescriptor d = described(kObjUrl, "http://old.invalid/", "old");
        Driver drv;
        drv.answer_message_box(IDOK);
        int focused = 0;
        drv.when("1537")
            .set_text(kIdUrlEdit, "")
            .press(IDOK)
            .run([&](Hwnd) { focused = get_dlg_ctrl_id(get_focus()); })
            .set_text(kIdUrlEdit, "http://new.invalid/")
            .set_text(kIdUrlDescription, "new")
            .press(IDOK);
        AnxUrlDlg dlg(*app, &d, parent);
        EXPECT_EQ(dlg.do_modal(), IDOK);
        ASSERT_EQ(drv.message_boxes().size(), 1u);
        EXPECT_EQ(drv.message_boxes()[0].text, "Prázdná adresa URL.");
        EXPECT_EQ(focused, kIdUrlEdit);
        EXPECT_EQ(+d.kind, kObjUrl);
        EXPECT_EQ(text_of(d), "http://new.invalid/");
        EXPECT_EQ(description_of(d), "new");
    }
    // Without a descriptor they end at once with Cancel.
    Driver drv;
    AnxNoteDlg edit(*app, nullptr, false, parent);
    AnxNoteDlg view(*app, nullptr, true, parent);
    AnxUrlDlg url(*app, nullptr, parent);
    EXPECT_EQ(edit.do_modal(), IDCANCEL);
    EXPECT_EQ(view.do_modal(), IDCANCEL);
    EXPECT_EQ(url.do_modal(), IDCANCEL);
    EXPECT_TRUE(drv.errors().empty());
}

TEST_F(AttachDialogs, HelpContexts) {
    CvnAnxDescriptor note = described(kObjNote, "n", "");
    CvnAnxDescriptor url = described(kObjUrl, "http://x.invalid/", "");
    Driver drv;
    drv.when("106").press(kIdAssignHelp).press(IDCANCEL);
    drv.when("105").press(kIdNoteHelp).press(IDCANCEL);
    drv.when("108").press(kIdNoteHelp).press(IDCANCEL);
    drv.when("1537").press(kIdUrlHelp).press(IDCANCEL);
    AnxAssignDlg(*app, "", &note, parent).do_modal();
    AnxNoteDlg(*app, &note, false, parent).do_modal();
    AnxNoteDlg(*app, &note, true, parent).do_modal();
    AnxUrlDlg(*app, &url, parent).do_modal();
    std::vector<std::uintptr_t> contexts;
    for (const w32::HelpRequest& r : w32::help_requests()) {
        EXPECT_EQ(r.file, "C:\\PEVRA\\bin\\CVNANX.HLP");
        contexts.push_back(r.data);
    }
    EXPECT_EQ(contexts, (std::vector<std::uintptr_t>{55003, 57001, 57002, 57003}));
    EXPECT_TRUE(drv.unused().empty());
}

}  // namespace
}  // namespace cvn::anx::test
