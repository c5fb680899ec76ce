// The process's ODBC folder and databases built through the SQLite ODBC
// driver, with the driver manager opened by name as the local SQL road
// opens it.
#include "cvn/test/sqlite_odbc.hpp"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "cvn/test/support.hpp"

namespace cvn::test {
namespace {

// The entry points of the driver manager this helper calls.
using ConnectFn = SQLRETURN (*)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                SQLUSMALLINT);
using DiagFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*,
                             SQLSMALLINT, SQLSMALLINT*);
struct DriverManager {
    void* handle = nullptr;
    SQLRETURN (*alloc)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*) = nullptr;
    SQLRETURN (*free_handle)(SQLSMALLINT, SQLHANDLE) = nullptr;
    SQLRETURN (*set_env)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) = nullptr;
    ConnectFn driver_connect = nullptr;
    SQLRETURN (*exec)(SQLHSTMT, SQLCHAR*, SQLINTEGER) = nullptr;
    SQLRETURN (*disconnect)(SQLHDBC) = nullptr;
    DiagFn diag = nullptr;
};

// F is deduced from the pointer passed in, so each call casts to the right signature. A missing
// symbol leaves null, which driver_manager() checks for.
template <class F>
void find(void* lib, const char* name, F& out) {
    out = reinterpret_cast<F>(::dlsym(lib, name));
}

// The library is opened and searched once, on the first call, and stays open for the rest of the
// process. A failed open is remembered too: later calls give null without trying again.
const DriverManager* driver_manager() {
    static const DriverManager dm = [] {
        DriverManager d;
        d.handle = ::dlopen("libodbc.so.2", RTLD_NOW);
        if (d.handle == nullptr) return d;
        find(d.handle, "SQLAllocHandle", d.alloc);
        find(d.handle, "SQLFreeHandle", d.free_handle);
        find(d.handle, "SQLSetEnvAttr", d.set_env);
        find(d.handle, "SQLDriverConnect", d.driver_connect);
        find(d.handle, "SQLExecDirect", d.exec);
        find(d.handle, "SQLDisconnect", d.disconnect);
        find(d.handle, "SQLGetDiagRec", d.diag);
        return d;
    }();
    // One missing entry point makes the whole table unusable, so callers that get a non-null table
    // need not check each pointer.
    const bool whole =
        dm.alloc && dm.free_handle && dm.set_env && dm.driver_connect && dm.exec && dm.disconnect && dm.diag;
    return whole ? &dm : nullptr;
}

bool ok(SQLRETURN r) {
    return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO;
}

// Reads only the first diagnostic record, giving the five-character state, a space and the
// message. It must run before the handle is freed or used for another call, since either discards
// the record.
std::string diagnostic(const DriverManager& dm, SQLSMALLINT kind, SQLHANDLE h) {
    SQLCHAR state[6] = {};
    SQLCHAR text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (!ok(dm.diag(kind, h, 1, state, &native, text, sizeof text, &len))) return "no diagnostic";
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
}

void write(const std::string& path, std::string_view text) {
    // The temporary stream is closed at the end of this statement, so the text has left its buffer
    // before the caller goes on.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

std::string SqliteOdbc::driver() {
    return CVN_SQLITE_ODBC_DRIVER;
}

namespace {

// The process's settings folder and the process that made it: removed when
// that process exits, never by a child forked from it that exits through
// exit() while its parent still uses the folder.
TempDir* g_odbc_folder = nullptr;
pid_t g_odbc_folder_maker = 0;

void remove_odbc_folder() {
    // The getpid() test tells a forked child, which inherits both the pointer and the exit
    // handler, from the process that made the folder.
    if (g_odbc_folder == nullptr || ::getpid() != g_odbc_folder_maker) return;
    delete g_odbc_folder;
    g_odbc_folder = nullptr;
}

}  // namespace

// The static's initializer runs once, so the folder, the exit handler and both variables are set
// up together on the first call; later calls only copy the path.
std::string SqliteOdbc::folder() {
    // Kept for the whole process (the driver manager never reads the
    // settings again), and removed at its exit.
    static const std::string path = [] {
        g_odbc_folder = new TempDir();
        g_odbc_folder_maker = ::getpid();
        // Registered before the static path is finished, so at exit the path string is destroyed
        // first. The handler therefore works from g_odbc_folder and must not use that string.
        std::atexit(&remove_odbc_folder);
        ::setenv("ODBCSYSINI", g_odbc_folder->path().c_str(), 1);
        ::setenv("ODBCINI", g_odbc_folder->file("odbc-user.ini").c_str(), 1);
        return g_odbc_folder->path();
    }();
    return path;
}

std::string SqliteOdbc::file(std::string_view name) {
    return folder() + "/" + std::string(name);
}

// file() goes through folder(), so both variables point at the folder before either file is
// written. Each call replaces both files whole; sources from an earlier call are not kept.
void SqliteOdbc::write_data_sources(std::string_view user_ini) {
    write(file("odbcinst.ini"), "[SQLite3]\nDescription=SQLite3\nDriver=" + driver() + "\n");
    write(file("odbc-user.ini"), user_ini);
}

// Runs the statements in order over one connection and stops at the first failure. Every way out
// after a handle was allocated frees it, and the text returned is empty only on success.
std::string SqliteOdbc::build(const std::string& path, std::initializer_list<std::string_view> statements) {
    if (driver().empty()) return "the SQLite ODBC driver is not installed";
    const DriverManager* dm = driver_manager();
    if (dm == nullptr) return "no driver manager";
    (void)folder();
    // The result is ignored because a missing old file is the usual case.
    std::remove(path.c_str());
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    std::string error;
    if (!ok(dm->alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return "no environment";
    (void)dm->set_env(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    // The environment's ODBC version has to be set before this call; the driver manager refuses a
    // connection handle without it.
    if (!ok(dm->alloc(SQL_HANDLE_DBC, env, &dbc))) {
        dm->free_handle(SQL_HANDLE_ENV, env);
        return "no connection handle";
    }
    // DRIVER= gives the library itself rather than the name "SQLite3", so a database can be built
    // before write_data_sources() has written any settings.
    std::string text = "DRIVER=" + driver() + ";Database=" + path;
    if (!ok(dm->driver_connect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0,
                               nullptr, SQL_DRIVER_NOPROMPT))) {
        // A connection that never opened needs no disconnect, only its handles freed below.
        error = "connect: " + diagnostic(*dm, SQL_HANDLE_DBC, dbc);
    } else {
        for (std::string_view sql : statements) {
            SQLHSTMT stmt = nullptr;
            if (!ok(dm->alloc(SQL_HANDLE_STMT, dbc, &stmt))) {
                error = "no statement handle";
                break;
            }
            // SQL_NTS makes the driver manager read up to a zero byte, which a string_view does
            // not promise, and the call takes a non-const pointer; the copy meets both needs.
            std::string s(sql);
            if (!ok(dm->exec(stmt, reinterpret_cast<SQLCHAR*>(s.data()), SQL_NTS)))
                error = s + ": " + diagnostic(*dm, SQL_HANDLE_STMT, stmt);
            // Freed only after diagnostic() has read from it, and before the break, so a failing
            // statement leaves no handle open on the connection.
            dm->free_handle(SQL_HANDLE_STMT, stmt);
            if (!error.empty()) break;
        }
        dm->disconnect(dbc);
    }
    // ODBC wants this order: disconnect, then free the connection, then the environment it belongs
    // to.
    dm->free_handle(SQL_HANDLE_DBC, dbc);
    dm->free_handle(SQL_HANDLE_ENV, env);
    return error;
}

}  // namespace cvn::test
