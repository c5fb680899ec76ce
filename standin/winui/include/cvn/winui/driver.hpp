// The Driver: what a user does in modal dialogs, message boxes, common
// dialogs and popup menus, scripted by a test.
//
//   Driver d;                                     // in force while alive
//   d.when("LOGIN_DLG").set_text(101, "Local").set_text(102, "admin")
//       .set_text(103, "secret").press(IDOK);
//   d.answer_message_box(IDOK, "Hesla");          // the next box whose text holds "Hesla"
//   run the code that opens the dialog ...
//   EXPECT_TRUE(d.unused().empty());
//
// Each `when` script serves one opening of the dialog, in the order
// scripted. While the dialog's modal loop is idle the driver performs the
// script's next step, so messages a step causes (posted commands, queued
// clicks) are delivered before the next step. When the script runs out, or
// no script fits a dialog that opened, the dialog is cancelled and the
// event logged; a step the user could not do (a disabled or missing
// control) is recorded in errors() and skipped. Texts typed into password
// edits are never logged.
//
// Drivers nest: the newest one alive is in force. Make and destroy them on
// the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/winui/base.hpp"
#include "cvn/winui/common_dialogs.hpp"

namespace cvn::winui {

class Driver;

// The steps of one opening of a dialog.
class CVNWINUI_EXPORT DialogScript {
public:
    // Types text into control id as the user does: focus, select all, replace.
    DialogScript& set_text(int id, std::string text);
    // Ticks or clears a check box (clicks it when its state differs); for a
    // radio button, true clicks it.
    DialogScript& check(int id, bool on = true);
    // Picks line index of a list box (a click), combo box or tab control.
    DialogScript& pick(int id, int index);
    // Picks the line with exactly this text (ASCII case ignored).
    DialogScript& pick_text(int id, std::string text);
    DialogScript& double_click_item(int id, int index);
    // Clicks a button.
    DialogScript& press(int id);
    // Presses a key in the focused control (Enter and Escape reach the dialog).
    DialogScript& key(int vk);
    DialogScript& focus(int id);
    // Shows page index of a property sheet (a click on its tab).
    DialogScript& page(int index);
    // Selects the tree item whose path of texts from the root is given.
    DialogScript& tree_select(int id, std::vector<std::string> path);
    // Clicks item index of a list view (Ctrl held: toggles it in a multiple
    // selection), or the item with exactly this text (ASCII case ignored);
    // double-clicks item index.
    DialogScript& list_view_click(int id, int index, bool ctrl = false);
    DialogScript& list_view_click_text(int id, std::string text, bool ctrl = false);
    DialogScript& list_view_double_click(int id, int index);
    // The Back, Next and Finish buttons of a property sheet in wizard mode.
    DialogScript& wizard_back();
    DialogScript& wizard_next();
    DialogScript& wizard_finish();
    // Any other step, with the dialog window.
    DialogScript& run(std::function<void(Hwnd)> step);
    // Sizes the dialog by its sizing border as the user does (user_resize:
    // the dialog's limits hold); an error for a dialog without one.
    DialogScript& resize(int width, int height);
    // Stores the dialog's text dump at this point.
    DialogScript& capture(std::string* out);

    struct Step;

private:
    friend class Driver;
    explicit DialogScript(std::string name);
    DialogScript& add(std::string what, std::function<bool(Hwnd, std::string&)> act);
    std::string name_;
    std::vector<std::unique_ptr<Step>> steps_;
    std::size_t next_ = 0;
    bool bound_ = false;  // serving a dialog that opened
};

class CVNWINUI_EXPORT Driver {
public:
    Driver();
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // The script for the next opening of the dialog whose template name or
    // number (ResId::text) or caption is name; "*" fits any dialog.
    DialogScript& when(std::string name);
    // The answer to the next message box whose text (or caption) contains
    // text_part ("" fits any). An answer that is not one of its buttons is
    // an error; the box then answers its default.
    Driver& answer_message_box(int button, std::string text_part = {});
    // The next file dialog answers path (empty: cancel).
    Driver& choose_file(std::string path);
    // The same, the user having picked file type filter_index (1-based)
    // before choosing or cancelling: the dialog's index is that one.
    Driver& choose_file(std::string path, int filter_index);
    Driver& choose_font(FontSpec font);
    Driver& cancel_font();
    Driver& choose_printer(std::string printer, int copies = 1);
    Driver& cancel_print();
    // The next popup menu answers this command id (0: dismissed).
    Driver& pick_menu(int id);

    // What happened, in order ("open LOGIN_DLG", "LOGIN_DLG: press 1", ...).
    const std::vector<std::string>& log() const { return log_; }
    // Steps that could not be done.
    const std::vector<std::string>& errors() const { return errors_; }
    // Scripts and answers never used (a test usually expects none).
    std::vector<std::string> unused() const;
    // The dumps of the last popup menus shown, newest last.
    const std::vector<std::string>& menus_shown() const { return menus_; }
    // The message boxes shown while the driver was in force, oldest first.
    struct BoxShown {
        std::string caption, text;
        std::uint32_t type = 0;  // MB_*
    };
    const std::vector<BoxShown>& message_boxes() const { return boxes_; }
    // The file dialogs as they were opened (before the answer), oldest first.
    const std::vector<FileDialog>& file_dialogs() const { return files_; }

    struct Answer;
    // Internal: called by the window system.
    bool on_idle(Hwnd dlg);
    bool on_message_box(std::string_view caption, std::string_view text, std::uint32_t type, int& answer);
    bool on_file(bool save, FileDialog& f);
    bool on_font(FontDialog& f);
    bool on_print(PrintDialog& p);
    bool on_menu(const std::vector<MenuItem>& items, int& id);
    void note(std::string line);
    void error(std::string line);

private:
    friend class DialogScript;
    Answer* take_answer(int kind, std::string_view text);
    std::vector<std::unique_ptr<DialogScript>> scripts_;
    std::vector<std::unique_ptr<Answer>> answers_;
    std::vector<std::pair<Hwnd, DialogScript*>> serving_;
    std::vector<std::string> log_, errors_, menus_;
    std::vector<BoxShown> boxes_;
    std::vector<FileDialog> files_;
    Driver* previous_ = nullptr;
};

// The driver in force, or null.
CVNWINUI_EXPORT Driver* current_driver();

// Every dialog, message box, common dialog and menu event of the process,
// driven or not (bounded: the oldest lines go first). reset() clears it.
CVNWINUI_EXPORT std::vector<std::string> ui_log();
CVNWINUI_EXPORT void clear_ui_log();
CVNWINUI_EXPORT void log_ui(std::string line);

}  // namespace cvn::winui
