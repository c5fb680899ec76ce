// nxLoadDLL, nxFreeDLL and nxGetDLLProcAddr over the system layer's modules.
#include "cvnsys_proc.h"
#include "cvnutil_wrap.h"

CVNUTIL_API int32_t nxLoadDLL(const char* file_name, CvnSdHandle* out) {
    if (out == nullptr) return -1;
    // Any nonzero load status becomes -1, so the caller cannot tell the causes apart.
    return CvnSdModuleLoad(nullptr, file_name, out) == 0 ? 0 : -1;
}

CVNUTIL_API int32_t nxFreeDLL(CvnSdHandle module) {
    (void)CvnSdModuleUnload(nullptr, module);
    // A failed unload also returns 0.
    return 0;
}

CVNUTIL_API int32_t nxGetDLLProcAddr(CvnSdHandle module, const char* function_name, void** address) {
    if (address == nullptr) return 0;
    *address = nullptr;
    // Callers must test *address for null, since the return value is 0 even when the lookup fails.
    if (CvnSdModuleProcAddrGet(nullptr, module, function_name, address) != 0) *address = nullptr;
    return 0;
}
