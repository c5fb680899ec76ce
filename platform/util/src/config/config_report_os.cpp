// The utility layer's machine reports: nxGetOSResourcesSize,
// nxGetOSResources, nxGetPhysMemInfo, nxGetAvailVirtMem, nxGetSwapInfo.
// The OS resources record is the system layer's, with its memory in bytes
// as the record's readers expect.
#include <cstring>

#include "cvnutil_config.h"

CVNUTIL_API void nxGetOSResourcesSize(uint32_t* out_size) {
    if (out_size == nullptr) return;
    std::uint32_t size = 0;
    if (CvnSdOSResourcesSizeGet(nullptr, &size) != 0) size = sizeof(CvnSdOSResources);  // no drive known
    *out_size = size;
}

CVNUTIL_API void nxGetOSResources(uint32_t size, CvnSdOSResources* record) {
    if (record == nullptr) return;
    // Clears the buffer; one too small for the drives present stays cleared.
    (void)CvnSdOSResourcesGet(nullptr, size, record);
}

CVNUTIL_API void nxGetSwapInfo(CvnSdSwapInfo* record) {
    if (record == nullptr) return;
    (void)CvnSdSwapInfoGet(nullptr, record);
}

CVNUTIL_API uint32_t nxGetPhysMemInfo(CvnSdPhysMemInfo* record) {
    if (record == nullptr) return 0;
    CvnSdPhysMemInfo bytes{};
    (void)CvnSdPhysMemInfoGet(nullptr, &bytes);
    std::memset(record, 0, sizeof *record);
    const std::uint32_t total_kb = bytes.total / 1024;
    const std::uint32_t free_kb = bytes.free / 1024;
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
