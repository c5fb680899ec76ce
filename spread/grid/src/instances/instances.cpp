// Grid API instances: CvnGSetPath, CvnGInit (locale, layer check, init
// record check, layer instance without user interface, global options for
// a program), CvnGTerm, CvnGVersion and CvnGGetAPIInstance.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cvnapi.h"
#include "cvnnet_status.h"
#include "cvngrid.h"
#include "cvnsheet.h"
#include "cvnsys.h"
#include "cvn/sys_paths.hpp"
#include "cvn/winui/window.hpp"
#include "grids.hpp"
#include "guard.hpp"
#include "host_callbacks.hpp"
#include "mbtext32.h"
#include "registry.hpp"
#include "report.hpp"
#include "strings.hpp"

namespace cvn::grid {

namespace {

constexpr std::int32_t kNoMatch = 1130600;  // the system layer's directory search found nothing
constexpr std::uint32_t kDirectoryFilter = 16;

bool gc_ok(std::int32_t rc) {
    return rc == GC_OK || rc == GC_ALREADY;
}

// Step 1: PEVRAPATH's locale folder, or the library's own folder when that
// one is not there; the first choice when the search cannot be made.
std::string locale_folder() {
    const char* pevra = std::getenv("PEVRAPATH");
    std::string dir = std::string(pevra != nullptr ? pevra : "\\PEVRA\\") + "\\" + "locale";
    CvnSdStatus* st = nullptr;
    if (CvnSdInit(&st) != 0 || st == nullptr) return dir;
    CvnSdFindRec rec{};
    const std::int32_t rc = CvnSdFileFindFirst(st, dir.c_str(), kDirectoryFilter, &rec);
    if (rc == 0)
        (void)CvnSdFileFindClose(st, &rec);
    else if (rc == kNoMatch)
        dir = own_folder();
    (void)CvnSdTerm(st);
    return dir;
}

// The program's callback while the client API is started again to say why
// the layer's start of it failed (the layer shows that start's messages
// only to an instance it has made).
thread_local const Reporter* t_explaining = nullptr;
thread_local bool t_told = false;

std::int32_t forward_api_message(std::uint32_t, std::uint32_t number, std::uint16_t level, const char* header,
                                 const char* text) {
    const Reporter* reporter = t_explaining;
    if (reporter == nullptr || reporter->callback == nullptr) return 0;
    t_told = true;
    const char* words = text != nullptr ? text : "";
    const std::int32_t answer =
        reporter->callback(static_cast<std::int32_t>(reporter->user_data), static_cast<std::int32_t>(number),
                           level, header != nullptr ? header : words, words);
    if (answer != 0)
        (void)CSLMessageBox(cvn::winui::get_active_window(), words, kErrorCaption, kErrorBoxStyle);
    return 0;
}

bool client_api_status(std::int32_t rc) {
    return rc >= 1000000;
}

// The layer could not start its client API instance (status rc of the
// client API): the program's callback learns why in the client API's own
// words. The client API is started once more, as the layer starts it, with
// a message function that hands its messages to the callback (a folder
// that cannot hold the client id file names the file and why); where it
// has no words of its own (no message database, no locale) the grid's
// text says so, under the client API's number.
void explain_client_api_start(const Reporter& reporter, std::int32_t rc) {
    if (reporter.callback == nullptr || !client_api_status(rc)) return;
    CvnInitRec rec{};
    rec.api_version = CVNAPI_VERSION;
    rec.max_contexts = 1;
    rec.message_fn = &forward_api_message;
    t_explaining = &reporter;
    t_told = false;
    CVN_HINSTANCE api = nullptr;
    (void)CvnInit(&rec, &api);
    if (api != nullptr) (void)CvnTerm(api);
    t_explaining = nullptr;
    if (t_told) return;
    if (rc == CVNAPI_NO_MSGDB_PATH || (rc >= CVNNET_NO_MSGDB_NAME && rc <= CVNNET_MSGDB_GROUP))
        (void)report(reporter, rc, Text::NoMessageDatabase, "CvnGInit");
    else if (rc == CVNAPI_LOCALE_START || rc == CVNAPI_LOCALE_SET || rc == CVNAPI_LOCALE_HANDLE)
        (void)report(reporter, rc, Text::LocaleNotSet, "CvnGInit");
}

// What keeps the client id file from being had, in the settings folder
// rule's own words, the ones the client API gives: the folder and what is
// wrong with it and what would mend it; for a folder that can be used and
// written, the folder and that the file must be written there. Said
// whether or not the client API could tell the program itself.
std::string client_id_trouble() {
    try {
        const cvn::sys::UserFolder folder = cvn::sys::windows_folder();
        std::string why = cvn::sys::folder_write_problem(folder);
        if (!why.empty()) return why;
        return "[" + cvn::sys::map_path(folder.path) + "] " +
               report_text(Text::ClientIdFileNeedsRoom, "CvnGInit");
    } catch (...) {
        return {};
    }
}

// Steps 6 and 7: the layer instance and the global options of a program.
Status start_layer(GridInstance& inst) {
    void* block = nullptr;
    if (CSLAlloc(static_cast<std::int32_t>(sizeof(CslInitRecord)), &block) != 0 || block == nullptr)
        return CVNG_INIT_FAILED;
    const std::unique_ptr<CslInitRecord, decltype(&CSLFree)> rec(static_cast<CslInitRecord*>(block),
                                                                 &CSLFree);
    fill_callbacks(rec->callbacks, inst.reporter.callback);
    rec->maxRows = static_cast<std::int32_t>(inst.max_rows);
    rec->maxColumns = static_cast<std::int32_t>(inst.max_columns);
    rec->useCtl3d = 0;
    rec->adapterMode = CSL_MODE_NO_UI;
    rec->messageUserData = static_cast<std::int32_t>(inst.reporter.user_data);
    rec->hostVersion = 0;
    std::uint16_t number = 0;
    if (const std::int32_t rc = cslInit(rec.get(), &number); rc != 0 || number == 0) {
        explain_client_api_start(inst.reporter, rc);
        // The client API delivers an instance with its client id file's
        // warning, on which the layer goes on only for a user who sees the
        // warning: a program without a user interface stops, and is told so,
        // why and what to change.
        if (rc == CVNAPI_CLIENT_ID_FILE)
            (void)report_with(inst.reporter, rc, Text::ClientIdFileStops, "CvnGInit", client_id_trouble());
        return CVNG_INIT_FAILED;
    }

    // No double-click or right-mouse actions, no undo, no log routing or
    // purge, no questions, no dataless navigation, no persistent
    // connection; both request option words on; the message level as it is.
    const std::int32_t off = 0;
    const std::int32_t on = 1;
    CslGlobalOptionsChange change{};
    change.double_click = &off;
    change.retrieve_dblclk = &off;
    change.right_mouse = &off;
    change.redizaroz = &off;
    change.route_messages = &off;
    change.purge_log = &off;
    change.display_unknowns = &off;
    change.save_prompt = &off;
    change.dataless_nav = &off;
    change.persistent_connection = &off;
    change.first_retrieval_option = &on;
    change.second_retrieval_option = &on;
    if (cslSetGlobalOptions(number, &change) != 0) {
        (void)cslTerminate(number);
        return CVNG_INIT_FAILED;
    }
    inst.layer_instance = number;
    return CVNG_OK;
}

Status init(const CvnGInitRec* init, CVNG_HINSTANCE* out) {
    if (init == nullptr || out == nullptr) {
        const Reporter reporter = init != nullptr ? Reporter{init->message, init->user_data} : Reporter{};
        return report(reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, "CvnGInit", init == nullptr ? 1 : 2);
    }
    // 1 and 2: the multi-byte library; it stays started whatever follows.
    const std::string dir = locale_folder();
    if (!gc_ok(GCInit(dir.c_str(), 0, 0, 0, 0))) return CVNG_GC_INIT_FAILED;
    if (!gc_ok(GCSetLocale(nullptr, GC_LOCALE_SYSTEM))) return CVNG_GC_LOCALE_FAILED;
    // 3. The layer's global state and version.
    (void)CSLLibMain();
    std::int32_t version = 0;
    if (cslVersion(&version) != 0 || version != CSL_INTERFACE_VERSION) return CVNG_BAD_LAYER_VERSION;
    // 4. The init record.
    if (init->version > CVNG_VERSION) return CVNG_BAD_VERSION;
    if (init->max_rows > CVNG_MAX_ROWS_LIMIT || init->max_columns > CVNG_MAX_COLUMNS_LIMIT)
        return CVNG_BAD_LIMITS;
    // 5 to 8.
    auto inst = std::make_unique<GridInstance>();
    inst->version = init->version;
    inst->max_rows = init->max_rows;
    inst->max_columns = init->max_columns;
    inst->reporter = Reporter{init->message, init->user_data};
    if (Status s = start_layer(*inst); !s.ok()) return s;
    // 9.
    GridInstance* made = nullptr;
    const std::uint16_t number = inst->layer_instance;
    try {
        made = &add_instance(std::move(inst));
    } catch (...) {
        (void)cslTerminate(number);
        return CVNG_INIT_FAILED;
    }
    *out = reinterpret_cast<CVNG_HINSTANCE>(made);
    return CVNG_OK;
}

Status term(GridInstance& inst) {
    while (!inst.grids.empty()) destroy_grid(*inst.grids.front());
    (void)cslTerminate(inst.layer_instance);
    const std::unique_ptr<GridInstance> gone = take_instance(inst);
    (void)GCTerm(0);
    return CVNG_OK;
}

Status set_path(const char* path) {
    if (path == nullptr) return CVNG_NULL_ARGUMENT;
    if (std::strlen(path) > CVNG_MAX_PATH_LENGTH) return CVNG_LAYER_FAILED;
    if (setenv("PEVRAPATH", path, 1) != 0) return -1;
    return CvnSetPath(path);
}

}  // namespace

}  // namespace cvn::grid

