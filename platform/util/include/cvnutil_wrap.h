/* Utility layer (cvnutil): thin wrappers over files, locks, events, shared
 * memory and loadable libraries, recursive directory removal and the
 * assertion exit. None takes a status pair: the file wrappers return the C
 * run time's result (errno set as it leaves it), the direct OS wrappers 0 or
 * the OS error number (errno values here), the wrappers over the system
 * layer that layer's status code. Flags, modes and status bits are the
 * system layer's (cvnsys_file.h); handles are cvnsys handles. */
#ifndef CVNUTIL_WRAP_H
#define CVNUTIL_WRAP_H

#include "cvnsys_file.h"
#include "cvnsys_sync.h"
#include "cvnutil_base.h"

/* Results of nxRmDir (the other codes of its range stay inside it). */
enum CvnUtilRmDirCode {
    NXUTIL_RMDIR_NO_SEARCH = 1008036,   /* the directory's search did not start */
    NXUTIL_RMDIR_FIND_FAILED = 1008037, /* the search stopped on an error */
    NXUTIL_RMDIR_FIND_END = 1008038,    /* the search reached its end */
    NXUTIL_RMDIR_FILE = 1008040,        /* a file inside was not removed */
    NXUTIL_RMDIR_DIR = 1008041          /* the directory was not removed */
};

/* Files. Each returns what the C run-time call of the same role returns:
 * a descriptor, a count, a position, 0, or -1 with errno set. Paths are
 * spelt as the system spells them (backslashes, drive prefixes). */
CVNUTIL_API int32_t nxFileCreat(const char* path, int32_t pmode);
CVNUTIL_API int32_t nxFileOpen(const char* path, int32_t flags, int32_t pmode);
CVNUTIL_API int32_t nxFileSOpen(const char* path, int32_t flags, int32_t share, int32_t pmode);
CVNUTIL_API int32_t nxFileClose(int32_t fd);
/* Count read, 0 at the end of the file, or -1. */
CVNUTIL_API int32_t nxFileRead(int32_t fd, void* buf, uint32_t size);
CVNUTIL_API int32_t nxFileWrite(int32_t fd, const void* data, uint32_t length);
/* Origin 0 start, 1 current, 2 end. New position or -1. */
CVNUTIL_API int32_t nxFileLSeek(int32_t fd, int32_t offset, int32_t origin);
CVNUTIL_API int32_t nxFileTell(int32_t fd);
CVNUTIL_API int32_t nxFileFileLength(int32_t fd);
/* 1 at the end of the file, 0 before it, -1 on error. */
CVNUTIL_API int32_t nxFileEof(int32_t fd);
/* 0 when the path permits mode (0 exists, 2 write, 4 read, 6 both), else -1. */
CVNUTIL_API int32_t nxFileAccess(const char* path, int32_t mode);
/* Commits the file's data to the disk: 0 or -1. */
CVNUTIL_API int32_t nxFileFlush(int32_t fd);
/* Probes a path and updates *bits (CVNSD_FST_*); nothing for NULL arguments. */
CVNUTIL_API void nxFileGetStatus(const char* path, uint32_t* bits);
/* Reads one line (at most size - 1 bytes, newline kept) and leaves the file
 * just behind it. The buffer, or NULL when nothing was read or the read
 * failed; size 1 gives an empty text and the buffer. */
CVNUTIL_API char* nxFileGets(int32_t fd, char* buf, int32_t size);

