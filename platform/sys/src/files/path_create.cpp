// CvnSdPathCreate: joins path parts into a caller's buffer of CVNSD_PATH_MAX
// bytes, refusing a result that does not fit rather than writing past it.
#include <cstdarg>
#include <cstring>
#include <string>

#include "cvnsys_file.h"
#include "guard.hpp"

using cvn::sys::set_status;

CVNSYS_API int32_t CvnSdPathCreate(CvnSdStatus* st, int16_t count, char* buf, ...) {
    if (buf == nullptr) return set_status(st, CVNSD_BAD_ARG);
    buf[0] = '\0';
    std::size_t len = 0;
    bool fits = true;
    va_list ap;
    va_start(ap, buf);
    for (int16_t i = 0; i < count; ++i) {
        const char* part = va_arg(ap, const char*);
        if (part == nullptr || part[0] == '\0' || !fits) continue;
        const std::size_t n = std::strlen(part);
        if (n > CVNSD_PATH_MAX - 1 - len) {
            fits = false;
            continue;
        }
        std::memcpy(buf + len, part, n);
        len += n;
    }
    va_end(ap);
    if (!fits) {
        buf[0] = '\0';
        return set_status(st, CVNSD_BAD_ARG);
    }
    buf[len] = '\0';
    return set_status(st, 0);
}
