// Where the machine reports get their facts: a provider that reads this
// machine (uname, sysconf, /proc, statvfs), and that tests replace with a
// fixed machine so that exact records can be checked byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cvnsys_base.h"

namespace cvn::sys {

struct MemoryFacts {
    std::uint64_t phys_total = 0;  // bytes
    std::uint64_t phys_free = 0;
    std::uint64_t swap_total = 0;
    std::uint64_t swap_free = 0;
};

struct SwapFile {
    std::string path;
    int stat_error = 0;  // 0 examined, ENOENT missing (skipped), else not examinable
};

struct DriveFacts {
    std::string label;
    std::uint32_t type = 0;  // drive type code
    std::string file_system;
    std::uint64_t total_bytes = 0;
    std::uint64_t free_bytes = 0;
};

class MachineFacts {
public:
    virtual ~MachineFacts() = default;
    virtual std::string os_name() = 0;
    virtual std::string os_release() = 0;  // "6.5.0-13-generic": major and minor lead
    virtual std::uint32_t now() = 0;       // calendar time
    virtual std::uint64_t uptime_ms() = 0;
    virtual std::uint32_t cpu_count() = 0;
    virtual std::uint32_t cpu_os_type() = 0;  // 386, 486, 586, 4000, 21064, else anything
    // Each gives 0 or an errno.
    virtual int memory(MemoryFacts& out) = 0;
    virtual int swap_files(std::vector<SwapFile>& out) = 0;
    // The drives present (bit 0 = A) and the current drive (1 = A).
    virtual int drives(std::uint32_t& mask, std::uint32_t& current) = 0;
    // One drive: ENOENT when there is none of that number; another errno when
    // its queries fail (out then holds what was learnt, its type at least).
    virtual int drive(std::uint32_t number, DriveFacts& out) = 0;
};

// The provider in use: this machine's unless a test has set its own.
MachineFacts& machine_facts();

// Replaces the provider (null restores this machine's). The provider must
// outlive its use; tests set it for one test at a time.
void set_machine_facts(MachineFacts* facts);

// Size of the OS resources record for a drive count.
std::uint32_t os_resources_size(std::uint32_t drive_count);

}  // namespace cvn::sys
