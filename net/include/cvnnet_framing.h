/* Transport (cvnnet): messages of typed data items on a session's
 * connection. A message is a request (opened by a request block) or a
 * response; its items travel in packets of at most 2048 bytes. Every call
 * takes the session block first and answers 0 or a message number
 * (cvnnet_status.h); a NULL session block answers 1040011.
 *
 * Calling order of one exchange on the client: nxNetConnect, nxNetSendRequest,
 * the request's items (nxNetSendData) until the announced count is reached
 * or a NULL item ends an open-ended message, nxNetReceiveResponse, then
 * nxNetReceiveData in the order the request prescribes, nxNetDisconnect.
 *
 * Item types: CvnItemType (cvnnet_items.h). Fragments (13), request blocks
 * (100) and server messages (200) are written by the transport itself.
 *
 * End of message and zero-length items: nxNetReceiveData answers 0 with a
 * NULL out pointer for both. Callers that must tell them apart (the record
 * calls, the client API) use the C++ call receive_item (cvn/net/item_messages.hpp),
 * whose result says whether the message has ended and how long the item is.
 *
 * Socket failures: 1042012 or 1042018 sending (also 1042012 when the
 * connection is closed: nothing is sent), 1042013 or 1042017 receiving, -1
 * receiving on a closed connection. A packet from the peer whose lengths do
 * not agree with its bytes ends the exchange with 1040000 (reported at level
 * 4); a broken packet header also closes the connection. A server message of
 * level 4 or more ends the exchange: the closing exchange is run, the
 * connection closed, and its number is the call's status. Usable from C and
 * C++. */
#ifndef CVNNET_FRAMING_H
#define CVNNET_FRAMING_H

#include "cvnnet_base.h"
#include "cvnnet_items.h"
#include "cvnnet_status.h"
#include "cvnsession.h"

/* Opens a request of code with login_key in its request block; item_count
 * items will follow (-1: open-ended, ended by a NULL item). With 0 items the
 * 28-byte packet goes out at once and its send status is returned. Does
 * nothing and returns 0 when the session block has no session node. */
CVNNET_API int32_t nxNetSendRequest(CvnSessionBlock* session, uint16_t code, int16_t item_count,
                                    uint32_t login_key);

/* Opens a message without a request block, with status in its header: a
 * server's response, or a client's continuation message after the server's
 * first answer. item_count as for nxNetSendRequest; with 0 the packet goes
 * out at once. Server messages already added (nxNetSendMessage) stay in
 * front. Returns 0 or the send status; 0 without a session node. */
CVNNET_API int32_t nxNetSendResponse(CvnSessionBlock* session, uint16_t status, int16_t item_count);

/* Appends one item of type with length bytes at data to the open message;
 * length 0 asks for the type's natural length (1040003, reported at level 6,
 * for a type without one). Data too big for one packet travels as large-item
 * fragments. A NULL data pointer ends the message: the current packet goes
 * out as its last. Returns 0; 1040002 (no open message, level 6); 1040003;
 * or the send status (the packet under way is lost, the message stays open).
 * A refused item leaves the send buffer unchanged. */
CVNNET_API int32_t nxNetSendData(CvnSessionBlock* session, const void* data, uint16_t type, uint32_t length);

/* The same as nxNetSendData (table transfers call it). */
CVNNET_API int32_t nxNetSendHugeData(CvnSessionBlock* session, const void* data, uint16_t type,
                                     uint32_t length);

/* Reads the first packet of the answer and the server messages that lead
 * it: levels below 4 are reported and skipped. Returns 0, a server message's
 * number (level 4 or more), 1040000, or a socket status. */
CVNNET_API int32_t nxNetReceiveResponse(CvnSessionBlock* session);

/* Reads the next item of the message into a new block from the session's
 * allocator, whose address goes to *data (the caller frees it with the
 * session's free function). expected_type 0 accepts any type; an item of
 * another type is refused with 1040004 (level 6) and stays unread. At the
 * end of the message, and for a zero-length item, the status is 0 and *data
 * NULL. Values of a peer of the other byte order are swapped by
 * expected_type (3, 4: 16-bit; 5, 6, 7, 11: 32-bit; 8: 64-bit). Server
 * messages met on the way are handled as in nxNetReceiveResponse. Returns 0,
 * 1040004, a server message's number, 1040000, a socket or allocator status;
 * *data is NULL after every failure. */
CVNNET_API int32_t nxNetReceiveData(CvnSessionBlock* session, void** data, uint16_t expected_type);

/* The same as nxNetReceiveData (table transfers call it). */
CVNNET_API int32_t nxNetReceiveHugeData(CvnSessionBlock* session, void** data, uint16_t expected_type);

/* Server side: reads a request's first packet. With a request block first:
 * *code, *item_count (the header's items expected; 0xFFFF open-ended) and
 * *login_key, and the peer's packet size is adopted. With any other first
 * item all three are 0 and the status is 0. Returns 0, 1040000 or a socket
 * status. */
CVNNET_API int32_t nxNetReceiveRequest(CvnSessionBlock* session, uint16_t* code, uint16_t* item_count,
                                       uint32_t* login_key);

#endif
