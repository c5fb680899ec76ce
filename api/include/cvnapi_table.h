/* Client API (cvnapi): table transfer, the road of a grid operation of the
 * spreadsheet layer. The layer encodes its request into one binary block;
 * these calls carry it to the active application as one binary item and
 * hand back the answer blocks, without looking inside either. Between the
 * send and the reads the context is in table transfer (CVN_PENDING_TABLE)
 * and keeps its connection to the application service open.
 *
 * Answer blocks come from the context's allocator; the caller frees them
 * with CvnFree. An empty answer is delivered as NULL. Refusals of the
 * context check are reported at level 6, a missing argument (1030008) at
 * level 4. */
#ifndef CVNAPI_TABLE_H
#define CVNAPI_TABLE_H

#include "cvnapi_base.h"

/* Sends table (length bytes; length 0 sends an empty block) with request
 * 10105. An idle server context is required. With keep_connection set and
 * the context's connection still open (kept by an earlier cVNGetTable) that
 * connection is used, else one is made. Success leaves the context in table
 * transfer with its connection open. On failure the connection is closed
 * and the pending code is unchanged; a server refusal is the status. */
CVNAPI_API int32_t cVNSendTable(CVN_HCTX context, const void* table, uint32_t length,
                                uint8_t keep_connection);

/* Sends a cell table (request 10106). Accepted on an idle context and in
 * table transfer; uses the open connection when there is one. As
 * cVNSendTable otherwise. */
CVNAPI_API int32_t cVNSendCellTable(CVN_HCTX context, const void* table, uint32_t length);

/* Reads the answer block into *answer (NULL first). Requires table
 * transfer (an idle context passes the check, and the read then answers -1
 * without a connection). The context is idle afterwards whatever the read
 * answers; the connection is closed unless keep_connection is set. */
CVNAPI_API int32_t cVNGetTable(CVN_HCTX context, void** answer, uint8_t keep_connection);

/* Reads the next cell table answer; the context stays in table transfer
 * with its connection open. */
CVNAPI_API int32_t cVNGetCellTable(CVN_HCTX context, void** answer);

/* Reads the next block of a cascade: 0 with a block (more follow, the
 * context stays in table transfer); 1 with *answer NULL at the end of the
 * sequence; an error number. After the end or an error the context is idle
 * and its connection closed. */
CVNAPI_API int32_t cVNGetCascadeTable(CVN_HCTX context, void** answer);

/* Ends table transfer: on any live context, local ones included, the
 * pending code becomes 0 and an open connection is closed. Returns 0, or
 * 1030001 for a handle that is not a live context. */
CVNAPI_API int32_t cVNCellEnd(CVN_HCTX context);

#endif
