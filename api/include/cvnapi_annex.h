/* Client API (cvnapi): objects annexed to data cells. A cell note, a file or
 * a URL is attached to the cell that a member combination names, read,
 * changed, listed and deleted; the server keeps one descriptor per object
 * and a file's content as a server object of type CVN_OBJ_ANNEX (".anx") in
 * the context's application and database, named by the decimal object
 * number of the descriptor's key ("42", "-7").
 *
 * Every call takes an idle server context first (1030001 without a message;
 * 1030002 and 1030013 at level 6), then checks its required pointers in
 * argument order (1030008 at level 4 with the position, the context being
 * 1). Requests go to the active application's service and the connection is
 * closed before the call returns. Messages of this family are reported at
 * level 4; server messages of level 4 or more end a call with their number.
 * Blocks handed back come from the context's allocator and are freed with
 * CvnFree. */
#ifndef CVNAPI_ANNEX_H
#define CVNAPI_ANNEX_H

#include "cvnapi_base.h"
#include "cvnnet_records.h" /* CvnCellAddress (kind 89), CvnAnnexText */

/* Annexed object kinds. Partition links and drill-through reports are made
 * by other paths and only listed, read and deleted here. */
#define CVN_ANX_NOTE 0
#define CVN_ANX_FILE 1
#define CVN_ANX_URL 2
#define CVN_ANX_PARTITION 1000
#define CVN_ANX_DRILL_REPORT 1100

/* Storage flags: the content is the descriptor's text, or a file kept as a
 * server object. */
#define CVN_ANX_STORE_TEXT 0x1u
#define CVN_ANX_STORE_FILE 0x10u

/* Update modes of CvnANXUpdateObject and get modes of CvnANXGetObject. */
#define CVN_ANX_MODE_FILE 1       /* the file only */
#define CVN_ANX_MODE_DESCRIPTOR 2 /* the descriptor only */
#define CVN_ANX_MODE_BOTH 3       /* the descriptor and, for a file, the file */

/* Width of one member name of a member combination (80 characters, NUL). */
#define CVN_ANX_MEMBER_LEN 81

/* Annexed object descriptor, 685 bytes with a 4-byte member names pointer,
 * byte-packed (on a 64-bit host the pointer is 4 bytes wider). It travels
 * as record kind 88 (cvnnet_records.h's CvnAnnex) with the pointer sent as
 * 0 and never read from the peer.
 *   off size field
 *     0    4 object identifier (the server's; copied, never interpreted)
 *     4    2 kind (CVN_ANX_*)
 *     6    2 storage flags (CVN_ANX_STORE_*)
 *     8   32 annexed cell address: the object's key, set by the server
 *    40   31 user who created or last changed the object (server)
 *    71    4 modification time, calendar seconds (server)
 *    75    2 attribute word (server; never interpreted)
 *    77    4 member count of the cell address
 *    81  ptr member names: member_count entries of 81 bytes; only the
 *            lists of CvnANXGetCatalog and CvnANXListObjects set it, to a
 *            block the caller frees with CvnFree; NULL elsewhere
 *    85  600 text area: for a note the whole area (at most 599
 *            characters); else a text of 512 bytes (file path on the
 *            client, URL, link text) and a description of 80 */
#pragma pack(push, 1)
typedef struct CvnAnxDescriptor {
    uint32_t id;
    uint16_t kind;
    uint16_t storage_flags;
    CvnCellAddress address;
    char user[31];
    uint32_t modified;
    uint16_t attributes;
    uint32_t member_count;
    char (*member_names)[CVN_ANX_MEMBER_LEN];
    CvnAnnexText text;
} CvnAnxDescriptor;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(CvnAnxDescriptor) == 685 + (sizeof(void*) - 4),
              "annexed object descriptor is 685 bytes");
static_assert(offsetof(CvnAnxDescriptor, text) == 85 + (sizeof(void*) - 4),
              "annexed object descriptor layout");
#endif

/* Stores the local file `path` as the file object of object `number` (its
 * decimal name): created first when `create` is nonzero (a failure ends the
 * call), then locked, stored and unlocked (the unlock whenever the lock was
 * taken; the first failure is returned). */
CVNAPI_API int32_t CvnPutANX(CVN_HCTX context, const char* path, int32_t number, uint8_t create);

/* Fetches the file object of the object at `address` into the local file
 * `path`: lock, fetch, unlock. A file already at `path` is replaced only
 * when the whole object has arrived. */
CVNAPI_API int32_t CvnGetANX(CVN_HCTX context, const char* path, const CvnCellAddress* address);

