// nxGetTmpName: unique temporary file names CVNnnnnn.TMP under the product
// directory. Each name is reserved by creating its file exclusively, so two
// processes (each with its own counter) never hand out the same name.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "cvn/export_guard.hpp"
#include "cvn/util/temp_names.hpp"
#include "temp_name_counter.hpp"
#include "cvnsys_file.h"
#include "cvnutil_dbinfo.h"
#include "cvnutil_env.h"

namespace {

// Names run CVN00000 to CVN99998; then the counter starts again at 0.
constexpr std::uint32_t kCounterWrap = 99999;
// More wraps than this in one call: every name is taken.
constexpr int kMaxWraps = 2;

// The counter is also guarded here: callers may serialise through
// different semaphores.
std::mutex g_counter_lock;
std::uint32_t g_counter = 0;

// Takes the counter's value and advances it; counts a wrap.
std::uint32_t take_number(int& wraps) {
    std::lock_guard<std::mutex> lock(g_counter_lock);
    const std::uint32_t value = g_counter++;
    if (g_counter >= kCounterWrap) {
        g_counter = 0;
        ++wraps;
    }
    return value;
}

std::string temp_dir(const char* app, const char* db) {
    char base[NXUTIL_TMP_NAME_MAX];
    nxGetEnvVal("PEVRAPATH", sizeof base, base, nullptr);
    std::string dir = base;
    if (app != nullptr) {
        dir += "\\app\\";
        dir += app;
        if (db != nullptr) {
            dir += '\\';
            dir += db;
        }
    }
    dir += '\\';
    return dir;
}

// Creates the first free name's file; false when none could be made.
bool reserve_name(const std::string& dir, std::string& out) {
    int wraps = 0;
    while (wraps <= kMaxWraps) {
        char name[16];
        std::snprintf(name, sizeof name, "CVN%.5u.TMP", take_number(wraps));
        const std::string path = dir + name;
        if (path.size() >= NXUTIL_TMP_NAME_MAX) return false;
        CvnSdStatus st{};
        int32_t fd = -1;
        if (CvnSdFileOpen(&st, path.c_str(), CVNSD_O_WRONLY | CVNSD_O_CREAT | CVNSD_O_EXCL | CVNSD_O_BINARY,
                          CVNSD_S_IREAD | CVNSD_S_IWRITE, &fd) == 0) {
            (void)CvnSdFileClose(nullptr, fd);
            out = path;
            return true;
        }
        // Only a taken name moves on; a directory that cannot take the file
        // would fail for every name.
        if (st.syserr != EEXIST) return false;
    }
    return false;
}

}  // namespace

namespace cvn::util {

std::uint32_t temp_name_counter() {
    std::lock_guard<std::mutex> lock(g_counter_lock);
    return g_counter;
}

void set_temp_name_counter(std::uint32_t value) {
    std::lock_guard<std::mutex> lock(g_counter_lock);
    g_counter = value % kCounterWrap;
}

}  // namespace cvn::util

CVNUTIL_API int32_t nxGetTmpName(CvnSdHandle* semaphore, const char* app, const char* db, char* path) {
    if (semaphore == nullptr || *semaphore == 0 || path == nullptr) return -1;
    if (CvnSdSemRequest(nullptr, semaphore, CVNSD_WAIT_FOREVER) != 0) return -1;
    // Anything thrown (out of memory) answers -1 as a name that cannot be
    // had does; the semaphore is cleared in every case.
    constexpr cvn::GuardCodes kNoName{-1, -1};
    const int32_t result = cvn::guard(kNoName, [&]() -> std::int32_t {
        std::string name;
        if (!reserve_name(temp_dir(app, db), name)) return -1;
        std::memcpy(path, name.c_str(), name.size() + 1);
        return 0;
    });
    int32_t previous = 0;
    (void)CvnSdSemClear(nullptr, semaphore, 1, &previous);
    return result;
}
