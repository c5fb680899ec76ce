// The process's module registry over its own list and the machine's lists.
#include "module_registry.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "cvn/sys_paths.hpp"
#include "cvnutil_base.h"

namespace cvn::util {
namespace {

// Shared-memory flag words of the registry's segment: create or open with
// write access; read-write, committed pages.
constexpr std::uint32_t kSegmentAccess = 12;
constexpr std::uint32_t kSegmentProtection = 0x60000000u;

std::int32_t head_count(const std::array<std::uint8_t, kRecordBytes>& head) {
    return load_le<std::int32_t>(head.data() + kOffCount);
}

// Reads and writes back in two steps, so for a shared record the caller must hold the machine
// lock.
void add_count(std::uint8_t* rec, std::int32_t delta) {
    store_le<std::int32_t>(rec + kOffCount, load_le<std::int32_t>(rec + kOffCount) + delta);
}

}  // namespace

ModuleRegistry& process_registry() {
    // Never destroyed: the libraries leave the registry from their unload
    // routines, which run after the program's static objects are gone.
    static ModuleRegistry* registry = new ModuleRegistry;
    return *registry;
}

// Changes ASCII letters and leaves other bytes alone. List lookups compare bytes, so enter and
// leave both need this form. The cut matches what a record can store: a longer path would never
// equal its own stored copy.
std::string registry_path(std::string_view file_path) {
    std::string path(file_path.substr(0, kPathBytes - 1));
    for (char& c : path) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return path;
}

ModuleRegistry::~ModuleRegistry() {
    std::lock_guard<std::mutex> hold(mu_);
    close_locked();
}

// The head is created last when opening and dropped when closing, so its presence stands for a
// completed open.
bool ModuleRegistry::is_open() {
    std::lock_guard<std::mutex> hold(mu_);
    return head_ != nullptr;
}

// The caller holds mu_. Each of the three stages is skipped when its member is already set, so a
// call after a failed one resumes where that stopped. Allocation failures leave as exceptions,
// which enter turns into a status.
Status ModuleRegistry::open_locked() {
    if (!machine_lock_) {
        // The lock stays in a local until its file is open, so a failure leaves the member empty
        // and the next call tries again.
        auto lock = std::make_unique<MachineLock>();
        std::string path;
        if (cvn::sys::named_object_path("MODSHSEM", path) != 0 || lock->open(path) != 0)
            return CVNSD_MUTEX_CREATE;
        machine_lock_ = std::move(lock);
    }
    if (base_ == nullptr) {
        CvnSdHandle segment = 0;
        void* address = nullptr;
        const std::int32_t rc =
            CvnSdSharedMemAlloc(nullptr, "MODSHMEM", static_cast<std::uint32_t>(kSegmentBytes),
                                kSegmentAccess, kSegmentProtection, &segment, &address);
        if (rc != 0) return rc;
        bool alone = false;
        if (machine_lock_->attach(alone) != 0) {
            (void)CvnSdSharedMemFree(nullptr, segment, address);
            return CVNSD_MUTEX_CREATE;
        }
        segment_ = segment;
        base_ = static_cast<std::uint8_t*>(address);
        SharedLists lists(base_);
        // attach returned with the machine lock held, so no other process using it sees the lists
        // half laid out.
        lists.init_if_fresh();
        // Modules listed while no other process has the registry open were
        // left by processes that died without leaving.
        if (!lists.sound() || (alone && lists.used_count() != 0)) lists.reset();
        machine_lock_->release();
    }
    if (!head_) {
        head_ = std::make_unique<Record>();
        head_->fill(0);
        // Link kind 1 marks the process list; enter copies it into each new record.
        write_head(head_->data(), 1, 0);
    }
    return NXUTIL_OK;
}

// Works on a partly opened registry and may be repeated. The segment is freed before the lock is
// closed, so this process still counts as joined while it has the segment mapped.
void ModuleRegistry::close_locked() {
    if (base_ != nullptr) (void)CvnSdSharedMemFree(nullptr, segment_, base_);
    base_ = nullptr;
    segment_ = 0;
    if (machine_lock_) machine_lock_->close();
    machine_lock_.reset();
    records_.clear();
    head_.reset();
}

// The caller holds mu_ and, on true, must release the machine lock. Every holder checks the lists
// first, so even a plain count can trigger a reset. A reset empties the machine list but leaves
// the process list as it was.
bool ModuleRegistry::lock_machine() {
    if (!machine_lock_ || base_ == nullptr) return false;
    if (machine_lock_->acquire() != 0) return false;
    SharedLists lists(base_);
    lists.init_if_fresh();
    if (!lists.sound()) lists.reset();  // damaged by a dead holder or another writer
    return true;
}

Status ModuleRegistry::enter(const std::string* path, const NxVersionRecord& version, std::uint32_t marker) {
    std::lock_guard<std::mutex> hold(mu_);
    try {
        if (Status s = open_locked(); !s.ok()) return s;
    } catch (const std::bad_alloc&) {
        return NXUTIL_NO_MEMORY;
    }
    // Without a path the call just opens the registry.
    if (path == nullptr) return NXUTIL_OK;
    const WorkRecord work = make_work_record(*path, version, marker);

    auto it = std::find_if(records_.begin(), records_.end(),
                           [&](const Record& r) { return record_path(r.data()) == *path; });
    if (it != records_.end()) {
        // A repeated entry raises the use count and adds no record: entering one path twice gives
        // a record with count 2, while the head still counts one module.
        add_count(it->data(), 1);
    } else {
        try {
            // If the allocation fails the list is unchanged, and the head's count has not been
            // raised yet.
            Record& r = records_.emplace_back();
            r.fill(0);
            r[kOffLinkKind] = (*head_)[kOffLinkKind];
            std::memcpy(r.data() + kOffPath, work.info, kInfoBytes);
        } catch (const std::bad_alloc&) {
            return NXUTIL_NO_MEMORY;
        }
        add_count(head_->data(), 1);
    }

    if (!lock_machine()) return NXUTIL_OK;  // lock failures are not reported
    SharedLists lists(base_);
    Status result = NXUTIL_OK;
    std::int32_t n = lists.find(*path);
    if (n >= 0) {
        // This count sums the uses of every process that entered the module.
        add_count(lists.record(n), 1);
    } else if ((n = lists.take_free()) < 0) {
        result = NXUTIL_NO_MEMORY;  // thirty modules already; the process list keeps it
    } else {
        // The copied bytes include use count 1; append fills in the links.
        std::memcpy(lists.record(n) + kOffPath, work.info, kInfoBytes);
        // Links damaged behind the lock's back: nothing is written; the next
        // holder of the lock finds the lists unsound and lays them out anew.
        (void)lists.append(kUsedHead, n);
    }
    machine_lock_->release();
    return result;
}

// Lowers the use count in both lists and drops the record when it reaches zero. With one module
// entered twice, the first call returns 1 and the second closes the registry and returns 0.
std::int32_t ModuleRegistry::leave(std::string_view path) {
    std::lock_guard<std::mutex> hold(mu_);
    bool found = false;
    if (head_) {
        auto it = std::find_if(records_.begin(), records_.end(),
                               [&](const Record& r) { return record_path(r.data()) == path; });
        if (it != records_.end()) {
            found = true;
            add_count(it->data(), -1);
            if (load_le<std::int32_t>(it->data() + kOffCount) <= 0) {
                records_.erase(it);
                add_count(head_->data(), -1);
            }
        }
    }
    // The machine count is lowered only for a path this process had listed, so a stray call cannot
    // take away another process's use.
    if (found && lock_machine()) {
        SharedLists lists(base_);
        const std::int32_t n = lists.find(path);
        if (n >= 0) {
            add_count(lists.record(n), -1);
            // The record must leave the used ring before it joins the free one, since both use the
            // same link fields.
            if (load_le<std::int32_t>(lists.record(n) + kOffCount) <= 0 && lists.unlink(kUsedHead, n))
                (void)lists.append(kFreeHead, n);
        }
        machine_lock_->release();
    }
    // An unlisted path changes no count, yet the registry still closes here if its process list is
    // empty.
    if (head_ && head_count(*head_) != 0) return head_count(*head_);
    close_locked();
    return NXUTIL_OK;
}

std::uint32_t ModuleRegistry::count(bool machine) {
    std::lock_guard<std::mutex> hold(mu_);
    // A negative count is raised to 0 before the conversion, which would otherwise make it a huge
    // number.
    if (!machine) return head_ ? static_cast<std::uint32_t>(std::max(head_count(*head_), 0)) : 0;
    if (!lock_machine()) return 0;
    const std::int32_t n = SharedLists(base_).used_count();
    machine_lock_->release();
    return static_cast<std::uint32_t>(std::max(n, 0));
}

std::size_t ModuleRegistry::copy_entries(bool machine, std::int64_t max, std::uint8_t* out) {
    std::lock_guard<std::mutex> hold(mu_);
    if (max == 0 || out == nullptr) return 0;
    // With a negative max nothing but the list's length bounds the copy, so out must have room for
    // the whole list.
    const std::size_t limit =
        max < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(max);
    if (machine) {
        if (!lock_machine()) return 0;
        const std::size_t copied = SharedLists(base_).copy_entries(limit, out);
        machine_lock_->release();
        return copied;
    }
    std::size_t copied = 0;
    for (const Record& r : records_) {
        if (copied == limit) break;
        std::memcpy(out + copied * kInfoBytes, r.data() + kOffPath, kInfoBytes);
        ++copied;
    }
    return copied;
}

std::vector<std::uint8_t> ModuleRegistry::snapshot(bool machine) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kSegmentRecords) * kInfoBytes);
    std::size_t copied = 0;
    if (machine) {
        // copy_entries takes mu_ itself, and std::mutex cannot be locked twice by one thread, so
        // this branch must not hold it. The buffer of 32 entries, 7616 bytes, covers the longest
        // walk of the machine list.
        copied = copy_entries(true, -1, out.data());
    } else {
        std::lock_guard<std::mutex> hold(mu_);
        // Sizing and copying share one hold of mu_, so the list cannot grow in between.
        out.resize(records_.size() * kInfoBytes);
        for (const Record& r : records_) {
            std::memcpy(out.data() + copied * kInfoBytes, r.data() + kOffPath, kInfoBytes);
            ++copied;
        }
    }
    // Trims the unused tail; if the machine lock could not be had, the result is empty.
    out.resize(copied * kInfoBytes);
    return out;
}

}  // namespace cvn::util
