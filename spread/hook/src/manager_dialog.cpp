// The add-in manager: a modal dialog over the caller's template
// "ADD_IN_DLG" that lists the hooks of [ADDINS], installs the hook typed
// into its eight fields (listed in [ADDINS]) and removes the chosen one.
// Its messages come from this library's string table.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "addin_list.hpp"
#include "addin_module.hpp"
#include "cvn/export_guard.hpp"
#include "cvn/w32/profile.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "cvnaddin.h"
#include "library_refusal.hpp"
#include "mbtext32.h"
#include "text_cut.hpp"

namespace {

namespace ui = cvn::winui;

constexpr const char* kTemplate = "ADD_IN_DLG";
using cvn::addin::kKeys;
using cvn::addin::kProfile;
using cvn::addin::kSection;
constexpr std::size_t kListRead = 512;
constexpr std::size_t kQuestion = 256;
constexpr std::uint32_t kHelpContext = 50001;
constexpr std::uint32_t kTaskModal = 0x2000;
constexpr std::int32_t kNotShown = -14;
constexpr std::uint16_t kErrorLevel = 4;

// Controls.
constexpr int kName = 101;
constexpr int kLibrary = 102;
constexpr int kMenu = 103;
constexpr int kStatusHelp = 104;
constexpr int kContextHelp = 105;
constexpr int kCustom = 106;
constexpr int kStartup = 107;
constexpr int kTermination = 301;
constexpr int kList = 1315;
constexpr int kRemove = 1316;
constexpr int kHelp = 1319;

// Strings.
constexpr std::uint16_t kStrQuestion = 1;
constexpr std::uint16_t kStrRemoveFailed = 2;
constexpr std::uint16_t kStrCaption = 3;
constexpr std::uint16_t kStrUnknown = 15;

// The fields in the order they are read: name, library, menu text, the two
// help texts, the custom, start-up and termination functions.
constexpr int kFields[] = {kName,        kLibrary, kMenu,    kStatusHelp,
                           kContextHelp, kCustom,  kStartup, kTermination};

// The message and the field to lead the user to for each install result
// (0: none).
struct Failure {
    std::int32_t result;
    std::uint16_t text;
    int field;
};
constexpr Failure kFailures[] = {
    {SLX_LIBRARY_FAILED, 7, kLibrary},
    {SLX_NO_NAME, 4, kName},
    {SLX_NO_MENU, 8, kMenu},
    {SLX_NO_CUSTOM, 9, kCustom},
    {SLX_NO_STARTUP, 10, kStartup},
    {SLX_NO_TERMINATION, 11, kTermination},
    {SLX_NO_MEMORY, 5, 0},
    {SLX_DUPLICATE_ADDIN, 12, kName},
    {SLX_DUPLICATE_CUSTOM, 13, kCustom},
    {SLX_TARGET_UNSUPPORTED, 14, 0},
    {SLX_LIST_FULL, 6, 0},
};

// A string of the table in a block of its own (CSLFree'd on scope exit).
class ResString {
public:
    explicit ResString(std::uint16_t id) : text_(LoadResStringAlloc(cvn::addin::own_module(), 0, id)) {}
    ~ResString() { CSLFree(text_); }
    ResString(const ResString&) = delete;
    ResString& operator=(const ResString&) = delete;
    const char* c_str() const { return text_ != nullptr ? text_ : ""; }

private:
    char* text_;
};

// The field's text cut to max bytes at a character boundary, then without
// its leading blanks.
std::string field_text(const std::string& text, std::size_t max) {
    std::string_view v = cvn::addin::cut_text(text.c_str(), max);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    return std::string(v);
}

// Fills the list from ADDIN1 to ADDIN9 (the first field of each non-empty
// value) and puts the focus on the name field.
void fill_list(ui::Hwnd dlg) {
    (void)ui::send_dlg_item_message(dlg, kList, ui::LB_RESETCONTENT);
    for (int n = 1; n <= kKeys; ++n) {
        char value[kListRead] = {};
        (void)cvn::w32::get_profile_string(kProfile, kSection, cvn::addin::key_name(n), "", value,
                                           sizeof value);
        if (value[0] == '\0') continue;
        if (const char* name = GCStrtok(0, value, ",", nullptr))
            (void)ui::send_dlg_item_message(dlg, kList, ui::LB_ADDSTRING, 0,
                                            reinterpret_cast<ui::LParam>(name));
    }
    (void)ui::set_focus(ui::get_dlg_item(dlg, kName));
}

void refresh(ui::Hwnd dlg) {
    (void)ui::send_message(dlg, ui::WM_INITDIALOG, 0, 0);
}

void open(ui::Hwnd dlg, const char* help_path) {
    if (help_path != nullptr)
        (void)ui::set_window_long(dlg, ui::GWL_USERDATA, reinterpret_cast<std::intptr_t>(help_path));
    fill_list(dlg);
    if (help_path != nullptr) {
        const ui::Rect r = ui::window_rect(dlg);
        const int width = r.right - r.left, height = r.bottom - r.top;
        const int screen_width = ui::kScreen.right - ui::kScreen.left;
        const int screen_height = ui::kScreen.bottom - ui::kScreen.top;
        (void)ui::move_window(dlg, (screen_width - width) / 2, (screen_height - height) / 2, width, height);
    }
}

void add(ui::Hwnd dlg) {
    // Each field in a CSLAlloc copy of its own, freed on every path.
    char* copies[std::size(kFields)] = {};
    struct Release {
        char** copies;
        ~Release() {
            for (std::size_t i = 0; i < std::size(kFields); ++i) CSLFree(copies[i]);
        }
    } release{copies};
    std::int32_t rc = 0;
    for (std::size_t i = 0; i < std::size(kFields) && rc == 0; ++i) {
        const std::string text = field_text(ui::get_dlg_item_text(dlg, kFields[i]), SLX_TEXT_MAX);
        void* block = nullptr;
        if (CSLAlloc(static_cast<std::int32_t>(text.size() + 1), &block) != 0 || block == nullptr) {
            rc = SLX_NO_MEMORY;
            break;
        }
        std::memcpy(block, text.c_str(), text.size() + 1);
        copies[i] = static_cast<char*>(block);
    }
    if (rc == 0) {
        const SlxInstallRecord record{copies[0], copies[1], copies[2], copies[3], copies[4],
                                      copies[5], copies[6], copies[7], 1,         0};
        rc = SLXInstall(&record);
    }
    if (rc == 0) {
        for (int id : kFields) (void)ui::set_dlg_item_text(dlg, id, "");
        refresh(dlg);
        return;
    }
    std::uint16_t text = kStrUnknown;
    int field = 0;
    for (const Failure& f : kFailures)
        if (f.result == rc) {
            text = f.text;
            field = f.field;
        }
    const ResString header(kStrCaption), message(text);
    // A refused library: the table's text, then why on a line of its own.
    // A list that cannot be written is not full: its words alone.
    std::string shown = message.c_str();
    if (rc == SLX_LIBRARY_FAILED && !cvn::addin::last_library_refusal().empty())
        shown += "\n" + cvn::addin::last_library_refusal();
    if (rc == SLX_LIST_FULL && !cvn::addin::last_list_refusal().empty())
        shown = cvn::addin::last_list_refusal();
    (void)CSLErrorFunc(0, static_cast<std::uint32_t>(rc), kErrorLevel, header.c_str(), shown.c_str());
    if (field != 0) {
        (void)ui::set_focus(ui::get_dlg_item(dlg, field));
        (void)ui::send_dlg_item_message(dlg, field, ui::EM_SETSEL, 0, -1);
    }
}

void remove(ui::Hwnd dlg) {
    const auto selected = ui::send_dlg_item_message(dlg, kList, ui::LB_GETCURSEL);
    if (selected < 0) return;
    const auto length =
        ui::send_dlg_item_message(dlg, kList, ui::LB_GETTEXTLEN, static_cast<ui::WParam>(selected));
    if (length < 0) return;
    std::string name(static_cast<std::size_t>(length) + 1, '\0');
    (void)ui::send_dlg_item_message(dlg, kList, ui::LB_GETTEXT, static_cast<ui::WParam>(selected),
                                    reinterpret_cast<ui::LParam>(name.data()));
    name.resize(std::strlen(name.c_str()));
    const ResString format(kStrQuestion), caption(kStrCaption);
    char question[kQuestion];
    // The table's own format, which takes the name once.
    (void)std::snprintf(question, sizeof question, format.c_str(), name.c_str());
    if (CSLMessageBox(dlg, question, caption.c_str(), ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    std::int32_t number = 0;
    CslHookRecord* hook = nullptr;
    if (cslGetHookHandlesFromName(name.c_str(), &number, &hook) != 0) {
        const ResString failed(kStrRemoveFailed);
        (void)CSLMessageBox(dlg, failed.c_str(), caption.c_str(),
                            ui::MB_OK | ui::MB_ICONWARNING | kTaskModal);
        return;
    }
    (void)SLXRemove(static_cast<std::uint16_t>(number), hook);
    refresh(dlg);
}

void help(ui::Hwnd dlg) {
    const auto* path = reinterpret_cast<const char*>(ui::get_window_long(dlg, ui::GWL_USERDATA));
    (void)cvn::w32::win_help(reinterpret_cast<std::uintptr_t>(dlg), path != nullptr ? path : "",
                             cvn::w32::HelpCommand::Context, kHelpContext);
}

ui::LResult dialog_proc(ui::Hwnd dlg, std::uint32_t message, ui::WParam wp, ui::LParam lp) {
    if (message == ui::WM_INITDIALOG) {
        open(dlg, reinterpret_cast<const char*>(lp));
        return 0;  // the focus is set
    }
    if (message != ui::WM_COMMAND) return 0;
    const int id = static_cast<int>(ui::low_word(wp));
    switch (id) {
        case ui::IDOK:
            add(dlg);
            return 1;
        case kRemove:
            remove(dlg);
            return 1;
        case kList:
            if (ui::high_word(wp) == ui::LBN_DBLCLK)
                (void)ui::post_message(dlg, ui::WM_COMMAND, ui::make_wparam(kRemove, 0));
            return 1;
        case kHelp:
            help(dlg);
            return 1;
        case ui::IDCANCEL:
            (void)ui::end_dialog(dlg, 0);
            return 1;
        default:
            return 0;
    }
}

}  // namespace

CVNADDIN_API intptr_t cbAddinManager(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    try {
        return dialog_proc(static_cast<ui::Hwnd>(window), message, wparam, lparam);
    } catch (...) {
        return 0;
    }
}

CVNADDIN_API int32_t AddinManager(void* module, const char* help_path) {
    return cvn::guard({kNotShown, kNotShown}, [&]() -> std::int32_t {
        const auto* m = static_cast<const ui::Module*>(module);
        if (m == nullptr || m->dialog(kTemplate) == nullptr) return kNotShown;
        const std::intptr_t rc = ui::dialog_box(m, kTemplate, ui::get_active_window(), &dialog_proc,
                                                reinterpret_cast<ui::LParam>(help_path));
        return rc == -1 ? kNotShown : 0;
    });
}