using namespace cvn::grid;

CVNGRID_API int32_t CvnGSetPath(const char* path) {
    return guarded(CVNG_LAYER_FAILED, [&] { return set_path(path); });
}

CVNGRID_API int32_t CvnGInit(const CvnGInitRec* init_record, CVNG_HINSTANCE* instance) {
    return guarded(CVNG_INIT_FAILED, [&] { return init(init_record, instance); });
}

CVNGRID_API int32_t CvnGTerm(CVNG_HINSTANCE instance) {
    return on_instance(instance, "CvnGTerm", [&](GridInstance& inst) { return term(inst); });
}

CVNGRID_API int32_t CvnGVersion(uint32_t* version) {
    return guarded(CVNG_NO_MEMORY, [&]() -> cvn::Status {
        if (version == nullptr) return CVNG_NULL_ARGUMENT;
        *version = CVNG_VERSION;
        return CVNG_OK;
    });
}

CVNGRID_API int32_t CvnGGetAPIInstance(CVNG_HINSTANCE instance, CVN_HINSTANCE* api_instance) {
    return on_instance(instance, "CvnGGetAPIInstance", [&](GridInstance& inst) -> cvn::Status {
        if (api_instance == nullptr)
            return report(inst.reporter, CVNG_NULL_ARGUMENT, Text::NullArgument, "CvnGGetAPIInstance", 2);
        CVN_HINSTANCE api = nullptr;
        if (cslGetInstFromSS(inst.layer_instance, &api) != 0 || api == nullptr) return CVNG_NO_API_INSTANCE;
        *api_instance = api;
        return CVNG_OK;
    });
}
