// A second user for tests of what one user's programs may do to another's:
// a forked child of a test that runs as root takes the ids of the unprivileged
// account below and runs as that user from then on.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace cvn::test {

// The ids of the second user (the system's unprivileged "nobody").
inline constexpr uid_t kOtherUid = 65534;
inline constexpr gid_t kOtherGid = 65534;

// True when this process can become the second user (it runs as root).
inline bool can_become_other_user() {
    return ::geteuid() == 0;
}

// Makes the calling process the second user for good: no supplementary
// groups, then group and user id. Call it in a forked child only. False
// when a step fails.
inline bool become_other_user() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(kOtherGid) == 0 && ::setuid(kOtherUid) == 0 &&
           ::geteuid() == kOtherUid;
}

// Plants a named shared segment under a POSIX name (as the system layer
// spells it) the way a hostile user would: a header page that says "ready,
// shared memory, `payload` bytes" and a payload of 0x41 bytes, with the mode
// given. Gives 0 or the number of the step that failed.
//   header: off 0 u32 ready word (1), off 4 u32 kind (2 shared memory),
//           off 8 u64 payload size
inline int plant_segment(const std::string& posix_name, mode_t mode, std::uint64_t payload) {
    const long page = ::sysconf(_SC_PAGESIZE);
    const int fd = ::shm_open(posix_name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return 1;
    const std::size_t total = static_cast<std::size_t>(page) + static_cast<std::size_t>(payload);
    if (::ftruncate(fd, static_cast<off_t>(total)) != 0 || ::fchmod(fd, mode) != 0) return 2;
    std::vector<unsigned char> bytes(total, 0x41);
    const std::uint32_t ready = 1, kind = 2;
    std::memcpy(bytes.data(), &ready, 4);
    std::memcpy(bytes.data() + 4, &kind, 4);
    std::memcpy(bytes.data() + 8, &payload, 8);
    if (::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return 3;
    ::close(fd);
    return 0;
}

}  // namespace cvn::test