/* Semaphores and events over the system layer; each returns its code. */
/* A semaphore that starts taken (count 0, maximum 1). */
CVNUTIL_API int32_t nxCreateSem(uint32_t unused, CvnSdHandle* out, const char* name);
CVNUTIL_API int32_t nxOpenSem(CvnSdHandle* out, const char* name);
CVNUTIL_API int32_t nxCloseSem(CvnSdHandle* handle);
CVNUTIL_API int32_t nxSemRequest(CvnSdHandle* handle, int32_t timeout_ms);
/* Releases one unit. */
CVNUTIL_API int32_t nxSemClear(CvnSdHandle* handle);
/* An auto-reset event that starts signalled. */
CVNUTIL_API int32_t nxCreateEvent(uint32_t unused, CvnSdHandle* out, const char* name);
CVNUTIL_API int32_t nxOpenEvent(CvnSdHandle* out, const char* name);
CVNUTIL_API int32_t nxCloseEvent(CvnSdHandle* handle);
/* Makes the event non-signalled (waiters block). */
CVNUTIL_API int32_t nxEventSet(CvnSdHandle* handle);
/* Makes the event signalled (one waiter goes through). */
CVNUTIL_API int32_t nxEventClear(CvnSdHandle* handle);
CVNUTIL_API int32_t nxEventWait(CvnSdHandle* handle, int32_t timeout_ms);
CVNUTIL_API int32_t nxEventRequest(CvnSdHandle* handle, int32_t timeout_ms);

/* Wait results of nxAsdSemaphoreRequest. */
#define NXUTIL_WAIT_SIGNALLED 0u
#define NXUTIL_WAIT_ABANDONED 0x80u
#define NXUTIL_WAIT_TIMED_OUT 258u
#define NXUTIL_WAIT_FAILED 0xFFFFFFFFu

/* Counting semaphores on the OS. 0 or the OS error. */
CVNUTIL_API int32_t nxAsdSemaphoreCreate(const char* name, int32_t initial, int32_t maximum,
                                         CvnSdHandle* out);
CVNUTIL_API int32_t nxAsdSemaphoreClose(CvnSdHandle handle);
/* One of the NXUTIL_WAIT_* results. */
CVNUTIL_API uint32_t nxAsdSemaphoreRequest(CvnSdHandle handle, int32_t timeout_ms);
/* previous may be NULL. 0 or the OS error. */
CVNUTIL_API int32_t nxAsdSemaphoreRelease(CvnSdHandle handle, int32_t count, int32_t* previous);

/* Named shared memory: creates (CVNSD_SHM_BIT_CREATE in the access word) or
 * opens the segment, refusing an existing one under CVNSD_SHM_BIT_EXCLUSIVE, and
 * maps the whole size. 0 or the OS error; EINVAL for a NULL name or output
 * pointer. On failure *out is 0. */
CVNUTIL_API int32_t nxMemSharedAlloc(const char* name, uint32_t size, uint32_t access, uint32_t protection,
                                     CvnSdHandle* out, void** address);
/* Unmaps the view when address is given (an unmap failure is ignored) and
 * closes the handle. A success flag: 1 when the close succeeded, else 0. */
CVNUTIL_API int32_t nxMemSharedFree(CvnSdHandle segment, void* address);

/* Loadable libraries. Load: 0, or -1 when the library cannot be loaded.
 * Free: always 0. ProcAddr: always 0; *address is NULL when not found. */
CVNUTIL_API int32_t nxLoadDLL(const char* file_name, CvnSdHandle* out);
CVNUTIL_API int32_t nxFreeDLL(CvnSdHandle module);
CVNUTIL_API int32_t nxGetDLLProcAddr(CvnSdHandle module, const char* function_name, void** address);

/* Removes a directory and everything in it (symbolic links are removed, not
 * followed). 0, or 1008041 when the directory could not be removed: it does
 * not exist, or something inside it could not be removed (the removal then
 * stops there). */
CVNUTIL_API int32_t nxRmDir(const char* path);

/* Ends the process after an assertion failure: hands the assertion's
 * parameters to the installed assertion hook (the exception log), then
 * exits with code -1. Does not return. */
CVNUTIL_API void nxErrAssertFailed(uint32_t unused, uint32_t id, const char* condition, const char* file,
                                   uint32_t line, uint32_t arg1, uint32_t arg2, uint32_t arg3, uint32_t arg4)
    __attribute__((noreturn));

#endif