/* Attaches a new object to the cell named by member_count names (argument
 * 3). The descriptor (argument 5) gives kind and text; storage_flags say
 * where the content is kept (a note always keeps its text: flags 1). For a
 * file (flags 0x10) the local file named by the text is checked against the
 * application's size limit (1030712 with the limit in KB), stored under a
 * temporary object name and renamed to its final name once the server has
 * given the object its number. On success the descriptor holds the
 * server's key, modification time, attribute word and user. Refusals before
 * any exchange: 1030713 member count 0 or too large; 1030714 storage flags
 * neither 1 nor 0x10 for a file or URL; 1030717 kind not 0, 1 or 2; 1030719
 * a file with flags 1; 1030721 a URL with flags other than 1; 1030722 an
 * empty URL; 1030720 an empty note. 1140002 (no message) when the server
 * refuses the attach. A failure after the file went up leaves neither the
 * temporary object nor, when the attach itself had succeeded, the new
 * object on the server. */
CVNAPI_API int32_t CvnANXAddObject(CVN_HCTX context, uint32_t member_count,
                                   const char (*member_names)[CVN_ANX_MEMBER_LEN], uint16_t storage_flags,
                                   CvnAnxDescriptor* descriptor);

/* Deletes the object at `address` and, when it kept a file, its file
 * object. 1140003 (no message) when the server has no such object; a
 * failure to delete the file object is returned after the descriptor is
 * gone. */
CVNAPI_API int32_t CvnANXDeleteObject(CVN_HCTX context, const CvnCellAddress* address);

/* Changes the object at `address`: mode 1 replaces the file only, 2 the
 * descriptor (kind, text and description of argument 4), 3 both (the file
 * only for a file object). 1030715 mode out of 1 to 3; 1030718 a note with
 * a mode other than 2; 1030721 a URL with a mode other than 2 (kinds are
 * the descriptor's). A new file is checked against the size limit, sent
 * under a temporary object name and put in place of the old content only
 * after the server accepted the change; any failure keeps the old file
 * object and leaves no temporary object. */
CVNAPI_API int32_t CvnANXUpdateObject(CVN_HCTX context, const CvnCellAddress* address, uint16_t mode,
                                      const CvnAnxDescriptor* descriptor);

/* Reads the object at `address`: mode 2 its descriptor into *descriptor,
 * mode 1 its file into the local file `path` (argument 3), mode 3 both.
 * 1030715 a mode out of 1 to 3, or mode 1 or 3 for a note or URL (after
 * the exchange); 1140003 (no message) when no descriptor came back. The
 * descriptor's member names pointer is NULL. */
CVNAPI_API int32_t CvnANXGetObject(CVN_HCTX context, const CvnCellAddress* address, const char* path,
                                   uint16_t mode, CvnAnxDescriptor* descriptor);

/* The objects of one cell sorted by object number: *count descriptors in
 * *list (NULL and 0 when there are none or on failure), each with its own
 * member names block. 1030713 for a bad member count; 1140010 (no message)
 * when the reply ends early. */
CVNAPI_API int32_t CvnANXGetCatalog(CVN_HCTX context, uint32_t member_count,
                                    const char (*member_names)[CVN_ANX_MEMBER_LEN], uint32_t* count,
                                    CvnAnxDescriptor** list);

/* Deletes every object of one cell and their file objects; the deleted
 * descriptors come back sorted by object number (member names pointers
 * NULL). The first failure to delete a file object ends the call with its
 * status, the array staying with the caller. */
CVNAPI_API int32_t CvnANXDeleteCellObjects(CVN_HCTX context, uint32_t member_count,
                                           const char (*member_names)[CVN_ANX_MEMBER_LEN], uint32_t* count,
                                           CvnAnxDescriptor** list);

/* The objects the server selects by user and time, sorted by cell (second
 * coordinate, first coordinate, object identifier part, object number),
 * each with its own member names block. */
CVNAPI_API int32_t CvnANXListObjects(CVN_HCTX context, const char* user, uint32_t time, uint32_t* count,
                                     CvnAnxDescriptor** list);

/* Deletes the objects the server selects by user and time and their file
 * objects; the deleted descriptors come back sorted by cell (member names
 * pointers NULL). File object failures as CvnANXDeleteCellObjects. */
CVNAPI_API int32_t CvnANXPurgeObjects(CVN_HCTX context, const char* user, uint32_t time, uint32_t* count,
                                      CvnAnxDescriptor** list);

#endif
