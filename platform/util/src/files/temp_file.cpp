// reserve_temp_file: the first free CVNnnnnn.TMP in TEMP, else under
// PEVRAPATH, else a caller's folder, reserved by an exclusive create (in a
// folder other users may write to, an unpredictable name of the same form);
// the client libraries' temporary folder. On a shared installation the
// folder below PEVRAPATH may be another user's: a user then keeps the
// temporary files in a folder of the user's own.
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cvn/file_owner.hpp"
#include "cvn/sys_paths.hpp"
#include "cvn/util/temp_names.hpp"
#include "cvnsys_file.h"
#include "cvnutil_env.h"

namespace {

// PEVRAPATH is cut to this many bytes before the name is added.
constexpr std::size_t kPevraCut = 249;
// Room for an environment value; longer values are cut by the lookup.
constexpr std::uint32_t kEnvRoom = 32768;

void drop_separator(std::string& dir) {
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
}

// Why a folder below PEVRAPATH is no place for this user's temporary files,
// or empty when it is one: a folder (or a link of the user's or root's to
// one) that the user owns and nobody else can write. A folder another user
// owns cannot be written, or holds what that user put there; one that
// others can write lets them plant or take names in it.
std::string not_own_folder(const std::string& real) {
    const uid_t me = ::geteuid();
    const auto failed = [] { return "it cannot be used: " + std::generic_category().message(errno); };
    struct stat st {};
    if (::lstat(real.c_str(), &st) != 0) return failed();
    if (S_ISLNK(st.st_mode)) {
        if (st.st_uid != me && st.st_uid != 0)
            return "it is a link of another user's (" + cvn::sys::owner_and_mode(st) + ")";
        if (::stat(real.c_str(), &st) != 0) return failed();
    }
    if (!S_ISDIR(st.st_mode)) return "it is no folder";
    if (st.st_uid != me || cvn::sys::others_can_write(real, st, me))
        return "it is not this user's alone to write (" + cvn::sys::owner_and_mode(st) + ")";
    return {};
}

// A temporary folder of this user's own: TMPDIR when it is one (by the rule
// above), else the user's runtime folder; empty when neither can be used.
// `named_by` says where it came from.
std::string own_temp_folder(std::string& named_by) {
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] != '\0') {
        std::string dir = tmpdir;
        drop_separator(dir);
        if (!dir.empty() && not_own_folder(dir).empty()) {
            named_by = "TMPDIR";
            return dir;
        }
    }
    const cvn::sys::UserFolder runtime = cvn::sys::user_runtime_folder();
    if (!runtime.usable() || runtime.path.empty()) return {};
    named_by = "the user's runtime folder, from " + runtime.named_by;
    return runtime.path;
}

// The system's temporary folder: TMPDIR when set and not empty, else /tmp.
std::string system_temp_folder() {
    const char* system = std::getenv("TMPDIR");
    std::string dir = system != nullptr && system[0] != '\0' ? system : "/tmp";
    drop_separator(dir);
    return dir;
}

// What the first move away from a folder below PEVRAPATH says, until a
// caller takes it to tell the user: a process says so once.
std::mutex g_notice_lock;
bool g_moved = false;
std::string g_notice;

void note_move(std::string words) {
    const std::lock_guard<std::mutex> hold(g_notice_lock);
    if (g_moved) return;
    g_moved = true;
    g_notice = std::move(words);
}

// The folder below PEVRAPATH (`dir`, as the system spells it) when it is
// this user's own, else a temporary folder of the user's own, else the
// system's temporary folder (where names are made unpredictable); the
// first move away from such a folder is noted with why and where the files
// go instead.
std::string installed_or_own_folder(const std::string& dir) {
    const std::string real = cvn::sys::map_path(dir);
    const std::string why = not_own_folder(real);
    if (why.empty()) return dir;
    std::string named_by;
    std::string other = own_temp_folder(named_by);
    if (other.empty()) {
        other = system_temp_folder();
        named_by = "the system's temporary folder";
    }
    note_move("[" + cvn::sys::map_path(other) + "] (" + named_by + "), not to [" + real + "]: " + why +
              "; set TEMP to a folder of your own to choose another");
    return other;
}

