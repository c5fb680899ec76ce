// The entry points the host calls by name: xlAutoOpen (locale, layer check,
// command procedures, menu and Help item, macro functions, main window,
// version and hook, kept texts, init record and layer instance),
// xlAutoClose (the same undone in reverse), xlAutoAdd, xlAutoRemove and
// xlAddInManagerInfo.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addin_menu.hpp"
#include "addin_state.hpp"
#include "callbacks.hpp"
#include "conversions.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/window.hpp"
#include "cvnexcel.h"
#include "gesture_hook.hpp"
#include "layer_imports.hpp"
#include "mbtext32.h"
#include "registration_tables.hpp"
#include "seams.hpp"
#include "sheets.hpp"
#include "strings.hpp"
#include "xl_call.hpp"
#include "export_guard.hpp"

namespace cvn::excel {

seams::GcInitFn seams::gc_init = &GCInit;

namespace {

namespace w = cvn::winui;

constexpr const char* kCaption = "Talvorin Corvane Installation Error";
constexpr const char* kGcInitFailed =
    "Failed in GCInit().  Please contact your database administrator for more information.";
constexpr const char* kSetLocaleFailed =
    "Failed in GCSetLocale().  Please contact your database administrator for more information.";
constexpr const char* kOutOfDate =
    "Your Talvorin Corvane DLL's are out of date.  Please contact your database administrator for more "
    "information.";
constexpr const char* kNotInstalled =
    "Talvorin Corvane failed to install!  This could be caused by simultaneously installing a custom hook "
    "and "
    "running a macro which quits Excel.  Please contact technical support if you continue to have problems.";
constexpr std::uint32_t kMbTaskModal = 0x2000;

void install_error(const char* text) {
    (void)w::message_box(w::get_active_window(), text, kCaption, w::MB_OK | w::MB_ICONERROR | kMbTaskModal);
}

std::string pevra_path(const char* fallback) {
    const char* p = std::getenv("PEVRAPATH");
    return p != nullptr ? p : fallback;
}

// Version character to host version and row limit.
void init_values(char v, std::int16_t* host_version, std::int32_t* max_rows) {
    switch (v) {
        case '4':
        case '5':
        case '7':
            *host_version = static_cast<std::int16_t>(v - '0');
            *max_rows = 16370;
            break;
        case '8':
        case '9':
            *host_version = 8;
            *max_rows = 65536;
            break;
        default:
            *host_version = 0;
            *max_rows = 0;
    }
}

// The host's answer is an error value (or the call failed).
bool failed(int rc, const XlValue& v) {
    return rc != XLR_OK || v.kind == XLK_ERR;
}

void set_name_removed(std::uint16_t id) {
    std::string name = load_string(id);
    (void)xl_command(XLF_SET_NAME, {xl_str(name.data())});
}

std::u16string widen(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        char32_t cp = c;
        std::size_t len = 1;
        if (c >= 0xF0 && i + 3 < s.size()) {
            cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
                 (s[i + 3] & 0x3Fu);
            len = 4;
        } else if (c >= 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            len = 3;
        } else if (c >= 0xC0 && i + 1 < s.size()) {
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            len = 2;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

char* load_alloc(std::uint16_t id) {
    using Fn = char*(CSL_HMODULE, std::uint16_t, std::uint16_t);
    auto* f = reinterpret_cast<Fn*>(import_address(kOrdLoadResStringAlloc));
    return f != nullptr ? f(own_module(), 0, id) : nullptr;
}

void free_kept_texts() {
    AddinState& s = state();
    for (char** p : {&s.error_na, &s.error_value, &s.error_num}) {
        layer_free(*p);
        *p = nullptr;
    }
    s.automation_names.clear();
    s.help_file.clear();
}

void load_kept_texts() {
    AddinState& s = state();
    s.error_na = load_alloc(kStrErrorNA);
    s.error_value = load_alloc(kStrErrorValue);
    s.error_num = load_alloc(kStrErrorNum);
    if (s.version != 8 && s.version != 9) return;
    // The program id, the Zoom In, Zoom Out, Pivot and Navigate Without Data
    // command names, then Application, Run and Macro; the narrow copies go
    // once converted.
    const std::uint16_t ids[] = {kStrProgId, 196, 197, 198, 199, kStrApplication, kStrRun, kStrMacro};
    for (std::uint16_t id : ids) {
        char* narrow = load_alloc(id);
        std::string text = narrow != nullptr ? narrow : "";
        layer_free(narrow);
        if (id >= 196 && id <= 199 && !text.empty()) text.erase(0, 1);  // the placeholder
        s.automation_names.push_back(widen(text));
    }
}

// Step 8: the top-level "XLMAIN" window whose handle has the low 16 bits
// the host gives; the earlier value stays when none is found.
void find_main_window() {
    XlValue low{};
    if (xl(XLS_MAIN_WINDOW, &low, {}) != XLR_OK) return;
    const auto bits = static_cast<std::uint16_t>(low.kind == XLK_INT ? low.val.w : 0);
    for (w::Hwnd win : w::top_level_windows()) {
        const std::string cls = w::class_name(win);
        if (cls.size() != 6 || strncasecmp(cls.c_str(), "XLMAIN", 6) != 0) continue;
        if ((reinterpret_cast<std::uintptr_t>(win) & 0xFFFF) == bits) {
            state().main_window = win;
            return;
        }
    }
}

// Step 9: the first character of GET.WORKSPACE(2).
void read_version() {
    AddinState& s = state();
    HostValue text;
    if (xl(XLF_GET_WORKSPACE, text, {xl_num(2)}) != XLR_OK) return;
    if (text->kind == XLK_STR && text->val.str != nullptr && text->val.str[0] > 0) {
        s.version_char = static_cast<char>(text->val.str[1]);
        s.version = s.version_char >= '0' && s.version_char <= '9' ? s.version_char - '0' : 0;
    }
}

// Removes the gesture hook when the open stops after installing it: the
// close finds no instance then, and the hook's procedure must not outlive
// the add-in once the host unloads it.
class HookUntilReady {
public:
    HookUntilReady() = default;
    HookUntilReady(const HookUntilReady&) = delete;
    HookUntilReady& operator=(const HookUntilReady&) = delete;
    ~HookUntilReady() {
        if (!ready_) (void)UnhookExcelWindowEx(0);
    }
    void ready() { ready_ = true; }

private:
    bool ready_ = false;
};

int open_addin() {
    AddinState& s = state();
    scratch().empty();
    // 1. The locale library.
    const std::string locale_dir = pevra_path("\\PEVRA\\") + "\\" + "locale";
    const std::int32_t gc = seams::gc_init(locale_dir.c_str(), 0, 0, 0, 0);
    if (gc != GC_OK && gc != GC_ALREADY) {
        install_error(kGcInitFailed);
        return 0;
    }
    // The layer, bound by ordinal; a missing entry means an older layer.
    if (!bind_layer()) {
        install_error(kOutOfDate);
        return 0;
    }
    // 2. The layer's locale.
    const std::int32_t locale = call_layer<std::int32_t()>(kOrdSetLocale);
    if (locale != 0 && locale != 10) {
        install_error(kSetLocaleFailed);
        return 0;
    }
    // 3. Start-up, version and state of the layer.
    (void)call_layer<std::int32_t()>(kOrdLibMain);
    std::int32_t version = 0;
    if (call_layer<std::int32_t(std::int32_t*)>(kOrdVersion, &version) != 0 ||
        version != CSL_INTERFACE_VERSION) {
        install_error(kOutOfDate);
        return 0;
    }
    void* local = nullptr;
    (void)call_layer<std::int32_t(void**)>(kOrdGetLocalData, &local);
    if (local == nullptr) {
        install_error(kNotInstalled);
        return 0;
    }
    // 4. International settings.
    {
        HostValue intl;
        const int intl_rc = xl(XLF_GET_WORKSPACE, intl, {xl_num(37)});
        if (failed(intl_rc, *intl)) return 0;
    }
    // 5. The command procedures, then the menu table.
    HostValue module_name;
    if (xl(XLS_MODULE_NAME, module_name, {}) != XLR_OK) module_name.reset();
    // 6. The menu, unless it is on bar 1 already.
    if (!add_addin_menu(*module_name).ok()) return 0;
    // 7. The macro functions.
    for (int code : kMacroCodes)
        register_procedure(*module_name, static_cast<std::uint16_t>(kStrMacroProcBase + code),
                           static_cast<std::uint16_t>(kStrMacroNameBase + code), true, code);
    module_name.reset();
    // 8. The main window; 9. the version and the gesture hook.
    find_main_window();
    read_version();
    (void)HookExcelWindowEx(s.main_window, static_cast<unsigned char>(s.version_char));
    HookUntilReady hook;
    // 10. Texts kept until close.
    load_kept_texts();
    // 11. The init record.
    void* block = nullptr;
    if (layer_alloc(static_cast<std::int32_t>(sizeof(CslInitRecord)), &block) != 0 || block == nullptr)
        return 0;
    auto* rec = static_cast<CslInitRecord*>(block);
    std::memset(rec, 0, sizeof *rec);
    fill_callbacks(rec->callbacks);
    rec->maxColumns = 256;
    std::memcpy(rec->fileExtension, "xls", 4);
    rec->useCtl3d = 1;
    rec->adapterMode = CSL_MODE_INTERACTIVE;
    init_values(s.version_char, &rec->hostVersion, &rec->maxRows);
    std::snprintf(rec->helpFilePath, sizeof rec->helpFilePath, "%s", help_file_path().c_str());
    s.help_file = rec->helpFilePath;
    s.last_row = static_cast<std::uint16_t>(rec->maxRows - 1);
    s.last_column = static_cast<std::uint8_t>(rec->maxColumns - 1);
    // 12. The layer instance.
    std::uint16_t number = 0;
    const std::int32_t init =
        call_layer<std::int32_t(const CslInitRecord*, std::uint16_t*)>(kOrdInit, rec, &number);
    layer_free(rec);
    if (init != 0) return 0;
    s.entry = InstanceEntry{number, getpid(), s.main_window};
    s.instance = number;
    hook.ready();
    return 1;
}

int close_addin() {
    AddinState& s = state();
    scratch().empty();
    // 1. The kept texts.
    free_kept_texts();
    // 2. The instance entry. Without one only a gesture hook the open left
    // goes: its procedure must not outlive the add-in.
    if (!lookup_instance()) {
        if (gestures().hook != nullptr) (void)UnhookExcelWindowEx(0);
        return 1;
    }
    // 3. The undo copy of the active sheet.
    {
        // Freed here, while the layer is still bound.
        LayerText sheet;
        if (active_sheet_name(&sheet).goes_on() && sheet)
            (void)call_layer<std::int32_t(std::uint16_t, const char*)>(kOrdClearUndoBuffer, s.instance,
                                                                       sheet.get());
    }
    // 4. The entry and the hook.
    s.entry.reset();
    (void)UnhookExcelWindowEx(0);
    // 5. The command names, then the menu and the Help item.
    for (int n = 1; n <= kCommandCount; ++n)
        set_name_removed(static_cast<std::uint16_t>(kStrExcelNameBase + n));
    set_name_removed(kStrHelpExcelName);
    (void)remove_addin_menu();
    // 6. The macro function names.
    for (int code : kMacroCodes) set_name_removed(static_cast<std::uint16_t>(kStrMacroNameBase + code));
    // 7. The layer instance and the locale library.
    (void)call_layer<std::int32_t(std::uint16_t)>(kOrdTerminate, s.instance);
    (void)GCTerm(0);
    unbind_layer();
    return 1;
}

}  // namespace

}  // namespace cvn::excel

using namespace cvn::excel;

// An open stopped by anything thrown answers 0 (not ready); a close always 1.
CVNEXCEL_API int32_t xlAutoOpen(void) {
    return guarded_as<std::int32_t>([] { return open_addin(); }, [](std::int32_t) noexcept { return 0; });
}

CVNEXCEL_API int32_t xlAutoClose(void) {
    return guarded_as<std::int32_t>([] { return close_addin(); }, [](std::int32_t) noexcept { return 1; });
}

CVNEXCEL_API int32_t xlAutoAdd(void) {
    return guarded([&]() -> std::int32_t { return 1; });
}

CVNEXCEL_API int32_t xlAutoRemove(void) {
    return guarded([&]() -> std::int32_t { return 1; });
}

CVNEXCEL_API struct XlValue* xlAddInManagerInfo(struct XlValue* action) {
    static XlValue answer;
    static unsigned char title[257];
    answer = XlValue{};
    // Anything thrown gives the #VALUE! record, as any other action does.
    const auto value_error = [](std::int32_t) noexcept {
        answer = XlValue{};
        answer.kind = XLK_ERR;
        answer.val.err = XLE_VALUE;
        return &answer;
    };
    return guarded_as<XlValue*>(
        [&]() -> XlValue* {
            HostValue number;
            const int rc = xl(XLS_COERCE, number, {action, xl_int(XLK_INT)});
            if (rc == XLR_OK && number->kind == XLK_INT && number->val.w == 1) {
                const std::string text = load_plain(kStrTitle);
                const std::size_t n = text.size() > 255 ? 255 : text.size();
                title[0] = static_cast<unsigned char>(n);
                std::memcpy(title + 1, text.data(), n);
                title[n + 1] = 0;
                answer.kind = XLK_STR;
                answer.val.str = title;
                return &answer;
            }
            return value_error(0);
        },
        value_error);
}
