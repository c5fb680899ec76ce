// Calculations of a sheet's database on the server: cslCalculate (the
// default calculation or a calculation script, named by the caller or
// picked in the calculation dialog, run synchronously or watched by the
// process poll timer), cslCancelCalc, and the calculation dialog
// RUNCALC_DLG with its template.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "export_guard.hpp"
#include "cvn/w32/shell.hpp"
#include "cvn/winui/dialog.hpp"
#include "cvn/winui/window.hpp"
#include "cvnapi.h"
#include "cvnapi_dbinfo.h"
#include "cvnapi_files.h"
#include "cvnapi_process.h"
#include "cvnapi_srvobj.h"
#include "cvnapi_stream.h"
#include "layer_state.hpp"
#include "memory.hpp"
#include "mbtext32.h"
#include "messages.hpp"
#include "operation_steps.hpp"
#include "sheets.hpp"
#include "strings.hpp"
#include "text_util.hpp"
#include "timers.hpp"

namespace cvn::sheet {

namespace {

using namespace cvn::winui;

// Controls of RUNCALC_DLG.
constexpr int kStateText = 101;
constexpr int kCaptionText = 102;
constexpr int kScriptList = 201;
constexpr int kStartButton = IDOK;
constexpr int kStopButton = 301;
constexpr int kHelpButton = 998;
constexpr const char* kDialogName = "RUNCALC_DLG";

constexpr std::uint16_t kStrNoData = 60;
constexpr std::uint16_t kStrDataChanged = 61;
constexpr std::uint16_t kStrDataUnchanged = 62;
constexpr std::uint16_t kStrCalcRunning = 64;
constexpr std::uint16_t kStrSqlRunning = 65;
constexpr std::uint16_t kStrDefaultScript = 66;

constexpr std::uint32_t kCalcScriptType = 2;
// The script field holds one byte more than this, so a name of 131 bytes still ends in a zero.
constexpr std::size_t kScriptNameMax = 131;
// The data state word of the database information record.
constexpr std::size_t kDataStateOffset = 30;
// show_scripts copies the state word from this fixed offset, so the build stops if the record's
// layout ever moves the field.
static_assert(offsetof(CvnUtilDbInfo, data_status) == kDataStateOffset);

// What one cslCalculate and its dialog share.
struct CalcRecord {
    CslSheetConnection* sheet = nullptr;
    char script[kScriptNameMax + 1] = {};
    // Set until the first successful refresh; later refreshes of the same dialog leave it where
    // the user has moved it.
    bool centre = true;
    CslInstance* instance = nullptr;
    std::int16_t result = 0;   // 0 start the calculation, -9 cancelled or failed
    std::int32_t failure = 0;  // the client API's number when a read closed the dialog
};

void add_template() {
    constexpr std::uint32_t kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    constexpr std::uint32_t kButton = WS_TABSTOP | BS_PUSHBUTTON;
    auto* m = reinterpret_cast<Module*>(own_module());
    m->add_dialog(
        {kDialogName,
         "Kalkulace Corvane",
         kModal,
         0,
         0,
         230,
         140,
         {
             {kCaptionText, "static", "", SS_NOPREFIX, 7, 7, 160, 8},
             {IDC_STATIC, "static", "&Kalkulační skripty:", 0, 7, 20, 160, 8},
             {kScriptList, "listbox", "", LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 30, 160, 80},
             {kStateText, "static", "", SS_NOPREFIX, 7, 116, 216, 16},
             {kStartButton, "button", "Zahájit kalkulaci", WS_TABSTOP | BS_DEFPUSHBUTTON, 174, 7, 50, 14},
             {kStopButton, "button", "Ukončit kalkulaci", kButton, 174, 24, 50, 14},
             {IDCANCEL, "button", "Zrušit", kButton, 174, 41, 50, 14},
             {kHelpButton, "button", "Nápověda", kButton, 174, 58, 50, 14},
         }});
}

// The template is added on the first use only. If adding it throws, the once flag stays unset and
// the next call tries again.
const Module* dialog_module() {
    static std::once_flag once;
    std::call_once(once, add_template);
    return reinterpret_cast<const Module*>(own_module());
}

// Either kind of server process locks the dialog's script list, not only a calculation.
bool process_running(const CslSheetConnection& s) {
    return s.async_state == kAsyncCalc || s.async_state == kAsyncSql;
}

// Fills the list with "[Default]" and the server's calculation scripts and
// shows the data state. 0 or the client API's number.
Status show_scripts(Hwnd dlg, CalcRecord& r) {
    CslSheetConnection& s = *r.sheet;
    const CVN_HINSTANCE api = r.instance->api_instance;
    std::uint16_t count = 0;
    CvnObjectInfo* raw_list = nullptr;
    Status rc = CvnListObjects(s.context, kCalcScriptType, s.application, s.database, &count, &raw_list);
    // The block gets its owner before rc is looked at, so every return below frees it.
    const ApiBlockPtr<CvnObjectInfo> list(raw_list, ApiFreeBlock{api});
    if (rc != 0) return rc;
    (void)send_dlg_item_message(dlg, kScriptList, LB_RESETCONTENT);
    // The default entry goes in first, so it has index 0 and is the one selected below.
    // is_default_script compares against this same string, which is how picking the entry leads to
    // the default calculation.
    const std::string def = layer_string(kStrDefaultScript);
    (void)send_dlg_item_message(dlg, kScriptList, LB_ADDSTRING, 0, reinterpret_cast<LParam>(def.c_str()));
    // A null list adds nothing even if count is not zero; the dialog then offers the default entry
    // alone.
    for (std::uint16_t i = 0; list != nullptr && i < count; ++i) {
        const CvnObjectInfo& object = list.get()[i];
        const std::string name(object.name, strnlen(object.name, sizeof object.name));
        (void)send_dlg_item_message(dlg, kScriptList, LB_ADDSTRING, 0,
                                    reinterpret_cast<LParam>(name.c_str()));
    }
    (void)send_dlg_item_message(dlg, kScriptList, LB_SETCURSEL, 0);
    // Undoes the locking refresh does for a running process, since the same dialog comes back here
    // after a stop.
    enable_window(get_dlg_item(dlg, kScriptList), true);
    enable_window(get_dlg_item(dlg, kStartButton), true);
    enable_window(get_dlg_item(dlg, kStopButton), false);

    CvnUtilDbInfo* raw_info = nullptr;
    rc = CvnGetDatabaseInfo(s.context, s.application, s.database, &raw_info);
    const ApiBlockPtr<CvnUtilDbInfo> info(raw_info, ApiFreeBlock{api});
    if (rc != 0) return rc;
    // Matches none of the cases below, so without a record the text stays empty and clears
    // whatever the state line showed before.
    std::uint16_t state = 0xFFFF;
    if (info != nullptr)
        std::memcpy(&state, reinterpret_cast<const std::uint8_t*>(info.get()) + kDataStateOffset,
                    sizeof state);
    std::string text;
    switch (state) {
        case 0:
            text = layer_string(kStrNoData);
            break;
        case 1:
            text = layer_string(kStrDataChanged);
            break;
        case 2:
            text = layer_string(kStrDataUnchanged);
            break;
        default:
            break;
    }
    (void)set_dlg_item_text(dlg, kStateText, text);
    return 0;
}

// Shows the dialog's state; false (the dialog closed with result -9) when
// the scripts or the database information could not be read.
bool refresh(Hwnd dlg, CalcRecord& r) {
    // Runs when the dialog opens, on kCalcRefreshMessage and after a stop. An exception while
    // reading becomes a status here and takes the same closing path as a failed read, instead of
    // leaving through the dialog procedure.
    CslSheetConnection& s = *r.sheet;
    const Status rc = contained([&]() -> Status {
        (void)set_dlg_item_text(
            dlg, kCaptionText,
            std::string(s.options.caption, strnlen(s.options.caption, sizeof s.options.caption)));
        if (process_running(s)) {
            (void)send_dlg_item_message(dlg, kScriptList, LB_RESETCONTENT);
            enable_window(get_dlg_item(dlg, kScriptList), false);
            enable_window(get_dlg_item(dlg, kStartButton), false);
            enable_window(get_dlg_item(dlg, kStopButton), true);
            (void)set_dlg_item_text(
                dlg, kStateText,
                layer_string(s.async_state == kAsyncCalc ? kStrCalcRunning : kStrSqlRunning));
            return Status();
        }
        return show_scripts(dlg, r);
    });
    // Both fields are set: result keeps the calculation from starting, and failure lets
    // cslCalculate answer the number instead of treating the closed dialog as a plain cancel. The
    // sheet drops the handle before the dialog ends.
    if (rc != 0) {
        r.result = CSL_USER_BREAK;
        r.failure = rc.code();
        s.calc_dialog = nullptr;
        (void)end_dialog(dlg, IDCANCEL);
        return false;
    }
    s.calc_dialog = dlg;
    if (r.centre) {
        center_window(dlg);
        r.centre = false;
    }
    return true;
}

// The common way out on a user's choice. cslCalculate decides by result, not by code: 0 starts the
// script now in the record, -9 starts nothing.
void close_with(Hwnd dlg, CalcRecord& r, std::int16_t result, int code) {
    r.result = result;
    r.sheet->calc_dialog = nullptr;
    (void)end_dialog(dlg, code);
}

void start_picked(Hwnd dlg, CalcRecord& r) {
    const LResult at = send_dlg_item_message(dlg, kScriptList, LB_GETCURSEL);
    // With nothing selected there is no script to run, so the dialog closes as if cancelled.
    if (at == LB_ERR) {
        close_with(dlg, r, CSL_USER_BREAK, IDCANCEL);
        return;
    }
    std::string name;
    // Growing the string can throw, and this runs inside the dialog procedure, so the exception is
    // caught here and ends the dialog as a cancel.
    try {
        const LResult length =
            send_dlg_item_message(dlg, kScriptList, LB_GETTEXTLEN, static_cast<WParam>(at));
        // LB_GETTEXTLEN does not count the ending zero, but LB_GETTEXT writes it. For a name of 7
        // bytes the buffer has 8, and the resize below brings the string back to 7. A negative
        // answer counts as length 0.
        name.assign(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
        (void)send_dlg_item_message(dlg, kScriptList, LB_GETTEXT, static_cast<WParam>(at),
                                    reinterpret_cast<LParam>(name.data()));
        name.resize(std::strlen(name.c_str()));
    } catch (...) {
        close_with(dlg, r, CSL_USER_BREAK, IDCANCEL);
        return;
    }
    std::memset(r.script, 0, sizeof r.script);
    (void)copy_cut(r.script, sizeof r.script, name);
    close_with(dlg, r, 0, IDOK);
}

// Stops whichever process the sheet has, calculation or SQL. The state must be idle before the
// refresh at the end, because refresh would otherwise show the process as still running and keep
// the script list locked.
void stop_process(Hwnd dlg, CalcRecord& r) {
    CslSheetConnection& s = *r.sheet;
    stop_timer(s.timer);
    if (s.context != nullptr) (void)CvnCancelProcess(s.context);
    s.async_state = kAsyncIdle;
    s.timer = 0;
    (void)refresh(dlg, r);
}

LResult calc_dialog_proc(Hwnd dlg, std::uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_INITDIALOG) {
        // The record is stored before anything else, because every later message finds it through
        // the dialog's data.
        set_dialog_data(dlg, lp);
        (void)refresh(dlg, *reinterpret_cast<CalcRecord*>(lp));
        return 1;
    }
    auto* r = reinterpret_cast<CalcRecord*>(dialog_data(dlg));
    // Messages that arrive before WM_INITDIALOG have no record yet and are left to the default
    // handling.
    if (r == nullptr) return 0;
    if (msg == kCalcRefreshMessage) {
        (void)refresh(dlg, *r);
        return 1;
    }
    if (msg != WM_COMMAND) return 0;
    const int id = static_cast<int>(low_word(wp));
    const std::uint32_t code = high_word(wp);
    switch (id) {
        case kStartButton:
            start_picked(dlg, *r);
            return 1;
        case kScriptList:
            // The list also notifies for other events, such as a changed selection; only a double
            // click counts as pressing the start button.
            if (code != LBN_DBLCLK) return 0;
            start_picked(dlg, *r);
            return 1;
        // Closes the dialog only: a process that is running on the server goes on, and its timer
        // is not touched. Ending it takes the stop button.
        case IDCANCEL:
            close_with(dlg, *r, CSL_USER_BREAK, IDCANCEL);
            return 1;
        case kStopButton:
            stop_process(dlg, *r);
            return 1;
        case kHelpButton: {
            const std::string file(r->instance->help_file,
                                   strnlen(r->instance->help_file, sizeof r->instance->help_file));
            (void)w32::win_help(reinterpret_cast<std::uintptr_t>(dlg), file, w32::HelpCommand::Context,
                                CSL_HELP_CALCULATION);
            return 1;
        }
        default:
            return 0;
    }
}

// The comparison ignores case and uses the layer's own text, so a caller of cslCalculate who
// passes that text as the script name also gets the default calculation.
bool is_default_script(const char* name) {
    const std::string def = layer_string(kStrDefaultScript);
    return GCStrcmp(0, name, -1, def.c_str(), -1, GC_CMP_IGNORE_CASE) == 0;
}

// Waits for the end of the sheet's process: polls back to back with the
// pause between them. 0, or the number of a poll that failed.
Status wait_for_process(CslSheetConnection& s) {
    for (bool first = true;; first = false) {
        if (!first) wait_between_polls();
        if (s.context == nullptr) return 0;
        CvnProcessState state{};
        const Status rc = CvnGetProcessState(s.context, &state);
        if (rc != 0) return rc;
        if (state.running == 0) return 0;
    }
}

}  // namespace

}  // namespace cvn::sheet

