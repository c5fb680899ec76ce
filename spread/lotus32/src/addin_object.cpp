// The add-in object's life with the layer: the start on dispatch code 100
// (locale library, layer version, init record, layer instance), the end,
// the dispatch codes run on the sheet the script names, the write bracket
// with the recalculation switch, and the adapter callbacks.
#include "addin_object.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cvn/w32/shell.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/window.hpp"
#include "cvnsheet.h"
#include "documents.hpp"
#include "layer.hpp"
#include "mbtext32.h"
#include "menu.hpp"
#include "seams.hpp"
#include "sheet_callbacks.hpp"
#include "sheet_commands.hpp"
#include "window_hook.hpp"

namespace cvn::lotus32 {

namespace {

// start_addin treats a null answer from this lookup as a failed start, while module_string turns
// it into an empty text.
const void* own_module_handle() {
    return cvn::winui::find_module(kModuleName);
}

}  // namespace

// start_addin and module_string reach these two functions only through the pointers, so another
// function stored here takes effect without a change to either. GCTerm has no such pointer and is
// called directly by addin_end.
seams::GcInitFn seams::gc_init = &GCInit;
seams::ModuleFn seams::module_handle = &own_module_handle;

namespace {

namespace w = cvn::winui;

// Layer ordinals.
enum : std::uint16_t {
    // The number and the function type in call_layer's template argument are written separately at
    // each call. The compiler does not notice when they belong to different functions, so change
    // both together.
    kOrdTerminate = 2,
    kOrdRetrieve = 3,
    kOrdUpdate = 4,
    kOrdZoomOut = 6,
    kOrdKeepOnly = 7,
    kOrdUnlock = 10,
    kOrdConnect = 11,
    kOrdDisconnect = 12,
    kOrdOptions = 13,
    kOrdRedizAroz = 14,
    kOrdCalculate = 16,
    kOrdInit = 18,
    kOrdPivot = 23,
    kOrdCurrency = 27,
    kOrdMemberSelect = 28,
    kOrdGetGlobalOption = 36,
    kOrdSetGlobalOptions = 38,
    kOrdVersion = 63,
    kOrdLibMain = 70,
    kOrdWizard = 75,
    kOrdRemoveOnly = 86,
    kOrdDrill = 88,
    kOrdCascadeEx = 95,
    kOrdSetLocale = 112,
};

constexpr const char* kInstallCaption = "Talvorin Corvane Installation Error";
constexpr const char* kVersionCaption = "Corvane Installation Error";
constexpr const char* kGcInitFailed =
    "Failed in GCInit().  Please contact your database administrator for more information.";
constexpr const char* kSetLocaleFailed =
    "Failed in GCSetLocale().  Please contact your database administrator for more information.";
constexpr const char* kOutOfDate =
    "Your Corvane DLL's are out of date.  Please contact your database administrator for more information.";
constexpr std::uint32_t kMbTaskModal = 0x2000;
// Stored in the object's state_code when the layer's version is refused; the status start_addin
// returns in that case is 1, not this value.
constexpr std::int32_t kVersionRefused = 12;

// 1-2-3 members of the write bracket.
constexpr std::uint32_t kVersionText = 0x014C0211;
constexpr std::uint32_t kCalcSetting = 0x01300A00;
constexpr std::uint32_t kDrawSetting = 0x01740803;
constexpr std::uint32_t kRefresh = 0x01301B00;
// The value begin_write puts into kCalcSetting for the length of the bracket; end_write puts the
// saved setting back.
constexpr std::int16_t kCalcManual = 137;

void error_box(const char* text, const char* caption) {
    (void)w::message_box(w::get_active_window(), text, caption, w::MB_OK | w::MB_ICONERROR | kMbTaskModal);
}

// The module of the library with its string table, made when the library
// loads.
__attribute__((constructor)) void register_module() {
    // Runs while the library loads, before a caller can reach start_addin, so the module and its
    // two strings exist when the start asks for them.
    w::Module* m = w::module(kModuleName);
    m->add_string(kStrHelpFile, "cvn123w.hlp");
    m->add_string(kStrFileExtension, "123");
    register_menu_strings();
}

// A variable that is set but empty gives an empty path, not the default. start_addin then builds
// no help path, and show_help passes an empty text.
std::string pevra_path() {
    const char* p = std::getenv("PEVRAPATH");
    return p != nullptr ? p : "\\PEVRA\\";
}

// ---- the dispatch codes ----

// What a command needs prepared before its layer call.
enum Needs : unsigned {
    // The values are bits and can be combined. When both range bits were set, run_dispatch would
    // follow kNeedsChosenRange, because it tests that one first.
    kNeedsNothing = 0,
    kNeedsChosenRange = 1,  // the range chosen from the selection
    kNeedsUsedRange = 2,
    kNeedsSelection = 4,
};

unsigned needs_of(std::int32_t code) {
    switch (code) {
        // These commands work on the selection itself when it has at least two rows and two
        // columns, otherwise on the used range.
        case 101:
        case 112:
        case 113:
        case 115:
            return kNeedsChosenRange;
        // The layer calls of this group take two ranges: the used range as the data and the
        // selection as the cells the command is about.
        case 102:
        case 103:
        case 104:
        case 105:
        case 111:
        case 120:
        case 122:
        case 124:
            return kNeedsUsedRange | kNeedsSelection;
        // The layer call takes only the used range, yet run_dispatch still demands a readable
        // selection, as it does for every code with a need.
        case 106:
        case 107:
            return kNeedsUsedRange;
        case 109:
            return kNeedsSelection;
        // Codes that land here also run when the sheet text is empty or the selection cannot be
        // read.
        default:
            return kNeedsNothing;
    }
}

Status toggle_dataless_navigation(AddinObject& o) {
    const auto n = static_cast<std::uint16_t>(o.instance_number);
    std::int32_t value = 0;
    const Status rc = call_layer<decltype(cslGetGlobalOption)>(
        kOrdGetGlobalOption, n, std::uint16_t{CSL_GOPT_DATALESS_NAV}, static_cast<void*>(&value));
    if (!rc.ok()) return rc;
    // Any value other than 0 counts as on: 0 becomes 1, while 1 or 5 becomes 0.
    const std::int32_t inverted = value != 0 ? 0 : 1;
    CslGlobalOptionsChange change{};
    // The record holds the address of the new value, not the value, so inverted has to stay alive
    // until cslSetGlobalOptions returns.
    change.dataless_nav = &inverted;
    return call_layer<decltype(cslSetGlobalOptions)>(kOrdSetGlobalOptions, n,
                                                     static_cast<const CslGlobalOptionsChange*>(&change));
}

Status show_help(const AddinObject& o) {
    const bool shown = cvn::w32::win_help(reinterpret_cast<std::uintptr_t>(w::get_active_window()),
                                          o.help_path != nullptr ? o.help_path.get() : "",
                                          cvn::w32::HelpCommand::Context, kHelpContext);
    return shown ? 0 : 1;
}

// The layer call of a prepared command.
Status command(AddinObject& o, std::int32_t code, const char* sheet, CslRange* range, CslRange* selection,
               std::uint32_t flags) {
    // The instance number is kept as a signed 16-bit value and the cast restores the layer's
    // number: 40000 is held as -25536 and goes out as 40000 again.
    const auto n = static_cast<std::uint16_t>(o.instance_number);
    // cslDrill gets the two pointers without const; the other layer calls get these const copies.
    const CslRange* cr = range;
    const CslRange* cs = selection;
    switch (code) {
        // The three codes make the same layer call and differ only in the flags run_dispatch
        // worked out: 0x1 for 101, 0x2 for 112 and 0x4 for 113, with kFromSelection possibly added
        // for the first two.
        case 101:
        case 112:
        case 113:
            return call_layer<decltype(cslRetrieve)>(kOrdRetrieve, n, sheet, cr, flags);
        case 102:
            return call_layer<decltype(cslKeepOnly)>(kOrdKeepOnly, n, sheet, cr, cs, std::uint32_t{0});
        // Codes 103, 120 and 124 share cslDrill and are told apart by two arguments: 0x100 with a
        // last value of 0, 0x80 with 0, and 0x100 with 3.
        case 103:
            return call_layer<decltype(cslDrill)>(kOrdDrill, n, sheet, range, selection, std::uint16_t{0x100},
                                                  std::int32_t{0}, std::uint16_t{0});
        case 104:
            return call_layer<decltype(cslZoomOut)>(kOrdZoomOut, n, sheet, cr, cs, std::uint32_t{0});
        case 105:
            return call_layer<decltype(cslPivot)>(kOrdPivot, n, sheet, cr, cs, std::uint32_t{0});
        case 106:
            return call_layer<decltype(cslWizard)>(kOrdWizard, n, sheet, cr, std::uint32_t{0});
        case 107:
            return call_layer<decltype(cslRedizAroz)>(kOrdRedizAroz, n, sheet, cr, std::uint32_t{0});
        case 108:
            return call_layer<decltype(cslOptions)>(kOrdOptions, n, sheet);
        case 109:
            return call_layer<decltype(cslMemberSelect)>(kOrdMemberSelect, n, sheet, cs);
        case 110:
            // The cast gives the null argument the type of a text pointer; a bare nullptr would
            // reach the template with a type of its own.
            return call_layer<decltype(cslCurrency)>(kOrdCurrency, n, sheet,
                                                     static_cast<const char*>(nullptr), std::int32_t{0},
                                                     std::int32_t{0}, std::int32_t{0}, std::uint32_t{0});
        case 111:
            return call_layer<decltype(cslCascadeEx)>(
                kOrdCascadeEx, n, sheet, cr, cs, static_cast<const char*>(nullptr),
                static_cast<const char*>(nullptr), static_cast<const char*>(nullptr), std::int32_t{0},
                std::uint16_t{0}, std::int32_t{0});
        case 114:
            return call_layer<decltype(cslUnlock)>(kOrdUnlock, n, sheet, std::uint32_t{0});
        case 115:
            return call_layer<decltype(cslUpdate)>(kOrdUpdate, n, sheet, cr, std::uint32_t{0});
        case 116:
            return call_layer<decltype(cslCalculate)>(kOrdCalculate, n, sheet,
                                                      static_cast<const char*>(nullptr), std::int32_t{1},
                                                      std::uint32_t{0});
        case 117: {
            const char* none = nullptr;
            return call_layer<decltype(cslConnect)>(kOrdConnect, n, sheet, none, none, none, none, none,
                                                    std::uint32_t{0});
        }
        case 118:
            return call_layer<decltype(cslDisconnect)>(kOrdDisconnect, n, sheet, std::uint32_t{0});
        case 119:
            return show_help(o);
        case 120:
            return call_layer<decltype(cslDrill)>(kOrdDrill, n, sheet, range, selection, std::uint16_t{0x80},
                                                  std::int32_t{0}, std::uint16_t{0});
        case 122:
            return call_layer<decltype(cslRemoveOnly)>(kOrdRemoveOnly, n, sheet, cr, cs, std::uint32_t{0});
        case 123:
            return toggle_dataless_navigation(o);
        case 124:
            return call_layer<decltype(cslDrill)>(kOrdDrill, n, sheet, range, selection, std::uint16_t{0x100},
                                                  std::int32_t{0}, std::uint16_t{3});
        default:
            // 121, the hook commands until their menu slots are filled, and
            // unknown codes.
            return 1;
    }
}

// ---- the recalculation switch ----

struct SwitchLibrary {
    const char* host_name;
    const char* file;
};
// The host's library names and the files that stand for them.
constexpr SwitchLibrary kSwitchLibraries[] = {
    {"LSXRECALC.DLL", "liblsxrecalc.so"},
    {"LSXRCL91.DLL", "liblsxrcl91.so"},
};

// The comparison is exact, including case. An unknown name gives null, which must not reach the
// path building in probe_switch, so a host name added there needs a row in the table too.
const char* switch_file(const char* host_name) {
    for (const SwitchLibrary& l : kSwitchLibraries) {
        if (std::strcmp(l.host_name, host_name) == 0) return l.file;
    }
    return nullptr;
}

// Looks for the switch once per object: the library the version text
// names, loaded by absolute path from the add-in's folder only.
void probe_switch(AddinObject& o, const std::string& version) {
    const char* host_name = nullptr;
    // Only the beginning of the text counts: "9.5" and "9.5.1" both match here. "9.01" goes to the
    // other library, and "9.0" or an empty text finds none.
    if (version.compare(0, 3, "9.5") == 0) {
        host_name = "LSXRECALC.DLL";
    } else if (version.compare(0, 4, "9.01") == 0) {
        host_name = "LSXRCL91.DLL";
    }
    if (host_name == nullptr) return;
    const std::string folder = switch_folder();
    // A relative folder would be resolved against the current directory of the process, so it ends
    // the search instead.
    if (folder.empty() || folder.front() != '/') return;
    const std::string path = folder + "/" + switch_file(host_name);
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a write.
    // RTLD_LOCAL keeps the library's names away from libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    auto disable = reinterpret_cast<LsxRecalcSwitch>(dlsym(handle, "CvnDisableRecalc"));
    auto enable = reinterpret_cast<LsxRecalcSwitch>(dlsym(handle, "CvnEnableRecalc"));
    // Both functions or neither: with only the disabling one, end_write would have no way to turn
    // recalculation on again.
    if (disable == nullptr || enable == nullptr) {
        dlclose(handle);
        return;
    }
    // The library stays loaded for the rest of the process.
    extension().disable_recalc = disable;
    extension().enable_recalc = enable;
    // The two pointers are shared through extension(), while this flag belongs to the object. The
    // write bracket tests both, so an object whose own search failed does not use a switch found
    // by another.
    o.recalc_switch_found = 1;
}

LsxArg int16_arg(std::int16_t v) {
    LsxArg a{};
    a.type = LSX_T_INTEGER;
    a.value.i16 = v;
    return a;
}

// ---- the adapter callbacks ----

// The layer then takes its defaults.
std::int32_t read_named_value(const char*, std::int32_t, const char*, char*) {
    return 1;
}
// The gesture options: the value word is the option's state.
std::int32_t write_named_value(const char*, std::int32_t kind, const char*, const char* value) {
    // Only the pointer is tested, so an empty text still means on and null means off. Other kinds
    // are accepted without effect.
    if (kind == CSL_NAME_DOUBLE_CLICK) extension().double_click = value != nullptr ? 1 : 0;
    if (kind == CSL_NAME_RIGHT_MOUSE) extension().right_mouse = value != nullptr ? 1 : 0;
    return 0;
}
std::int32_t show_pivot_feedback(const char* sheet, CslRange*, CslRange*, const char*, const char*) {
    return pivot_feedback(sheet);
}
// No interruption is offered.
std::int32_t check_user_break(const char*, std::int32_t* pressed) {
    if (pressed != nullptr) *pressed = 0;
    return 0;
}
std::int32_t set_status_text(const char*) {
    return 0;
}
// Writes use the write bracket instead; the previous state is not written.
std::int32_t set_screen_updating(std::int32_t, std::int32_t*) {
    return 0;
}
std::int32_t set_page_header_footer(const char*, const char*) {
    return 0;
}

}  // namespace

std::string module_string(std::uint16_t id) {
    const auto* m = static_cast<const w::Module*>(seams::module_handle());
    return m != nullptr ? m->string(id) : std::string();
}

// The test looks at the process-wide pointer and the application, not at started. Callbacks the
// layer makes during cslInit therefore already find the object, although started is set only
// afterwards.
AddinObject* usable_object() {
    AddinObject* o = extension().addin;
    return o != nullptr && valid(o->application) ? o : nullptr;
}

std::string switch_folder() {
    // An empty setting counts as unset and falls through to the library's own folder.
    if (const char* s = std::getenv("CVN_LOTUS_SWITCH_DIR"); s != nullptr && *s != '\0') return s;
    const std::string& own = own_file();
    const std::size_t slash = own.find_last_of('/');
    return slash == std::string::npos ? std::string() : own.substr(0, slash);
}

void fill_callbacks(CslCallbacks& c) {
    // The whole record is cleared first, so a callback without a line below is null instead of
    // holding leftover memory.
    c = CslCallbacks{};
    c.readRange = &read_range;
    c.writeRange = &write_range;
    c.readNamedValue = &read_named_value;
    c.writeNamedValue = &write_named_value;
    c.showPivotFeedback = &show_pivot_feedback;
    c.insertCells = &insert_cells;
    c.selectRange = &select_range;
    c.newSheet = &new_sheet;
    c.saveOrCloseWorkbook = &save_or_close;
    c.installAddinFunction = &install_addin_function;
    c.getActiveSheetName = &active_sheet_name;
    c.clearSheet = &clear_sheet;
    c.getSelection = &get_selection;
    c.runAddinCommand = &run_hook_command;
    c.checkUserBreak = &check_user_break;
    c.setStatusText = &set_status_text;
    c.setScreenUpdating = &set_screen_updating;
    c.displayMessage = nullptr;
    c.moveSheet = &move_sheet;
    c.renameSheet = &rename_sheet_callback;
    c.printSheet = &print_sheet;
    c.setPageHeaderFooter = &set_page_header_footer;
    c.setNavigationCheck = &set_navigation_check;
}

Status start_addin(AddinObject& o) {
    // Only a completed start sets started. A second code 100 then does nothing, while one after a
    // failed start runs all the steps again; GC_ALREADY is accepted below for that case.
    if (o.started != 0) return 0;
    // 1. Paths and a clean slate.
    const std::string pevra = pevra_path();
    if (o.context != nullptr) o.instance = o.context->instance;
    o.help_path.reset();
    o.instance_number = 0;
    clear_hook_slots();
    // 2. The locale library; 3. the layer's locale. Failures are shown and
    // the start goes on.
    const std::string locale_dir = pevra + "\\" + "locale";
    const std::int32_t gc = seams::gc_init(locale_dir.c_str(), 0, 0, 0, 0);
    if (gc != GC_OK && gc != GC_ALREADY) error_box(kGcInitFailed, kInstallCaption);
    const std::int32_t locale = call_layer<decltype(cslSetLocale)>(kOrdSetLocale);
    if (locale != 0 && locale != 10) error_box(kSetLocaleFailed, kInstallCaption);
    // 4. This object is the add-in object from now.
    extension().addin = &o;
    // 5. The module and the layer's version.
    if (seams::module_handle() == nullptr) return 1;
    (void)call_layer<decltype(CSLLibMain)>(kOrdLibMain);
    // The status of the version call is dropped. If the call writes nothing, the comparison sees
    // this 0.
    std::int32_t version = 0;
    (void)call_layer<decltype(cslVersion)>(kOrdVersion, &version);
    // The versions must be equal; a newer layer is refused like an older one. The record and its
    // callbacks are not handed over before this check has passed.
    if (version != CSL_INTERFACE_VERSION) {
        error_box(kOutOfDate, kVersionCaption);
        o.state_code = kVersionRefused;
        return 1;
    }
    // 6. The init record.
    LayerBlock<CslInitRecord> record;
    // The record lives in the layer's memory and LayerBlock frees it on every return below. A good
    // status can still come with no block, hence the second test.
    if (const Status rc = layer_block(sizeof(CslInitRecord), record); !rc.ok()) return rc;
    if (!record) return kOutOfMemory;
    fill_callbacks(record->callbacks);
    record->maxRows = 8192;
    record->maxColumns = 256;
    record->adapterMode = CSL_MODE_INTERACTIVE;
    record->hostVersion = 11;
    // 7. The help file's path, and the object's copy.
    const std::string help = module_string(kStrHelpFile);
    // With PEVRAPATH set to C:\PV and the help file cvn123w.hlp, the path becomes
    // C:\PV\bin\cvn123w.hlp. snprintf cuts a longer path to the field and still ends it with a
    // zero, which the strlen below relies on.
    if (!help.empty() && !pevra.empty()) {
        std::snprintf(record->helpFilePath, sizeof record->helpFilePath, "%s\\bin\\%s", pevra.c_str(),
                      help.c_str());
        const std::size_t n = std::strlen(record->helpFilePath) + 1;
        LayerBlock<char> copy;
        if (const Status rc = layer_block(n, copy); !rc.ok() || !copy) return !rc.ok() ? rc : kOutOfMemory;
        std::memcpy(copy.get(), record->helpFilePath, n);
        // show_help needs the path for as long as the object lives, but the record is released
        // right after cslInit, so the object owns a copy.
        o.help_path = std::move(copy);
    }
    // 8. The file extension.
    const std::string extension_text = module_string(kStrFileExtension);
    if (!extension_text.empty())
        std::snprintf(record->fileExtension, sizeof record->fileExtension, "%s", extension_text.c_str());
    // 9. The layer instance. The layer keeps its own copy of the record.
    std::uint16_t number = 0;
    const Status rc = call_layer<decltype(cslInit)>(kOrdInit, static_cast<const CslInitRecord*>(record.get()),
                                                    static_cast<std::uint16_t*>(&number));
    // Released before the status is looked at, so the success and the failure path free the record
    // alike.
    record.reset();
    if (!rc.ok()) return rc;
    o.instance_number = static_cast<std::int16_t>(number);
    // Set last: addin_end calls cslTerminate only when this is set, and so only for an instance
    // the layer really gave out.
    o.started = 1;
    return 0;
}

// Works after a start that failed halfway as well: the menu, the instance and the hook slots are
// each tested before they are touched, while GCTerm and the resets run every time. The layer ends
// before the locale library it was started after.
void addin_end(AddinObject& o) {
    // 1. The help path.
    o.help_path.reset();
    // 2. The add-in menu's reference (its items stay in the menu bar).
    if (o.menu_built != 0 && valid(o.addin_menu)) {
        // The end goes on whatever the release answers (a failure was
        // posted by the call's error hook).
        (void)product_call(o, o.addin_menu, LSX_CM_DROP_USE, 0, nullptr, 0, nullptr);
        // Emptying the reference keeps a second end from releasing the same use twice.
        o.addin_menu = {};
    }
    // 3. The layer instance; 4. the locale library.
    if (o.started != 0)
        (void)call_layer<decltype(cslTerminate)>(kOrdTerminate,
                                                 static_cast<std::uint16_t>(o.instance_number));
    // With started back at 0, a second end skips cslTerminate, and a later code 100 runs the full
    // start again.
    o.started = 0;
    o.instance_number = 0;
    (void)GCTerm(0);
    // The layer has withdrawn every hook; their texts go with the object.
    if (extension().addin == &o) clear_hook_slots();
    // The process-wide pointer never names a freed object.
    if (extension().addin == &o) extension().addin = nullptr;
}

Status run_dispatch(AddinObject& o, std::int32_t code, const char* sheet) {
    // The start comes before the sheet check because it needs no sheet, so a script may send 100
    // without a text.
    if (code == 100) return start_addin(o);
    if (sheet == nullptr) return 1;
    Ref document;
    // An empty text is allowed but names no document. No selection is read then, and only commands
    // without needs get through. A text whose document cannot be found ends every command,
    // including those without needs.
    if (*sheet != '\0') {
        if (const Status rc = find_document(o, sheet, document); !rc.ok()) return rc;
    }
    // A hook command needs neither range nor selection.
    if (code >= kFirstHookCode && code < kFirstHookCode + kHookSlots)
        return run_hook_command(code - kFirstHookCode);
    // A failing selection read refuses only the commands that need it.
    Ref selection;
    // The command gets a pointer into this block, so the block has to live until command returns.
    LayerBlock<SelectionRecord> record;
    const bool have_selection =
        document.valid() && current_selection(o, document, selection, record).ok() && record != nullptr;

    const unsigned needs = needs_of(code);
    if (needs != kNeedsNothing && !have_selection) return 1;
    CslRange range{};
    std::uint32_t flags = 0;
    if ((needs & kNeedsChosenRange) != 0) {
        // The starting flags are 0x1 for 101, 0x2 for 112, 0x4 for 113 and 0 for 115. Only 101 and
        // 112 pass them on to be marked: 101 with a 3 by 2 selection ends as 0x1 with
        // kFromSelection, with a single cell as plain 0x1.
        flags = code == 101 ? 0x1 : code == 112 ? 0x2 : code == 113 ? 0x4 : 0;
        std::uint32_t* marked = code == 101 || code == 112 ? &flags : nullptr;
        if (const Status rc =
                range_from_selection(o, document, sheet, &record->ranges[0], true, marked, range);
            !rc.ok())
            return rc;
    } else if ((needs & kNeedsUsedRange) != 0) {
        if (const Status rc = range_from_selection(o, document, sheet, nullptr, false, nullptr, range);
            !rc.ok())
            return rc;
    }
    // For a code without range needs the range is still all zero; the layer calls of those codes
    // do not take it.
    return command(o, code, sheet, &range, have_selection ? &record->ranges[0] : nullptr, flags);
}

Status begin_write(AddinObject& o) {
    if (!valid(o.application)) return 0;
    if (o.recalc_probe_pending != 0) {
        // Cleared before the version is read, so a failing read or a missing library is not tried
        // again on each later write.
        o.recalc_probe_pending = 0;
        LsxArg text{};
        const Status rc = product_call(o, o.application, LSX_CM_GET, kVersionText, nullptr, 0, &text);
        if (!rc.ok()) return rc;
        std::string version;
        if ((text.type & LSX_T_BASE_MASK) == LSX_T_STRING && text.value.str != 0) {
            version = string_text(text.value.str);
            // The string handed over by the call belongs to the add-in and is released once its
            // text has been copied.
            extension().services->string_release(text.value.str);
        }
        probe_switch(o, version);
    }
    LsxArg saved{};
    if (const Status rc = product_call(o, o.application, LSX_CM_GET, kCalcSetting, nullptr, 0, &saved);
        !rc.ok())
        return rc;
    // The whole value is kept, with its type, so that end_write hands back what 1-2-3 gave without
    // interpreting it.
    o.saved_setting = saved;
    LsxArg manual = int16_arg(kCalcManual);
    if (const Status rc = product_call(o, o.application, LSX_CM_PUT, kCalcSetting, &manual, 1, nullptr);
        !rc.ok())
        return rc;
    // The switch library is optional: without it the bracket relies on the manual setting alone.
    if (o.recalc_switch_found != 0 && extension().disable_recalc != nullptr) extension().disable_recalc(&o);
    LsxArg off = long_arg(0);
    return product_call(o, o.application, LSX_CM_PUT, kDrawSetting, &off, 1, nullptr);
}

Status end_write(AddinObject& o) {
    if (!valid(o.application)) return 0;
    // Comes before the first product call, because each of those can end the function; the switch
    // is thus turned back even when restoring the setting fails.
    if (o.recalc_switch_found != 0 && extension().enable_recalc != nullptr) extension().enable_recalc(&o);
    LsxArg saved = o.saved_setting;
    if (const Status rc = product_call(o, o.application, LSX_CM_PUT, kCalcSetting, &saved, 1, nullptr);
        !rc.ok())
        return rc;
    // Drawing is set to on rather than to an earlier state, since begin_write does not read that
    // state.
    LsxArg on = long_arg(1);
    if (const Status rc = product_call(o, o.application, LSX_CM_PUT, kDrawSetting, &on, 1, nullptr); !rc.ok())
        return rc;
    // The refresh follows the restored calculation setting and drawing, so it runs with both in
    // force.
    return product_call(o, o.application, LSX_CM_CALL, kRefresh, nullptr, 0, nullptr);
}

}  // namespace cvn::lotus32
