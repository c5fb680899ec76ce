// Loading of the ODBC driver manager by name, the process's environment
// handle and the reporting of ODBC diagnostics as messages 1021013/1021014.
#include "odbc_driver_manager.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "api_guard.hpp"
#include "cvnnet_msg.h"

namespace cvn::api::odbc {
namespace {

constexpr const char* kDefaultLibrary = "libodbc.so.2";
constexpr const char* kDefaultInstaller = "libodbcinst.so.2";

// A setting's text, or the default when it is unset or empty.
std::string setting(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return (v == nullptr || *v == '\0') ? std::string(fallback) : std::string(v);
}

// Every pair of libraries loaded so far keeps its entry points (and the
// environment it allocated) for the life of the process: connections made
// through one keep using it even when a later listing loads another.
// The local road is used from one thread; nothing here is locked.
struct Loaded {
    std::map<std::pair<void*, void*>, std::unique_ptr<DriverManager>> by_library;
    DriverManager* current = nullptr;
};
Loaded& loaded() {
    static Loaded* state = new Loaded();  // never destroyed: the libraries stay too
    return *state;
}

template <class Fn>
bool look_up(void* lib, const char* name, Fn& out) noexcept {
    void* sym = dlsym(lib, name);
    if (sym == nullptr) return false;
    out = reinterpret_cast<Fn>(sym);
    return true;
}

}  // namespace

DriverManager* load_driver_manager() noexcept {
    try {
        const std::string lib_name = setting("CVN_ODBC_LIBRARY", kDefaultLibrary);
        const std::string inst_name = setting("CVN_ODBCINST_LIBRARY", kDefaultInstaller);
        void* lib = dlopen(lib_name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) return nullptr;
        void* inst = dlopen(inst_name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (inst == nullptr) return nullptr;

        DriverManager found;
        const bool all =
            look_up(lib, "SQLAllocEnv", found.alloc_env) &&
            look_up(lib, "SQLAllocConnect", found.alloc_connect) &&
            look_up(lib, "SQLDisconnect", found.disconnect) &&
            look_up(lib, "SQLFreeConnect", found.free_connect) &&
            look_up(lib, "SQLDataSources", found.data_sources) &&
            look_up(lib, "SQLAllocStmt", found.alloc_stmt) &&
            look_up(lib, "SQLDriverConnect", found.driver_connect) &&
            look_up(lib, "SQLColumns", found.columns) && look_up(lib, "SQLBindCol", found.bind_col) &&
            look_up(lib, "SQLFetch", found.fetch) && look_up(lib, "SQLFreeStmt", found.free_stmt) &&
            look_up(lib, "SQLExecDirect", found.exec_direct) && look_up(lib, "SQLTables", found.tables) &&
            look_up(lib, "SQLError", found.error) &&
            look_up(lib, "SQLNumResultCols", found.num_result_cols) &&
            look_up(lib, "SQLColAttributes", found.col_attributes) &&
            look_up(inst, "SQLGetPrivateProfileString", found.profile_string);
        if (!all) return nullptr;

        Loaded& state = loaded();
        auto& slot = state.by_library[{lib, inst}];
        if (!slot) slot = std::make_unique<DriverManager>(found);
        state.current = slot.get();
        return state.current;
    } catch (...) {
        return nullptr;
    }
}

DriverManager* loaded_driver_manager() noexcept {
    return loaded().current;
}

DriverManager* driver_manager_for_connection() noexcept {
    DriverManager* dm = loaded_driver_manager();
    return dm != nullptr ? dm : load_driver_manager();
}

bool ensure_environment(CvnSessionBlock& session, DriverManager& dm) {
    if (dm.env != nullptr) return true;
    SqlHEnv env = nullptr;
    if (!sql_ok(dm.alloc_env(&env)) || env == nullptr) {
        report_odbc_error(session, dm, env, nullptr, nullptr);
        return false;
    }
    dm.env = env;
    return true;
}

void report_odbc_error(CvnSessionBlock& session, const DriverManager& dm, SqlHEnv env, SqlHDbc dbc,
                       SqlHStmt stmt) {
    // Each call of SQLError hands out the next diagnostic record; a driver
    // manager that never says "no more" is cut off after a few.
    constexpr int kMaxRecords = 8;
    for (int i = 0; i < kMaxRecords; ++i) {
        SqlChar state[6] = {};
        SqlInteger native = 0;
        SqlChar text[512] = {};
        SqlSmallInt text_len = 0;
        if (!sql_ok(dm.error(env, dbc, stmt, state, &native, text, sizeof text, &text_len))) return;
        state[sizeof state - 1] = 0;
        text[sizeof text - 1] = 0;
        (void)report(session, CVNAPI_ODBC_STATE, CVN_MSG_INFO, state, CVN_ARG_STRING, text, CVN_ARG_STRING);
        const std::int32_t number = native;
        (void)report(session, CVNAPI_ODBC_NATIVE, CVN_MSG_INFO, &number, CVN_ARG_INT32);
    }
}

}  // namespace cvn::api::odbc

#include "odbc_local.hpp"

namespace cvn::api::odbc {

void forget_driver_manager() noexcept {
    Loaded& state = loaded();
    state.current = nullptr;
    for (auto& [libs, dm] : state.by_library) dm->env = nullptr;
}

}  // namespace cvn::api::odbc