using namespace cvn::sheet;

// With a script name the calculation starts at once; without one the dialog fills the same record
// first. Both roads then meet at the test of r.result, which is still 0 when no dialog was shown.
CVNSHEET_API int32_t cslCalculate(uint16_t number, const char* sheet, const char* script, int32_t async,
                                  uint32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        OperationScope operation;
        CslInstance* inst = nullptr;
        CslSheetConnection* s = nullptr;
        cvn::Status rc = prologue(number, sheet, true, false, &inst, &s, flags);
        if (rc != 0) return rc;

        CalcRecord r;
        r.sheet = s;
        r.instance = inst;
        if (script != nullptr) {
            (void)copy_cut(r.script, sizeof r.script, script);
        } else {
            // Stays -1 unless dialog_box answers, the value it also uses for a dialog that could
            // not be made.
            std::intptr_t shown = -1;
            const cvn::Status ran = contained([&] {
                write_connection_caption(*s);
                const cvn::winui::Module* m = dialog_module();
                LookScope look;
                shown = cvn::winui::dialog_box(m, kDialogName, cvn::winui::get_active_window(),
                                               &calc_dialog_proc, reinterpret_cast<cvn::winui::LParam>(&r));
            });
            // Covers the paths where neither close_with nor refresh cleared it, such as an
            // exception, so the sheet keeps no handle of a dialog that is gone.
            s->calc_dialog = nullptr;
            if (!ran.ok() || shown == -1) return CSL_DIALOG_FAILED;
            // Tested before result, because a failed read sets both. The caller gets the client
            // API's number here, while a user's cancel falls through to the next test and is
            // answered with 0.
            if (r.failure != 0) return r.failure;
        }
        if (r.result != 0) return 0;

        const Cursor previous = wait_cursor_on(*inst);
        if (is_default_script(r.script))
            rc = CvnDefaultCalc(s->context);
        else
            rc = CvnCalcFile(s->context, s->context, s->application, s->database, r.script, 1);
        if (rc == 0) {
            // Asynchronous: the call returns as soon as the server has accepted the start, and the
            // timer follows the process. The state is set before the timer starts, so no tick can
            // find the sheet idle. The synchronous branch never changes async_state.
            if (async != 0) {
                s->async_state = kAsyncCalc;
                start_poll_timer(*s, kFirstPollMs);
            } else {
                rc = wait_for_process(*s);
            }
        }
        // Reached after a failed start or a failed poll too, so the wait cursor does not stay
        // behind.
        restore_cursor(*inst, previous);
        return rc;
    });
}

// Cancels only a calculation started asynchronously. An SQL process on the same sheet gives
// CSL_NO_CALC, unlike the dialog's stop button, which ends both kinds.
CVNSHEET_API int32_t cslCancelCalc(uint16_t number, const char* sheet, uint32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        OperationScope operation;
        CslSheetConnection* s = nullptr;
        const cvn::Status rc = prologue(number, sheet, false, false, nullptr, &s, flags);
        if (rc != 0) return rc;
        if (s->async_state != kAsyncCalc) return CSL_NO_CALC;
        // Polling ends before the cancel is sent, so the timer does not ask about a process that
        // is being taken down.
        stop_timer(s->timer);
        s->timer = 0;
        // The answer is kept until the state is idle: even when the server refuses the cancel, the
        // sheet no longer counts as calculating, and the caller still gets the error.
        const std::int32_t cancelled = CvnCancelProcess(s->context);
        s->async_state = kAsyncIdle;
        return cancelled;
    });
}
