// The layer's global state: CSLLibMain (once per process, under the
// start-up lock), the global options read from corvane.ini, the message
// database and log paths, cslVersion, cslGetLocalData, and the library's
// load and unload steps.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "cvn/save_target.hpp"
#include "cvn/loaded_file.hpp"
#include "export_guard.hpp"
#include "sheet_testing.hpp"
#include "cvn/status.hpp"
#include "cvn/sys_paths.hpp"
#include "cvn/w32/profile.hpp"
#include "layer_state.hpp"
#include "strings.hpp"
#include "text_util.hpp"

namespace cvn::sheet {

namespace {

std::mutex& startup_lock() noexcept {
    return lasting<std::mutex>();
}

std::atomic<GlobalState*> g_state{nullptr};

char* dup_text(const std::string& text) {
    void* block = nullptr;
    if (CSLAlloc(static_cast<std::int32_t>(text.size() + 1), &block) != 0) return nullptr;
    std::memcpy(block, text.c_str(), text.size() + 1);
    return static_cast<char*>(block);
}

std::uint32_t read_key(const std::string& profile, const std::string& section, std::uint16_t key_id,
                       std::uint32_t def) {
    return static_cast<std::uint32_t>(
        w32::get_profile_int(profile, section, layer_string(key_id), static_cast<int>(def)));
}

void read_options(GlobalState& g) {
    const std::string profile = g.profile_path != nullptr ? g.profile_path : "";
    const std::string section = layer_string(kStrGlobalSection);
    CslGlobalOptions& o = g.options;
    // The order of the reads is the profile's documented order.
    o.double_click = static_cast<std::int32_t>(read_key(profile, section, kStrKeyDoubleClick, 1));
    o.retrieve_dblclk = static_cast<std::int32_t>(read_key(profile, section, kStrKeyRetrieveDblClk, 0));
    o.right_mouse = static_cast<std::int32_t>(read_key(profile, section, kStrKeyRightMouse, 1));
    o.redizaroz = static_cast<std::int32_t>(read_key(profile, section, kStrKeyRedizAroz, 1));
    o.route_messages = static_cast<std::int32_t>(read_key(profile, section, kStrKeyRouteMessages, 0));
    o.display_unknowns = static_cast<std::int32_t>(read_key(profile, section, kStrKeyDisplayUnknowns, 1));
    o.unknown_answer = 1;
    o.persistent_connection = 0;
    o.first_retrieval_option = 1;
    o.second_retrieval_option = 1;
    o.purge_log = static_cast<std::int32_t>(read_key(profile, section, kStrKeyPurgeLog, 1));
    o.display_banner = static_cast<std::int32_t>(read_key(profile, section, kStrKeyDisplayBanner, 1));
    o.message_level = static_cast<std::int16_t>(read_key(profile, section, kStrKeyErrorLevel, 2));
    o.save_prompt = static_cast<std::int32_t>(read_key(profile, section, kStrKeyMemSelSaveMsg, 0));
    o.dataless_nav = static_cast<std::int32_t>(read_key(profile, section, kStrKeyDatalessNav, 0));
    g.fast_cvn_cell = w32::get_profile_int(profile, section, "FastCvnCell", 1);
    o.message_threshold = threshold_of(o.message_level);
}

std::string profile_path_text() {
    std::string dir = sys::windows_dir();
    if (dir.empty()) return {};  // no usable Windows directory: no profile
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir + layer_string(kStrProfileFile);
}

std::string log_path_text() {
    const std::string var = layer_string(kStrPevraPath);
    const char* pevra = std::getenv(var.c_str());
    std::string path;
    if (pevra != nullptr) {
        // String 67 is "%s\messages.log": the value, a backslash, the name.
        const std::string format = layer_string(kStrLogPathFormat);
        const std::size_t at = format.find("%s");
        path = at == std::string::npos ? format : format.substr(0, at) + pevra + format.substr(at + 2);
    } else {
        path = layer_string(kStrLogPathDefault);
    }
    return path;
}

// The log path's buffer: the path and its NUL.
constexpr std::size_t kLogPathBuffer = 256;

// Removes the log at start-up, under the save rule's look: the name is
// taken away from the folder the look holds, and a link on the way that
// another user can move (a folder link of the user's renamed onto a folder
// of the path) stops it. In a folder other users can write (an
// installation folder a team shares) only an entry of the user's or root's
// goes: a log another user made there is his, and stays. Removing a name
// (the user's log, his link, a second name of his file) changes no file it
// names, which keeps its other names. A log that cannot be removed stays.
void purge_log(const char* log_path) {
    std::string why;
    (void)sys::remove_saved_file(log_path, why);
}

// Frees a global state and the texts it holds.
struct StateFree {
    void operator()(GlobalState* g) const noexcept {
        if (g == nullptr) return;
        (void)CSLFree(g->profile_path);
        (void)CSLFree(g->msgdb_path);
        (void)CSLFree(g->log_path);
        (void)CSLFree(g);
    }
};

// The global state; what it holds so far goes back if making it throws.
GlobalState* build_state() {
    void* block = nullptr;
    if (CSLAlloc(static_cast<std::int32_t>(sizeof(GlobalState)), &block) != 0) return nullptr;
    std::unique_ptr<GlobalState, StateFree> held(static_cast<GlobalState*>(block));
    GlobalState* g = held.get();
    g->module = own_module();
    g->builtin_look = 1;  // no separate 3-D look library exists here
    g->cursors[0] = Cursor::ClientBefore;
    g->cursors[1] = Cursor::ClientAfter;
    g->cursors[2] = Cursor::Server;
    g->profile_path = dup_text(profile_path_text());
    read_options(*g);
    // The message database lies beside the layer's own file: folder names
    // may hold periods, so the folder is taken whole.
    g->msgdb_path = dup_text(own_folder() + "/" + layer_string(kStrMessageDb));
    // A log path longer than its buffer is not used: cut, it would name
    // another file. There is then no log, and the first message routed to
    // it says once that it cannot be written.
    const std::string log_text = log_path_text();
    void* log = nullptr;
    if (log_text.size() < kLogPathBuffer && CSLAlloc(kLogPathBuffer, &log) == 0) {
        copy_cut(static_cast<char*>(log), kLogPathBuffer, log_text);
        g->log_path = static_cast<char*>(log);
    }
    if (g->options.purge_log != 0 && g->log_path != nullptr) purge_log(g->log_path);
    return held.release();  // the process's now
}

int anchor = 0;  // an address inside the layer's own file

}  // namespace

GlobalState* global_state() {
    return g_state.load();
}

std::int16_t threshold_of(std::int16_t level) {
    switch (level) {
        case 1:
            return 2;
        case 2:
            return 3;
        case 3:
            return 4;
        case 4:
            return 9;
        default:
            return 2;
    }
}

const char* own_file() {
    static const std::string path = cvn::loaded_file(&anchor, true);
    return path.c_str();
}

std::string own_folder() {
    return cvn::folder_part(own_file(), ".");
}

void InstanceListLock::lock() noexcept {
    // Taking the lock twice on one thread would hang; it is our own fault.
    // A debug build stops there; a release build counts the inner hold so
    // the host is neither hung nor ended, and the matching unlock keeps the
    // outer hold.
    if (CVN_NEVER(held_by_me())) {
        ++nested_;
        return;
    }
    mutex_.lock();
    holder_.store(std::this_thread::get_id());
}

void InstanceListLock::unlock() noexcept {
    if (nested_ > 0) {
        --nested_;
        return;
    }
    holder_.store(std::thread::id{});
    mutex_.unlock();
}

InstanceListLock& instance_lock() noexcept {
    return lasting<InstanceListLock>();
}

}  // namespace cvn::sheet

