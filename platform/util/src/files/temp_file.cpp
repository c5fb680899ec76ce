// reserve_temp_file: the first free CVNnnnnn.TMP in TEMP, else under
// PEVRAPATH, else a caller's folder, reserved by an exclusive create (in a
// folder other users may write to, an unpredictable name of the same form);
// the client libraries' temporary folder.
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cvn/sys_paths.hpp"
#include "cvn/util/temp_names.hpp"
#include "cvnsys_file.h"
#include "cvnutil_env.h"

namespace {

// PEVRAPATH is cut to this many bytes before the name is added.
constexpr std::size_t kPevraCut = 249;
// Room for an environment value; longer values are cut by the lookup.
constexpr std::uint32_t kEnvRoom = 32768;

std::string temp_folder(std::string_view fallback) {
    std::string dir;
    if (!cvn::util::environment_value("TEMP", dir)) {
        if (cvn::util::environment_value("PEVRAPATH", dir)) {
            if (dir.size() > kPevraCut) dir.resize(kPevraCut);
        } else {
            dir = fallback;
        }
    }
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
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

bool client_temp_folder(std::string& dir) {
    auto drop_separator = [&] {
        if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    };
    if (environment_value("TEMP", dir)) {
        drop_separator();
        return true;
    }
    if (environment_value("PEVRAPATH", dir)) {
        if (dir.size() > kPevraCut) dir.resize(kPevraCut);
        drop_separator();
        dir += "\\client";
        CvnSdStatus st{};
        std::uint8_t exists = 0;
        (void)CvnSdFileAccess(&st, dir.c_str(), 0, &exists);
        if (exists == 0) (void)CvnSdDirCreate(&st, dir.c_str());
        return true;
    }
    // Neither is set: the system's temporary folder, as a temporary folder
    // lookup of the host falls back to one of the system's.
    const char* system = std::getenv("TMPDIR");
    dir = system != nullptr && system[0] != '\0' ? system : "/tmp";
    drop_separator();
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
