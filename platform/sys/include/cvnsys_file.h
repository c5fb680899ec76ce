/* System layer (cvnsys): files, directories and directory search.
 * Numbered files in the manner of the C run time (file descriptors, -1 for
 * none); on failure the status pair's system error holds errno. Paths are
 * taken as the system spells them (backslashes, drive prefixes) and mapped
 * to real paths where they reach the file system. */
#ifndef CVNSYS_FILE_H
#define CVNSYS_FILE_H

#include "cvnsys_base.h"

/* Open flags. */
#define CVNSD_O_RDONLY 0x0000
#define CVNSD_O_WRONLY 0x0001
#define CVNSD_O_RDWR 0x0002
#define CVNSD_O_APPEND 0x0008
#define CVNSD_O_CREAT 0x0100
#define CVNSD_O_TRUNC 0x0200
#define CVNSD_O_EXCL 0x0400
#define CVNSD_O_TEXT 0x4000
#define CVNSD_O_BINARY 0x8000

/* Share flags: what other openers of the same file may do while it is open. */
#define CVNSD_SH_DENYRW 0x10
#define CVNSD_SH_DENYWR 0x20
#define CVNSD_SH_DENYRD 0x30
#define CVNSD_SH_DENYNO 0x40

/* Permission modes of a file being created. */
#define CVNSD_S_IREAD 0x100
#define CVNSD_S_IWRITE 0x80

/* File status bits of CvnSdFileGetStatus. */
#define CVNSD_FST_UNDETERMINED 0x1
#define CVNSD_FST_IN_USE 0x2
#define CVNSD_FST_NOT_IN_USE 0x4
#define CVNSD_FST_MISSING 0x8
#define CVNSD_FST_UNREADABLE 0x10

/* Attribute bits of a directory entry. */
#define CVNSD_ATTR_READONLY 0x01
#define CVNSD_ATTR_DIRECTORY 0x10
#define CVNSD_ATTR_NORMAL 0x80

/* Longest result of CvnSdPathCreate, its NUL included. */
#define CVNSD_PATH_MAX 260
/* Longest temporary name of CvnSdFileTempNameGet, its NUL included. */
#define CVNSD_TEMP_NAME_MAX 14

/* Directory entry data of a find record, 318 bytes:
 *   off size field
 *     0    4 attributes (CVNSD_ATTR_*)
 *     4    8 creation time (100 ns units since 1601, low word first)
 *    12    8 last access time
 *    20    8 last write time
 *    28    4 size, high word
 *    32    4 size, low word
 *    36    8 reserved, zero
 *    44  260 entry name, NUL-terminated
 *   304   14 short name (empty here) */
#pragma pack(push, 1)
typedef struct CvnSdFindData {
    uint32_t attributes;
    uint32_t creation_time[2];
    uint32_t access_time[2];
    uint32_t write_time[2];
    uint32_t size_high;
    uint32_t size_low;
    uint32_t reserved[2];
    char name[260];
    char short_name[14];
} CvnSdFindData;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(CvnSdFindData) == 318, "directory entry data is 318 bytes");
#endif

/* Find record, held by the caller from CvnSdFileFindFirst to
 * CvnSdFileFindClose. Callers read `name` and `attributes`; the attribute
 * filter is kept and not applied (callers test CvnSdIsAttrDirectory). */
#pragma pack(push, 1)
typedef struct CvnSdFindRec {
    void* handle;        /* search handle, NULL when none */
    uint32_t unused;     /* not used by the layer */
    CvnSdFindData data;  /* the entry found */
    char* name;          /* points at data.name */
    uint32_t attributes; /* copy of data.attributes */
    uint32_t filter;     /* attribute filter given to CvnSdFileFindFirst */
} CvnSdFindRec;
#pragma pack(pop)

/* Creates or truncates a file for writing. 1130001; 1130608, *fd = -1. */
CVNSYS_API int32_t CvnSdFileCreate(CvnSdStatus* st, const char* path, int32_t pmode, int32_t* fd);
/* Opens a file (CVNSD_O_* flags). 1130001; 1130610, *fd = -1. */
CVNSYS_API int32_t CvnSdFileOpen(CvnSdStatus* st, const char* path, int32_t flags, int32_t pmode,
                                 int32_t* fd);
/* Opens a file with share flags (CVNSD_SH_*). Share restrictions hold among
 * the opens of this layer, across processes. 1130001; 1130611, *fd = -1. */
CVNSYS_API int32_t CvnSdFileSOpen(CvnSdStatus* st, const char* path, int32_t flags, int32_t share,
                                  int32_t pmode, int32_t* fd);
CVNSYS_API int32_t CvnSdFileClose(CvnSdStatus* st, int32_t fd);
/* Reads up to size bytes; a count of 0 is the end of the file. 1130001;
 * 1130613, *count = -1. */
