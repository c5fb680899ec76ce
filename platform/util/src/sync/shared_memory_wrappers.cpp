// nxMemSharedAlloc and nxMemSharedFree: named shared memory with the OS's
// answers (0 or its error number; a success flag for the free).
#include <cerrno>

#include "cvnutil_wrap.h"

CVNUTIL_API int32_t nxMemSharedAlloc(const char* name, uint32_t size, uint32_t access, uint32_t protection,
                                     CvnSdHandle* out, void** address) {
    // A call without a name or a place for its results cannot succeed, and
    // answering 0 would send the caller on with no segment.
    if (name == nullptr || out == nullptr || address == nullptr) return EINVAL;
    CvnSdStatus st{};
    if (CvnSdSharedMemAlloc(&st, name, size, access, protection, out, address) == 0) return 0;
    *out = 0;
    return st.syserr != 0 ? static_cast<int32_t>(st.syserr) : EINVAL;
}

CVNUTIL_API int32_t nxMemSharedFree(CvnSdHandle segment, void* address) {
    if (CvnSdSharedMemFree(nullptr, segment, address) == 0) return 1;
    // A view that would not unmap does not keep the handle open.
    if (address != nullptr && CvnSdSharedMemFree(nullptr, segment, nullptr) == 0) return 1;
    return 0;
}
