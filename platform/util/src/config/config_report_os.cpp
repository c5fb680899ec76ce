// The utility layer's machine reports: nxGetOSResourcesSize,
// nxGetOSResources, nxGetPhysMemInfo, nxGetAvailVirtMem, nxGetSwapInfo.
// The OS resources record is the system layer's with its physical memory
// in KB, as the exception log prints it; the physical memory record and the
// available virtual memory are in KB too, all from full-width byte counts
// so that nothing saturates below 4 TB.
#include <atomic>
#include <cstring>

#include "cvn/machine_memory.hpp"
#include "cvnutil_config.h"
#include "memory_source.hpp"

namespace cvn::util {
namespace {

std::atomic<MemorySource> g_memory_source{nullptr};

// KB of a byte count, capped at what a 32-bit field holds (4 TB).
std::uint32_t kb_of(std::uint64_t bytes) {
    const std::uint64_t kb = bytes / 1024;
    return kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(kb);
}

}  // namespace

void set_memory_source(MemorySource source) {
    g_memory_source.store(source, std::memory_order_release);
}

bool read_physical_memory(std::uint64_t& total_bytes, std::uint64_t& free_bytes) {
    const MemorySource source = g_memory_source.load(std::memory_order_acquire);
    return source != nullptr ? source(total_bytes, free_bytes)
                             : cvn::sys::physical_memory(total_bytes, free_bytes);
}

}  // namespace cvn::util

CVNUTIL_API void nxGetOSResourcesSize(uint32_t* out_size) {
    if (out_size == nullptr) return;
    std::uint32_t size = 0;
    if (CvnSdOSResourcesSizeGet(nullptr, &size) != 0) size = sizeof(CvnSdOSResources);  // no drive known
    *out_size = size;
}

CVNUTIL_API void nxGetOSResources(uint32_t size, CvnSdOSResources* record) {
    if (record == nullptr) return;
    // Clears the buffer; one too small for the drives present stays cleared.
    std::uint32_t needed = 0;
    nxGetOSResourcesSize(&needed);
    (void)CvnSdOSResourcesGet(nullptr, size, record);
    if (size < needed) return;
    // The system layer's memory fields are bytes, cut at 4 GB; this record
    // carries KB. A failed query leaves them zero.
    CvnSdPhysMemInfo kb{};
    (void)nxGetPhysMemInfo(&kb);
    record->mem_total = kb.total;
    record->mem_used = kb.used;
    record->mem_free = kb.free;
}

CVNUTIL_API void nxGetSwapInfo(CvnSdSwapInfo* record) {
    if (record == nullptr) return;
    (void)CvnSdSwapInfoGet(nullptr, record);
}

CVNUTIL_API uint32_t nxGetPhysMemInfo(CvnSdPhysMemInfo* record) {
    if (record == nullptr) return 0;
    std::memset(record, 0, sizeof *record);
    // From the full-width byte counts: the system layer's 32-bit byte
    // fields stop at 4 GB, while KB fields hold up to 4 TB. A failed query
    // leaves the record zero.
    std::uint64_t total = 0, free = 0;
    if (!cvn::util::read_physical_memory(total, free)) return 0;
    const std::uint32_t total_kb = cvn::util::kb_of(total);
    const std::uint32_t free_kb = cvn::util::kb_of(free);
    record->total = total_kb;
    record->free = free_kb;
    record->used = total_kb >= free_kb ? total_kb - free_kb : 0;
    return free_kb;
}

CVNUTIL_API int32_t nxGetAvailVirtMem(uint32_t* out_kb) {
    if (out_kb == nullptr) return -1;
    CvnSdSwapInfo swap{};
    nxGetSwapInfo(&swap);
    if ((swap.flags & (CVNSD_SWAP_NO_TOTALS | CVNSD_SWAP_UNREADABLE)) != 0) {
        *out_kb = 0;
        return -1;
    }
    CvnSdPhysMemInfo mem{};
    const std::uint32_t free_kb = nxGetPhysMemInfo(&mem);
    const std::uint64_t sum = static_cast<std::uint64_t>(free_kb) + swap.free_kb;
    *out_kb = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(sum);
    return 0;
}
