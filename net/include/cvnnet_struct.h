/* Transport (cvnnet): API records as record items. A record item (item type
 * 50) carries one of the byte-packed records of cvnnet_records.h inside an
 * open message: a six-byte header (marker, record kind, declared size + 100)
 * and then each field as a complete data item. Which fields travel depends
 * on the record kind and, for some kinds, on the API version of the session
 * block. Both calls take the session block first; a NULL session block
 * answers 1040011. Usable from C and C++. */
#ifndef CVNNET_STRUCT_H
#define CVNNET_STRUCT_H

#include "cvnnet_base.h"
#include "cvnnet_status.h"
#include "cvnsession.h"

/* Appends the record item of record (a record of the given kind, laid out
 * for the session block's API version) to the open message. A NULL record
 * ends the message instead, as a NULL item of nxNetSendData does. The record
 * is only read; the send buffer comes from the session's allocator and is
 * freed before the call returns. Returns 0; 1040012 for a kind outside the
 * catalogue and 1040013 for a record that cannot travel (a character field
 * without its NUL, a count beyond the record's room), both reported at level
 * 6 first; an allocator status; or the send status of nxNetSendData. */
CVNNET_API int32_t nxNetSendStruct(CvnSessionBlock* session, const void* record, uint16_t kind);

/* Reads the next item of the response, which must be a record item, as a
 * record of expected_kind into *record: a new block from the session's
 * allocator that the caller frees with the session's free function (with
 * its strings and list nodes, for a kind that holds pointers). A record sent
 * as kind 85 is read as 88 and one sent as 88 as 85; 86 and 89 likewise. A
 * peer of the other byte order is read correctly. At the end of the message
 * the status is 0 and *record NULL. Returns 0; 1040012 (expected kind
 * outside the catalogue), 1040004 (another kind, or an item that is not a
 * record item) or 1040013 (a record whose fields, counts or lengths do not
 * fit its layout), each reported at level 6 first; or the status of
 * nxNetReceiveData or of the allocator. *record is NULL after every
 * failure. With a NULL record pointer the record is read past and freed. */
CVNNET_API int32_t nxNetReceiveStruct(CvnSessionBlock* session, void** record, uint16_t expected_kind);

#endif
