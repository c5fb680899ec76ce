/* Client API (cvnapi): the opcode file container in which outline, rules and
 * partition definition files are kept, and the two plain text stream calls
 * of the member text reader.
 *
 * File layout, all integers little-endian, no padding:
 *   off      size  field
 *     0         6  magic "QZTM1" and a NUL
 *     6         1  format byte 1
 *     7         1  format byte 1
 *     8     8 + L  object header: an opcode record {100, 1, L} whose data is
 *                  u16 file type, four names as {u16 length, bytes} (server,
 *                  application, database, user), u32 header value;
 *                  L = 14 + the four name lengths
 *    16 + L   ...  opcode records {u16 opcode, u16 version, u32 length,
 *                  length data bytes} to the end of the file
 *
 * Every call answers 0 on success. File failures answer the C run time's
 * error number and report no message; the callers turn them into their own
 * message numbers. The context argument may be NULL; where a call checks it,
 * a non-NULL context must be live, idle (local contexts pass), else the
 * check's message number is the answer and the file is not touched. */
#ifndef CVNAPI_OPCODE_H
#define CVNAPI_OPCODE_H

#include <errno.h>
#include <stdio.h>

#include "cvnapi_base.h"
#include "cvnnet_records.h"

/* File types of the object header. */
#define CVN_FILE_TYPE_OUTLINE 300
#define CVN_FILE_TYPE_RULES 900
#define CVN_FILE_TYPE_PARTITION 1900

/* Answer of a read that finds the file ended before the bytes it needs
 * (the C run time sets no error number for that). */
#define CVN_OPCODE_SHORT_FILE ENODATA
/* Answer of cVNReadHeader for a header whose name passes its field of the
 * object header block, or whose length disagrees with its names. */
#define CVN_OPCODE_BAD_HEADER EILSEQ
/* Answer for a missing out argument, buffer or path. */
#define CVN_OPCODE_BAD_ARG EINVAL

/* The object header block (CvnObjectHeader) is the transport's shared
 * record, in cvnnet_records.h. */

/* Creates or truncates path for reading and writing (owner read and write)
 * and writes the magic and the two format bytes. *file is -1 unless the
 * open succeeded; a failed write leaves the file open under *file. */
CVNAPI_API int32_t cVNCreateFile(CVN_HCTX context, int32_t* file, const char* path);

/* Writes the object header of file_type (300, 900, 1900) from the block. */
CVNAPI_API int32_t cVNWriteHeader(CVN_HCTX context, int32_t file, int file_type,
                                  const CvnObjectHeader* header);

/* Writes a record without data: opcode, version, length 0. */
CVNAPI_API int32_t cVNWriteOpcode(CVN_HCTX context, int32_t file, uint16_t opcode, uint16_t version);

/* Writes opcode and version, stores where the length goes in *position and
 * leaves 4 bytes for it; cVNEndOpcode fills them in. */
CVNAPI_API int32_t cVNBeginOpcode(CVN_HCTX context, int32_t file, uint16_t opcode, uint16_t version,
                                  int32_t* position);

/* Writes count bytes in portions of at most 32760. A failed portion ends
 * the call; the portions before it stay written. */
CVNAPI_API int32_t cVNWrite(CVN_HCTX context, int32_t file, const void* data, uint32_t count);

/* Writes at position the length of the record begun there (the bytes since
 * its length field) and returns to the end. */
CVNAPI_API int32_t cVNEndOpcode(CVN_HCTX context, int32_t file, int32_t position);

/* Closes the file; the system layer's status (1130612 when the close fails). */
CVNAPI_API int32_t cVNCloseFile(CVN_HCTX context, int32_t file);

/* Opens path read-only and checks the magic and the format bytes: 0 when
 * they are right, 1 when not (or the file is shorter; it then stays open
 * under *file for the caller to close), the system layer's status (1130610)
 * when the open fails (*file -1). */
CVNAPI_API int32_t cVNOpenFile(CVN_HCTX context, int32_t* file, const char* path);

/* Reads the object header into the block (its four names are emptied
 * first). 1 when the file type is not expected_type (the file is then just
 * behind the file type); CVN_OPCODE_BAD_HEADER for a name longer than its
 * field can hold with its NUL; CVN_OPCODE_SHORT_FILE when the file ends
 * inside the header. The header's length field is not looked at: the
 * names' own lengths say where the header ends. The context is not looked
 * at. */
CVNAPI_API int32_t cVNReadHeader(CVN_HCTX context, int32_t file, uint16_t expected_type,
                                 CvnObjectHeader* header);

/* Reads the next record's head. CVN_OPCODE_SHORT_FILE when the file ends
 * before or inside it. The context is not looked at. */
CVNAPI_API int32_t cVNReadOpcode(CVN_HCTX context, int32_t file, uint16_t* opcode, uint16_t* version,
                                 uint32_t* length);

/* Reads exactly count bytes into buffer, in portions of at most 32760;
 * CVN_OPCODE_SHORT_FILE when the file ends first. The context is not
 * looked at. */
CVNAPI_API int32_t cVNRead(CVN_HCTX context, int32_t file, void* buffer, uint32_t count);

/* Moves the position (origin 0 start, 1 current, 2 end) and stores the new
 * one in *position (may be NULL; -1 on failure). */
CVNAPI_API int32_t cVNLseek(CVN_HCTX context, int32_t file, uint16_t origin, int32_t offset,
                            int32_t* position);

/* Opens a text stream with the C library's mode letters: 0 when opened, 1
 * when not (*stream NULL). A stream only read, or an exclusive create ("x"),
 * is opened as the C library opens it. A stream that writes a file that may
 * be there ("w", "a", "r+" and their forms) is opened under the rule every
 * save of the suite keeps: a link is followed only where nobody else can
 * move it, another user's file in a folder others can write is not opened,
 * and only a regular file is, or a device only the user and root can have
 * put where the path leads (the null device); a refusal is "not opened"
 * (errno EACCES). A
 * "w" stream over a file another open of the user's holds exclusively is
 * not opened, and the file keeps its bytes. The context is not looked at. */
CVNAPI_API int32_t cVNFopen(CVN_HCTX context, const char* path, const char* mode, FILE** stream);

/* Closes a stream from cVNFopen; the C library's answer. */
CVNAPI_API int32_t cVNFclose(CVN_HCTX context, FILE* stream);

#endif
