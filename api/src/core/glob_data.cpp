// GLOBDATA, the 16 bytes every process of the user shares, in the named
// shared memory "CVNAPIGLOBDATA" (the system layer keeps it in the user's
// own runtime folder, where nobody else can make or change it; when that
// folder cannot be used, the process keeps the 16 bytes in memory of its
// own):
//   off size field
//     0    4 reserved (nothing reads it)
//     4    2 live API instances on the machine
//     6    2 reserved
//     8    1 login flag byte
//     9    7 reserved
// A zero-filled segment is made by the first process; the last one to unmap
// it removes it. The mapping of this process is guarded by one mutex; the
// fields themselves are changed with atomic operations, not under a lock
// shared between processes.
#include "glob_data.hpp"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "api_guard.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnsys_sync.h"

namespace cvn::api {

namespace {

constexpr const char* kName = "CVNAPIGLOBDATA";
constexpr std::uint32_t kSize = 16;
constexpr std::size_t kCountOffset = 4;
constexpr std::size_t kFlagOffset = 8;
// Create-or-open with read-write access (12), committed read-write pages
// (0x60000000).
constexpr std::uint32_t kAccess = 12;
constexpr std::uint32_t kProtection = 0x60000000u;

struct Mapping {
    std::mutex lock;
    int holders = 0;
    CvnSdHandle segment = 0;
    std::uint8_t* base = nullptr;
    // The process's own copy, used when the shared segment cannot be had
    // (the system layer keeps the failure among the segments not made).
    alignas(8) std::uint8_t own[kSize] = {};
};

Mapping& mapping() {
    static Mapping m;
    return m;
}

std::uint16_t* count_word() noexcept {
    std::uint8_t* base = mapping().base;
    return base != nullptr ? reinterpret_cast<std::uint16_t*>(base + kCountOffset) : nullptr;
}

}  // namespace

Status attach_glob_data() noexcept {
    Mapping& m = mapping();
    std::lock_guard<std::mutex> hold(m.lock);
    if (m.holders == 0) {
        CvnSdStatus st{};
        void* address = nullptr;
        const std::int32_t rc =
            CvnSdSharedMemAlloc(&st, kName, kSize, kAccess, kProtection, &m.segment, &address);
        if (rc == CVNSD_NO_MEMORY) return Status(rc);
        if (rc == 0) {
            m.base = static_cast<std::uint8_t*>(address);
        } else {
            m.segment = 0;
            m.base = m.own;
        }
    }
    ++m.holders;
    return Status();
}

void detach_glob_data() noexcept {
    Mapping& m = mapping();
    std::lock_guard<std::mutex> hold(m.lock);
    if (m.holders == 0 || --m.holders > 0) return;
    CvnSdStatus st{};
    if (m.segment != 0) (void)CvnSdSharedMemFree(&st, m.segment, m.base);
    m.segment = 0;
    m.base = nullptr;
}

std::uint16_t live_instance_count() noexcept {
    std::uint16_t* word = count_word();
    return word != nullptr ? __atomic_load_n(word, __ATOMIC_SEQ_CST) : 0;
}

std::uint16_t add_live_instance() noexcept {
    std::uint16_t* word = count_word();
    return word != nullptr ? __atomic_add_fetch(word, 1, __ATOMIC_SEQ_CST) : 0;
}

void remove_live_instance() noexcept {
    std::uint16_t* word = count_word();
    if (word == nullptr) return;
    std::uint16_t seen = __atomic_load_n(word, __ATOMIC_SEQ_CST);
    while (seen != 0 && !__atomic_compare_exchange_n(word, &seen, static_cast<std::uint16_t>(seen - 1), false,
                                                     __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
    }
}

std::uint8_t login_flag() noexcept {
    std::uint8_t* base = mapping().base;
    return base != nullptr ? __atomic_load_n(base + kFlagOffset, __ATOMIC_SEQ_CST) : 0;
}

void clear_login_flag() noexcept {
    std::uint8_t* base = mapping().base;
    if (base != nullptr) __atomic_store_n(base + kFlagOffset, 0, __ATOMIC_SEQ_CST);
}

}  // namespace cvn::api

namespace cvn::api {

Status report_segments_not_made(CvnSessionBlock& session) noexcept {
    try {
        const std::vector<cvn::sys::SegmentNotMade> missing = cvn::sys::segments_not_made();
        if (missing.empty()) return Status();
        // The folder itself in the way (another user's, open to others,
        // missing, read-only): that is what to mend, whatever the segment.
        const cvn::sys::UserFolder folder = cvn::sys::user_runtime_folder();
        std::string words = cvn::sys::folder_problem(folder);
        std::string names;
        std::vector<int> told;
        for (const cvn::sys::SegmentNotMade& s : missing) {
            names += (names.empty() ? "" : ", ") + s.name;
            if (!folder.usable()) continue;
            std::string clause;
            std::string file;
            if (s.error == EACCES && cvn::sys::named_object_path(s.name, file) == 0) {
                // The folder is fine: the file under the segment's name is not.
                clause = "[" + file +
                         "] is not this user's alone (another user's, open to others, or a link); remove it";
            } else if (std::find(told.begin(), told.end(), s.error) == told.end()) {
                told.push_back(s.error);
                clause = "[" + folder.path + "] " + std::generic_category().message(s.error) +
                         " (the folder comes from " + folder.named_by + ")";
                if (s.error == ENOSPC || s.error == EDQUOT)
                    clause +=
                        "; free some space there, or set XDG_RUNTIME_DIR to a folder of your own that has "
                        "room";
            }
            if (!clause.empty()) words += (words.empty() ? "" : "; ") + clause;
        }
        words = ": " + words + "; not made: " + names +
                "; until it is mended each program goes on with its own copy, shared with no other";
        return report(session, CVNSD_SHM_CREATE, CVN_MSG_WARNING, words.c_str(), CVN_ARG_STRING);
    } catch (...) {
        // No memory for the words: the warning goes without them.
        return report(session, CVNSD_SHM_CREATE, CVN_MSG_WARNING);
    }
}

}  // namespace cvn::api
