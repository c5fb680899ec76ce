// The nx file wrappers: each forwards to the system layer's file call and
// answers as the C run-time call of the same role would (a descriptor, a
// count, a position, 0 or -1), leaving the error number in errno.
#include <cerrno>

#include "cvnutil_wrap.h"

namespace {

// The system layer's error word as errno, and -1, after a failed call.
int32_t fail(const CvnSdStatus& st) {
    errno = st.syserr != 0 ? static_cast<int>(st.syserr) : EINVAL;
    return -1;
}

}  // namespace

CVNUTIL_API int32_t nxFileCreat(const char* path, int32_t pmode) {
    CvnSdStatus st{};
    int32_t fd = -1;
    return CvnSdFileCreate(&st, path, pmode, &fd) == 0 ? fd : fail(st);
}

CVNUTIL_API int32_t nxFileOpen(const char* path, int32_t flags, int32_t pmode) {
    CvnSdStatus st{};
    int32_t fd = -1;
    return CvnSdFileOpen(&st, path, flags, pmode, &fd) == 0 ? fd : fail(st);
}

CVNUTIL_API int32_t nxFileSOpen(const char* path, int32_t flags, int32_t share, int32_t pmode) {
    CvnSdStatus st{};
    int32_t fd = -1;
    return CvnSdFileSOpen(&st, path, flags, share, pmode, &fd) == 0 ? fd : fail(st);
}

CVNUTIL_API int32_t nxFileClose(int32_t fd) {
    CvnSdStatus st{};
    return CvnSdFileClose(&st, fd) == 0 ? 0 : fail(st);
}

CVNUTIL_API int32_t nxFileRead(int32_t fd, void* buf, uint32_t size) {
    CvnSdStatus st{};
    int32_t count = -1;
    return CvnSdFileRead(&st, fd, buf, size, &count) == 0 ? count : fail(st);
}

CVNUTIL_API int32_t nxFileWrite(int32_t fd, const void* data, uint32_t length) {
    CvnSdStatus st{};
    int32_t count = -1;
    return CvnSdFileWrite(&st, fd, data, length, &count) == 0 ? count : fail(st);
}

CVNUTIL_API int32_t nxFileLSeek(int32_t fd, int32_t offset, int32_t origin) {
    CvnSdStatus st{};
    int32_t pos = -1;
    return CvnSdFileLSeek(&st, fd, offset, origin, &pos) == 0 ? pos : fail(st);
}

CVNUTIL_API int32_t nxFileTell(int32_t fd) {
    CvnSdStatus st{};
    int32_t pos = -1;
    return CvnSdFileTell(&st, fd, &pos) == 0 ? pos : fail(st);
}

CVNUTIL_API int32_t nxFileFileLength(int32_t fd) {
    CvnSdStatus st{};
    int32_t length = -1;
    return CvnSdFileLength(&st, fd, &length) == 0 ? length : fail(st);
}

CVNUTIL_API int32_t nxFileEof(int32_t fd) {
    CvnSdStatus st{};
    uint8_t flag = 0;
    return CvnSdFileEof(&st, fd, &flag) == 0 ? (flag != 0 ? 1 : 0) : fail(st);
}

CVNUTIL_API int32_t nxFileAccess(const char* path, int32_t mode) {
    CvnSdStatus st{};
    uint8_t allowed = 0;
    if (CvnSdFileAccess(&st, path, mode, &allowed) != 0) return fail(st);
    if (allowed != 0) return 0;
    // As the run time tells them apart: no such path, or access refused.
    uint8_t exists = 0;
    (void)CvnSdFileAccess(nullptr, path, 0, &exists);
    errno = exists != 0 ? EACCES : ENOENT;
    return -1;
}

CVNUTIL_API int32_t nxFileFlush(int32_t fd) {
    CvnSdStatus st{};
    return CvnSdFileFlush(&st, fd) == 0 ? 0 : fail(st);
}

CVNUTIL_API void nxFileGetStatus(const char* path, uint32_t* bits) {
    if (path == nullptr || bits == nullptr) return;
    (void)CvnSdFileGetStatus(nullptr, path, bits);
}

CVNUTIL_API char* nxFileGets(int32_t fd, char* buf, int32_t size) {
    CvnSdStatus st{};
    if (CvnSdFileGets(&st, fd, buf, size) != 0) {
        if (st.syserr != 0) errno = static_cast<int>(st.syserr);
        return nullptr;
    }
    return buf;
}
