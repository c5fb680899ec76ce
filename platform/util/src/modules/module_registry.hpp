// The process's module registry: its own list in process memory and the
// machine's lists in the shared segment "MODSHMEM" under the lock
// "MODSHSEM". One process lock guards the process list and the registry's
// handles; the machine lock is only ever taken after it, so the two cannot
// deadlock, and each registry change holds the machine lock only for the
// segment step.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/status.hpp"
#include "cvnsys_sync.h"
#include "cvnutil_base.h"
#include "module_lock.hpp"
#include "module_record.hpp"

namespace cvn::util {

class ModuleRegistry {
public:
    ModuleRegistry() = default;
    ~ModuleRegistry();
    ModuleRegistry(const ModuleRegistry&) = delete;
    ModuleRegistry& operator=(const ModuleRegistry&) = delete;

    // Opens the registry when needed, then, when path is given, enters the
    // module (upper-cased path, version, marker word) in both lists.
    // Statuses as nxInitMod.
    Status enter(const std::string* path, const NxVersionRecord& version, std::uint32_t marker);
    // Takes the module out of both lists; gives the records left in the
    // process list, or closes the registry and gives 0.
    std::int32_t leave(std::string_view path);
    // Count of the machine list or the process list; 0 while closed.
    std::uint32_t count(bool machine);
    // Copies up to max entries (negative: all) of a list; gives how many.
    std::size_t copy_entries(bool machine, std::int64_t max, std::uint8_t* out);
    // Both lists at once, copied in one step, for the reports.
    std::vector<std::uint8_t> snapshot(bool machine);

    bool is_open();

private:
    using Record = std::array<std::uint8_t, kRecordBytes>;
    Status open_locked();
    void close_locked();
    // Takes the machine lock and makes the segment sound (a bad one is
    // reset); false when the lock cannot be had.
    bool lock_machine();

    std::mutex mu_;  // the process-list lock
    std::unique_ptr<MachineLock> machine_lock_;
    CvnSdHandle segment_ = 0;
    std::uint8_t* base_ = nullptr;
    // The process list: its head record, then one record per module. The
    // links live in the list nodes, outside the 247 bytes (link kind 1).
    std::unique_ptr<Record> head_;
    std::list<Record> records_;
};

// The registry of this process (the one the exports use).
ModuleRegistry& process_registry();

// The module's file path as the registry keeps it: upper-cased and cut to
// 120 bytes.
std::string registry_path(std::string_view file_path);

}  // namespace cvn::util
