// The two console functions of the API: thin passes to the system layer's
// console write and key read, arguments unchanged and in order.
#include "api_guard.hpp"
#include "cvnapi_process.h"
#include "cvnsys_proc.h"

using cvn::Status;
using cvn::api::guarded;

CVNAPI_API int32_t LocalConsoleWrite(CvnSdStatus* status, uint32_t reserved, int32_t flag, const char* text) {
    return guarded([&] { return Status(CvnSdConsoleWrite(status, reserved, flag, text)); });
}

CVNAPI_API int32_t LocalConsoleKeyGet(CvnSdStatus* status, uint8_t flag, uint32_t reserved, uint8_t* key) {
    return guarded([&] { return Status(CvnSdConsoleKeyGet(status, flag, reserved, key)); });
}