std::string temp_folder(std::string_view fallback) {
    std::string dir;
    if (cvn::util::environment_value("TEMP", dir)) {
        drop_separator(dir);
        return dir;
    }
    if (cvn::util::environment_value("PEVRAPATH", dir)) {
        if (dir.size() > kPevraCut) dir.resize(kPevraCut);
        drop_separator(dir);
        return installed_or_own_folder(dir);
    }
    dir = fallback;
    drop_separator(dir);
    return dir;
}

// True when users other than this one may create files in the folder (the
// system's temporary folder, as a rule): there, a name chosen by a rule
// anyone can follow could be taken first by another user, on purpose.
bool shared_folder(const std::string& folder) {
    struct stat st {};
    if (::stat(cvn::sys::map_path(folder).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Tries this many unpredictable names before a shared folder counts as full.
constexpr int kRandomTries = 100;

// Creates candidate exclusively and owner-only (an exclusive create also
// refuses a link planted at the name) and closes it again: 0 with path set,
// EEXIST when the name is taken, or the creation's error number.
int create_exclusive(const std::string& candidate, std::string& path) {
    CvnSdStatus st{};
    std::int32_t fd = -1;
    if (CvnSdFileOpen(&st, candidate.c_str(), CVNSD_O_WRONLY | CVNSD_O_CREAT | CVNSD_O_EXCL | CVNSD_O_BINARY,
                      CVNSD_S_IREAD | CVNSD_S_IWRITE, &fd) == 0) {
        (void)CvnSdFileClose(nullptr, fd);
        path = candidate;
        return 0;
    }
    if (st.syserr == EEXIST) return EEXIST;
    return st.syserr != 0 ? static_cast<int>(st.syserr) : EIO;
}

// Reserves "CVN" + five random letters or digits + ".TMP" in a shared folder
// (36^5 names, so that no other user can take them all or guess the next):
// created exclusively, owner-only, no link followed. 0, EEXIST after
// kRandomTries taken names, or the creation's error number.
int reserve_unpredictable(const std::string& folder, std::string& path) {
    constexpr char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int attempt = 0; attempt < kRandomTries; ++attempt) {
        unsigned char random[5];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return EIO;
        std::string candidate = folder + "CVN";
        for (unsigned char r : random) candidate += kChars[r % 36];
        candidate += ".TMP";
        if (const int err = create_exclusive(candidate, path); err != EEXIST) return err;
    }
    return EEXIST;
}

}  // namespace

namespace cvn::util {

bool environment_value(const char* name, std::string& out) {
    if (const char* value = std::getenv(name); value != nullptr) {
        out = value;
        return true;
    }
    std::vector<char> buffer(kEnvRoom);
    std::uint8_t from_default = 1;
    nxGetEnvVal(name, kEnvRoom, buffer.data(), &from_default);
    if (from_default != 0) return false;
    out = buffer.data();
    return true;
}

std::string take_temp_folder_notice() {
    const std::lock_guard<std::mutex> hold(g_notice_lock);
    return std::exchange(g_notice, std::string());
}

bool client_temp_folder(std::string& dir) {
    if (environment_value("TEMP", dir)) {
        drop_separator(dir);
        return true;
    }
    if (environment_value("PEVRAPATH", dir)) {
        if (dir.size() > kPevraCut) dir.resize(kPevraCut);
        drop_separator(dir);
        dir += "\\client";
        // Made for this user alone to write: whatever the umask, nobody else
        // gets write access to a client folder made here.
        const std::string real = cvn::sys::map_path(dir);
        struct stat st {};
        if (::lstat(real.c_str(), &st) != 0 && errno == ENOENT) (void)::mkdir(real.c_str(), 0755);
        dir = installed_or_own_folder(dir);
        return true;
    }
    // Neither is set: the system's temporary folder, as a temporary folder
    // lookup of the host falls back to one of the system's.
    dir = system_temp_folder();
    return true;
}

int reserve_temp_file(std::string_view fallback_dir, std::string& path) {
    return reserve_temp_file_in(temp_folder(fallback_dir), cvn::util::kLastTempNumber, path);
}

int reserve_temp_file_in(std::string_view dir, int last, std::string& path) {
    path.clear();
    const std::string folder = std::string(dir) + '\\';
    if (shared_folder(folder)) return reserve_unpredictable(folder, path);
    for (int number = 0; number <= last; ++number) {
        char name[24];
        std::snprintf(name, sizeof name, "CVN%.5d.TMP", number);
        if (const int err = create_exclusive(folder + name, path); err != EEXIST) return err;
    }
    return EEXIST;
}

}  // namespace cvn::util