CVNSYS_API int32_t CvnSdFileRead(CvnSdStatus* st, int32_t fd, void* buf, uint32_t size, int32_t* count);
/* Writes length bytes. 1130001; 1130625 disk full; 1130614, *count = -1. */
CVNSYS_API int32_t CvnSdFileWrite(CvnSdStatus* st, int32_t fd, const void* data, uint32_t length,
                                  int32_t* count);
/* Moves the position (origin 0 start, 1 current, 2 end); pos may be NULL.
 * 1130615, *pos = -1. */
CVNSYS_API int32_t CvnSdFileLSeek(CvnSdStatus* st, int32_t fd, int32_t offset, int32_t origin, int32_t* pos);
CVNSYS_API int32_t CvnSdFileTell(CvnSdStatus* st, int32_t fd, int32_t* pos);
CVNSYS_API int32_t CvnSdFileLength(CvnSdStatus* st, int32_t fd, int32_t* length);
/* *flag = 1 at the end of the file, else 0. 1130001; 1130618. */
CVNSYS_API int32_t CvnSdFileEof(CvnSdStatus* st, int32_t fd, uint8_t* flag);
/* *flag = 1 when the path permits mode (0 exists, 2 write, 4 read, 6 both);
 * the status is 0 either way. 1130001 for a NULL path or flag. */
CVNSYS_API int32_t CvnSdFileAccess(CvnSdStatus* st, const char* path, int32_t mode, uint8_t* flag);
/* Reads one line of at most size - 1 bytes, newline kept, and leaves the
 * file just behind it. 1130001; 1130619 end of file; 1130620 failure. */
CVNSYS_API int32_t CvnSdFileGets(CvnSdStatus* st, int32_t fd, char* buf, int32_t size);
/* Probes a path and updates *bits (CVNSD_FST_*); the status is 0 whatever
 * the probe finds. 1130001 for a NULL path or bits. */
CVNSYS_API int32_t CvnSdFileGetStatus(CvnSdStatus* st, const char* path, uint32_t* bits);
/* Commits the file's data to the disk. 1130622. */
CVNSYS_API int32_t CvnSdFileFlush(CvnSdStatus* st, int32_t fd);
/* No effect; always 0. */
CVNSYS_API int32_t CvnSdFileLock(CvnSdStatus* st, ...);
CVNSYS_API int32_t CvnSdFileUnlock(CvnSdStatus* st, ...);
CVNSYS_API int32_t CvnSdFileRemove(CvnSdStatus* st, const char* path);

/* Creates one directory. 1130001; 1130604. */
CVNSYS_API int32_t CvnSdDirCreate(CvnSdStatus* st, const char* path);
/* Removes a directory and everything in it. Symbolic links are removed as
 * links, never followed. 1130001; 1130605 (also for an entry path longer
 * than CVNSD_PATH_MAX - 1). */
CVNSYS_API int32_t CvnSdDirRemove(CvnSdStatus* st, const char* path);
/* *flag = 1 when the directory bit is set; always 0. */
CVNSYS_API int32_t CvnSdIsAttrDirectory(CvnSdStatus* st, uint32_t attributes, uint8_t* flag);
/* Creates a new, empty file with a unique name (prefix followed by six
 * characters) in the temporary directory and copies its name into buf, which
 * holds CVNSD_TEMP_NAME_MAX bytes. The name with its folder keeps to 13
 * characters: the folder is $TMPDIR when the name fits there, else /tmp
 * (which leaves room for a prefix of up to 2 characters). 1130001 NULL buf
 * or a prefix holding a path separator; 1130606 no name (errno), or a
 * prefix too long for a 13-character name even in /tmp (system error 0,
 * nothing created). */
CVNSYS_API int32_t CvnSdFileTempNameGet(CvnSdStatus* st, const char* prefix, char* buf);
/* Joins count parts (const char*, NULL and empty ones skipped) with nothing
 * between them into buf, which holds CVNSD_PATH_MAX bytes. 1130001 NULL buf
 * or a result longer than CVNSD_PATH_MAX - 1 (buf then empty). */
CVNSYS_API int32_t CvnSdPathCreate(CvnSdStatus* st, int16_t count, char* buf, ...);

/* Starts a search for the pattern ("dir\*.otl": "*" any run, "?" any one
 * character, case ignored; "*.*" matches every name). Entries come in
 * case-folded name order. 1130001; 1130600 no match or failure. */
CVNSYS_API int32_t CvnSdFileFindFirst(CvnSdStatus* st, const char* pattern, uint32_t filter,
                                      CvnSdFindRec* rec);
/* Next entry. 1130001; 1130601 no entries left; 1130602 failure. */
CVNSYS_API int32_t CvnSdFileFindNext(CvnSdStatus* st, CvnSdFindRec* rec);
/* Ends the search (also needed after 1130601). 1130001; 1130603. */
CVNSYS_API int32_t CvnSdFileFindClose(CvnSdStatus* st, CvnSdFindRec* rec);

#endif