using namespace cvn::sheet;

CVNSHEET_API int32_t CSLLibMain(void) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        std::lock_guard guard(startup_lock());
        if (g_state.load() != nullptr) return 1;
        // Start-up answers 1 whatever happened: a state that could not be
        // built (-13) leaves cslGetLocalData giving NULL, and the adapter
        // then refuses to start.
        (void)contained([] { g_state.store(build_state()); });
        return 1;
    });
}

CVNSHEET_API int32_t cslVersion(int32_t* version) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        if (version != nullptr) *version = CSL_INTERFACE_VERSION;
        return 0;
    });
}

CVNSHEET_API int32_t cslGetLocalData(void** data) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        if (data != nullptr) *data = g_state.load();
        return 0;
    });
}

namespace {
// The load step makes the start-up lock.
__attribute__((constructor)) void layer_attach() {
    (void)startup_lock();
    (void)instance_lock();
}

std::atomic<bool> g_process_ending{false};

// The end of the process (or the layer's unload): every instance still
// alive is ended.
void layer_exit() {
    g_process_ending.store(true);
    cvn::sheet::layer_detach();
}
}  // namespace

namespace cvn::sheet {

void arrange_process_end() {
    // Run at exit before the static objects made until now are destroyed
    // (exit runs its steps in the reverse order of their arrangement): the
    // client API's, which the first instance's CvnInit has made. A library
    // destructor would run after all of them. An unload of the layer runs
    // the step as well.
    static std::once_flag once;
    std::call_once(once, [] { (void)std::atexit(&layer_exit); });
}

bool process_ending() noexcept {
    return g_process_ending.load();
}

}  // namespace cvn::sheet

namespace cvn::sheet::testing {
CslGlobalOptions* global_options() noexcept {
    GlobalState* g = global_state();
    return g != nullptr ? &g->options : nullptr;
}
std::string profile_path() {
    GlobalState* g = global_state();
    return g != nullptr && g->profile_path != nullptr ? g->profile_path : "";
}
std::string log_path() {
    GlobalState* g = global_state();
    return g != nullptr && g->log_path != nullptr ? g->log_path : "";
}
std::string message_db_path() {
    GlobalState* g = global_state();
    return g != nullptr && g->msgdb_path != nullptr ? g->msgdb_path : "";
}
std::int32_t fast_cvn_cell() noexcept {
    GlobalState* g = global_state();
    return g != nullptr ? g->fast_cvn_cell : 0;
}
std::int16_t instance_count() noexcept {
    GlobalState* g = global_state();
    return g != nullptr ? g->instance_count : 0;
}
bool make_spare_state() {
    const std::unique_ptr<GlobalState, StateFree> spare(build_state());
    return spare != nullptr;
}
}  // namespace cvn::sheet::testing
