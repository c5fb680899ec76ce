// The sheet's currency setting: cslCurrency stores a setting a macro gives,
// or shows the currency dialog CURRENCY_DLG over the outline of the sheet
// database's currency database, fetched into a temporary file and read
// with the layer's own outline reader.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "export_guard.hpp"
#include "cvn/sys_paths.hpp"
#include "cvn/util/temp_names.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/window.hpp"
#include "cvnapi.h"
#include "cvnapi_dbinfo.h"
#include "cvnapi_srvobj.h"
#include "cvnsys_file.h"
#include "layer_dialogs.hpp"
#include "layer_state.hpp"
#include "memory.hpp"
#include "messages.hpp"
#include "outline_reader.hpp"
#include "sheets.hpp"
#include "strings.hpp"
#include "text_util.hpp"

namespace cvn::sheet {

namespace {

using namespace cvn::winui;

// Sets a sheet's currency setting, a text of names joined by "->", straight from a macro's
// argument or through a modal dialog. For the dialog, run_currency_dialog finds the currency
// database, fetches its outline into a temporary file, reads the workbook's setting and runs
// currency_proc. One CurrencyRecord on its stack carries the path and setting in, and the outline
// tree, new setting and result back out. A result of 0 is what lets the setting be stored. Both
// ways end in store_setting, which updates the sheet record first and then hands the same text to
// the workbook.
constexpr const char* kDialogName = "CURRENCY_DLG";
constexpr int kSettingText = 101;
constexpr int kClearButton = 501;
constexpr int kHelpButton = 998;
constexpr std::uint16_t kStrNone = 10;
constexpr std::uint16_t kStrNoCurrencyDb = 25;
constexpr std::uint16_t kStrOutlineUnreadable = 50;
constexpr std::uint32_t kOutlineObject = 1;
constexpr std::int16_t kLevelError = 4;
constexpr const char* kSeparator = "->";

// The four currency dimension kinds (the reader's dimension type codes) in
// the setting's order, with their label and combo box.
struct CurrencyKind {
    std::int32_t type;
    int label;
    int combo;
};
// The order of the rows is the order of the names in the setting, since chosen_setting walks this
// table; it is not the order of the control numbers. The label and combo numbers must match the
// template in add_template.
constexpr CurrencyKind kKinds[] = {{2, 113, 204}, {3, 112, 203}, {4, 110, 201}, {5, 111, 202}};

// Builds the dialog in memory and adds it to the layer's own module. The setting line and the four
// labels are left empty here because fill_dialog writes them once the outline is known.
void add_template() {
    constexpr std::uint32_t kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    constexpr std::uint32_t kButton = WS_TABSTOP | BS_PUSHBUTTON;
    constexpr std::uint32_t kCombo = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
    auto* m = reinterpret_cast<Module*>(own_module());
    m->add_dialog({kDialogName,
                   "Měnová sestava Corvane",
                   kModal,
                   0,
                   0,
                   260,
                   150,
                   {
                       {IDC_STATIC, "static", "Aktuální nastavení:", 0, 7, 7, 180, 8},
                       {kSettingText, "static", "", 0, 7, 17, 246, 8},
                       {113, "static", "", 0, 7, 32, 120, 8},
                       {204, "combobox", "", kCombo, 7, 42, 120, 80},
                       {112, "static", "", 0, 133, 32, 120, 8},
                       {203, "combobox", "", kCombo, 133, 42, 120, 80},
                       {110, "static", "", 0, 7, 62, 120, 8},
                       {201, "combobox", "", kCombo, 7, 72, 120, 80},
                       {111, "static", "", 0, 133, 62, 120, 8},
                       {202, "combobox", "", kCombo, 133, 72, 120, 80},
                       {IDOK, "button", "&Použít", WS_TABSTOP | BS_DEFPUSHBUTTON, 7, 128, 55, 14},
                       {kClearButton, "button", "S&mazat", kButton, 70, 128, 55, 14},
                       {IDCANCEL, "button", "Zrušit", kButton, 133, 128, 55, 14},
                       {kHelpButton, "button", "Nápověda", kButton, 198, 128, 55, 14},
                   }});
}

// Adds the template on the first call only, so that repeated dialogs do not add it to the module
// again. If adding it throws, call_once leaves the flag unset and the next call tries again.
const Module* currency_module() {
    static std::once_flag once;
    std::call_once(once, add_template);
    return reinterpret_cast<const Module*>(own_module());
}

// What one cslCurrency and its dialog share.
struct CurrencyRecord {
    std::string setting;
    std::string path;  // the temporary outline file
    CslInstance* instance = nullptr;
    // Starts as a user break, so a dialog that ends without Apply or Clear leaves the stored
    // setting alone.
    std::int16_t result = CSL_USER_BREAK;  // 0 apply, -9 cancelled or failed
    // Filled by outReadOutlineFile in currency_proc and freed by run_currency_dialog after the
    // dialog has ended; the dialog itself frees neither the reader nor the tree.
    CslOtlReader* reader = nullptr;
    CslOtlNode* root = nullptr;
    // Comes from the same read as the tree and is handed back with it to outFreeTree.
    std::int32_t alias_count = 0;
};

// Reads a fixed-size character array that may be filled to its last byte: strnlen stops at the
// terminator or at size, so a missing terminator does not run on into the next member.
std::string field(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

// Every "&" doubled, so that a static shows it.
std::string doubled_ampersands(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '&') out += '&';
    }
    return out;
}

// Cuts the setting at each "->" into at most four parts, one for each currency kind. "A->B" gives
// "A" and "B"; an empty setting gives one empty part; with five names the fifth is dropped.
std::vector<std::string> split_setting(const std::string& setting) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // The test allows at to equal the size, so a setting that ends in the separator, such as
    // "A->", still yields a last empty part.
    while (out.size() < 4 && at <= setting.size()) {
        const std::size_t end = setting.find(kSeparator, at);
        out.push_back(setting.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + std::strlen(kSeparator);
    }
    return out;
}

// Looks only at the root's direct children, and the first match in outline order wins. A null root
// or a missing kind gives null, which fill_dialog takes as a kind with nothing but the "none"
// entry.
const CslOtlNode* first_dimension_of(const CslOtlNode* root, std::int32_t type) {
    for (const CslOtlNode* d = root != nullptr ? root->first_child : nullptr; d != nullptr; d = d->next)
        if (d->dimension_type == type) return d;
    return nullptr;
}

// The members below the node in outline order, each indented by two blanks
// for every level below the dimension's children.
void add_members(Hwnd dlg, int combo, const CslOtlNode* parent, std::int32_t child_depth) {
    // Walks depth first, each member before its own children, which gives the outline order. With
    // a child_depth of 2, a member at depth 2 gets no blanks and one at depth 3 gets two. The
    // depth must not be below child_depth, since the difference is cast to an unsigned length.
    for (const CslOtlNode* m = parent->first_child; m != nullptr; m = m->next) {
        const std::string line = std::string(static_cast<std::size_t>(2 * (m->depth - child_depth)), ' ') +
                                 (m->name != nullptr ? m->name : "");
        (void)send_dlg_item_message(dlg, combo, CB_ADDSTRING, 0, reinterpret_cast<LParam>(line.c_str()));
        add_members(dlg, combo, m, child_depth);
    }
}

// Asks for the length first and then reads into a buffer with one more byte for the terminator;
// the resize afterwards drops that byte again. An entry that does not exist reports a negative
// length and gives an empty text.
std::string combo_text(Hwnd dlg, int combo, LResult at) {
    const LResult length = send_dlg_item_message(dlg, combo, CB_GETLBTEXTLEN, static_cast<WParam>(at));
    if (length < 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    (void)send_dlg_item_message(dlg, combo, CB_GETLBTEXT, static_cast<WParam>(at),
                                reinterpret_cast<LParam>(text.data()));
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Fills the four combo boxes and selects in each the entry the present setting names. The setting
// holds no kinds, only names, and kinds without a choice are left out of it, so the names are
// matched by text and not by position: in "A->C" the second part may belong to any later kind.
void fill_dialog(Hwnd dlg, CurrencyRecord& r) {
    (void)set_dlg_item_text(dlg, kSettingText, doubled_ampersands(r.setting));
    std::vector<std::string> names = split_setting(r.setting);
    // Marks the parts already matched, so that one part selects an entry in one combo box only.
    // With "X->X" two boxes can each take one of the two.
    std::vector<bool> used(names.size(), false);
    const std::string none = layer_string(kStrNone);
    for (const CurrencyKind& k : kKinds) {
        const CslOtlNode* dim = first_dimension_of(r.root, k.type);
        if (dim != nullptr) {
            const std::string name = dim->name != nullptr ? dim->name : "";
            (void)set_dlg_item_text(dlg, k.label, doubled_ampersands(name));
            (void)send_dlg_item_message(dlg, k.combo, CB_ADDSTRING, 0,
                                        reinterpret_cast<LParam>(name.c_str()));
            // The dimension's own name was added as the first entry; its children start at depth +
            // 1 and so stand without indent below it.
            add_members(dlg, k.combo, dim, dim->depth + 1);
        }
        LResult chosen = CB_ERR;
        // Counted before the "none" entry is added, so the search below covers just the dimension
        // and its members.
        const LResult count = send_dlg_item_message(dlg, k.combo, CB_GETCOUNT);
        for (LResult i = 0; i < count && chosen == CB_ERR; ++i) {
            std::string entry = combo_text(dlg, k.combo, i);
            // The indent made by add_members has to go before the comparison. For an entry of
            // blanks only, find_first_not_of gives npos and the whole text is erased.
            entry.erase(0, entry.find_first_not_of(' '));
            for (std::size_t n = 0; n < names.size(); ++n) {
                if (used[n] || names[n] != entry) continue;
                used[n] = true;
                chosen = i;
                break;
            }
        }
        // The "none" entry goes in last and its index is kept, since it is the selection when no
        // part of the setting matched.
        const LResult none_at =
            send_dlg_item_message(dlg, k.combo, CB_ADDSTRING, 0, reinterpret_cast<LParam>(none.c_str()));
        (void)send_dlg_item_message(dlg, k.combo, CB_SETCURSEL,
                                    static_cast<WParam>(chosen != CB_ERR ? chosen : none_at));
    }
    center_window(dlg);
}

// Puts the setting together from the four selections in the order of kKinds. Kinds left at "none"
// add neither a name nor a separator: "none", "A", "none", "B" gives "A->B", and four times "none"
// gives an empty setting.
std::string chosen_setting(Hwnd dlg) {
    const std::string none = layer_string(kStrNone);
    std::string out;
    for (const CurrencyKind& k : kKinds) {
        const LResult at = send_dlg_item_message(dlg, k.combo, CB_GETCURSEL);
        if (at == CB_ERR) continue;
        std::string text = combo_text(dlg, k.combo, at);
        text.erase(0, text.find_first_not_of(' '));
        if (text.empty() || text == none) continue;
        if (!out.empty()) out += kSeparator;
        out += text;
    }
    return out;
}

// Writes the result before the dialog ends, because run_currency_dialog decides by r.result; of
// the dialog's own return value it tests only -1.
void close_with(Hwnd dlg, CurrencyRecord& r, std::int16_t result, int code) {
    r.result = result;
    (void)end_dialog(dlg, code);
}

// Reads the outline at WM_INITDIALOG and answers the buttons afterwards. It returns 1 for a
// message it handled and 0 for one left to the default handling.
LResult currency_proc(Hwnd dlg, std::uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_INITDIALOG) {
        // Stored before anything that can fail, since later messages find the record only through
        // the dialog data.
        set_dialog_data(dlg, lp);
        auto* r = reinterpret_cast<CurrencyRecord*>(lp);
        std::uint16_t case_word = 0;
        const std::string file = cvn::sys::map_path(r->path);
        const std::int32_t read =
            outReadOutlineFile(&r->reader, file.c_str(), &r->root, &case_word, &r->alias_count, nullptr, 0);
        if (read != CSL_OTL_OK) {
            // After a failed read both pointers are set to null, so that the clean-up in
            // run_currency_dialog does not work on what a broken read left behind.
            r->reader = nullptr;
            r->root = nullptr;
            show_layer_text(r->instance, kStrOutlineUnreadable, kLevelError);
            close_with(dlg, *r, CSL_USER_BREAK, IDCANCEL);
            return 1;
        }
        outMarkDimensionsShown(r->root);
        // A list that could not be filled ends the dialog as a user break.
        if (!contained([&] { fill_dialog(dlg, *r); }).ok()) close_with(dlg, *r, CSL_USER_BREAK, IDCANCEL);
        return 1;
    }
    auto* r = reinterpret_cast<CurrencyRecord*>(dialog_data(dlg));
    // Messages that arrive before WM_INITDIALOG find no record yet and are passed on.
    if (r == nullptr || msg != WM_COMMAND) return 0;
    try {
        switch (static_cast<int>(low_word(wp))) {
            case IDOK:
                r->setting = chosen_setting(dlg);
                close_with(dlg, *r, 0, IDOK);
                return 1;
            case kClearButton:
                // Clear counts as an applied setting: the result is 0 and the empty text is
                // stored, which removes the old one.
                r->setting.clear();
                close_with(dlg, *r, 0, IDOK);
                return 1;
            case IDCANCEL:
                close_with(dlg, *r, CSL_USER_BREAK, IDCANCEL);
                return 1;
            case kHelpButton:
                open_instance_help(dlg, *r->instance, CSL_HELP_CURRENCY);
                return 1;
            default:
                return 0;
        }
    } catch (...) {
        // No exception may leave the window procedure. A setting that could not be put together
        // closes the dialog as a user break, and the stored one stays.
        close_with(dlg, *r, CSL_USER_BREAK, IDCANCEL);
        return 1;
    }
}

// The folder of the temporary outline file: the client libraries' folder
// for temporary files (TEMP, else PEVRAPATH's "client" folder, else the
// system's temporary folder).
std::string temp_folder() {
    // The call's status is dropped; the caller tests the folder for an empty text instead.
    std::string dir;
    (void)cvn::util::client_temp_folder(dir);
    return dir;
}

void remove_file(const std::string& path) {
    CvnSdStatus st{};
    (void)CvnSdFileRemove(&st, path.c_str());
}

// Stores the setting as the sheet's and in its CvnCurrency name.
void store_setting(CslInstance& inst, CslSheetConnection& s, const std::string& setting) {
    // The whole array is cleared first, so nothing of a longer former setting remains behind a
    // shorter one. The workbook then gets the text from the array, already cut to its size, and
    // not the argument.
    std::memset(s.options.currency, 0, sizeof s.options.currency);
    (void)copy_cut(s.options.currency, sizeof s.options.currency, setting);
    if (inst.callbacks.writeNamedValue != nullptr)
        (void)inst.callbacks.writeNamedValue(s.sheet, CSL_NAME_CURRENCY,
                                             layer_string(kStrNameCurrency).c_str(), s.options.currency);
}

// Runs the interactive form from the database state to the stored setting. Once the temporary
// file's name is reserved, both a failed fetch and the end of the dialog remove the file.
Status run_currency_dialog(CslInstance& inst, CslSheetConnection& s) {
    CvnDbState* raw_state = nullptr;
    Status rc = CvnGetDatabaseState(s.context, s.application, s.database, &raw_state);
    std::string currency_db;
    if (raw_state != nullptr) {
        // Takes over the block the API allocated, so that it is freed through the instance's API
        // handle; the name is copied out before that happens.
        const ApiBlockPtr<CvnDbState> state(raw_state, ApiFreeBlock{inst.api_instance});
        currency_db = field(state->currency_db, sizeof state->currency_db);
    }
    if (rc != 0 || currency_db.empty()) {
        show_layer_text(&inst, kStrNoCurrencyDb, kLevelError);
        // Returns the status of the query itself: a database that answers but names no currency
        // database shows the message and ends with 0.
        return rc;
    }

    CurrencyRecord r;
    r.instance = &inst;
    const std::string dir = temp_folder();
    if (dir.empty() || cvn::util::reserve_temp_file_in(dir, cvn::util::kLastTempNumber, r.path) != 0) {
        // Without a file the dialog cannot be shown.
        show_layer_text(&inst, kStrOutlineUnreadable, kLevelError);
        return CSL_DIALOG_FAILED;
    }
    rc = CvnGetObject(s.context, kOutlineObject, s.application, currency_db.c_str(), currency_db.c_str(),
                      r.path.c_str(), 0);
    if (rc != 0) {
        remove_file(r.path);
        return rc;
    }

    // The setting as the workbook holds it now.
    std::memset(s.options.currency, 0, sizeof s.options.currency);
    // The workbook's name outranks the copy in the record, which was cleared just above. Without a
    // read callback the dialog therefore starts with an empty setting.
    if (inst.callbacks.readNamedValue != nullptr) {
        char buffer[260] = {};
        (void)inst.callbacks.readNamedValue(s.sheet, CSL_NAME_CURRENCY,
                                            layer_string(kStrNameCurrency).c_str(), buffer);
        // The callback is not told the buffer's size, so the last byte is set to zero to end the
        // text in any case.
        buffer[sizeof buffer - 1] = '\0';
        (void)copy_cut(s.options.currency, sizeof s.options.currency, buffer);
    }
    r.setting = field(s.options.currency, sizeof s.options.currency);
    std::intptr_t shown = -1;
    {
        LookScope look;
        shown = dialog_box(currency_module(), kDialogName, get_active_window(), &currency_proc,
                           reinterpret_cast<LParam>(&r));
    }
    // Freed only now because the dialog fills its lists from the tree. After a failed read, or
    // when no dialog came up, the root is null and there is no tree to free.
    if (r.root != nullptr) outFreeTree(r.root, r.alias_count);
    outFreeReaderState(r.reader);
    remove_file(r.path);
    if (shown == -1) return CSL_DIALOG_FAILED;
    // Cancelled, or an outline that could not be read: the setting stays.
    if (r.result == 0) store_setting(inst, s, r.setting);
    return 0;
}

}  // namespace

}  // namespace cvn::sheet

using namespace cvn::sheet;

CVNSHEET_API int32_t cslCurrency(uint16_t number, const char* sheet, const char* setting, int32_t unused1,
                                 int32_t unused2, int32_t unused3, uint32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        (void)unused1;
        (void)unused2;
        (void)unused3;
        OperationScope operation;
        CslInstance* inst = nullptr;
        CslSheetConnection* s = nullptr;
        const bool macro = (flags & CSL_OP_MACRO) != 0;
        // A macro may set the currency of a sheet that is not connected, so CSL_NOT_CONNECTED is
        // let through for it; the code below then relies on the sheet record being there. The
        // dialog needs a connection to fetch the outline.
        const cvn::Status rc = prologue(number, sheet, !macro, false, &inst, &s, flags);
        if (rc != 0 && !(macro && rc == CSL_NOT_CONNECTED)) return rc;
        if (macro) {
            // A null setting is stored as an empty one, which clears the currency.
            store_setting(*inst, *s, setting != nullptr ? setting : "");
            return 0;
        }
        return run_currency_dialog(*inst, *s);
    });
}
