/* Transport (cvnnet): the data item types of the wire. An item is
 * {u16 type, u16 data length, data}; the type says how long its natural
 * length is (what a caller of nxNetSendData gets for length 0) and how its
 * values are swapped for a peer of the other byte order. The two codes of
 * one width (1 and 2, 3 and 4, 5 and 6) are told apart only by the callers;
 * the transport handles them alike. Usable from C and C++. */
#ifndef CVNNET_ITEMS_H
#define CVNNET_ITEMS_H

typedef enum CvnItemType {
    CVN_ITEM_I8 = 1,              /* one byte (also packed name lists, at their length) */
    CVN_ITEM_U8 = 2,              /* one byte */
    CVN_ITEM_I16 = 3,             /* two-byte integer */
    CVN_ITEM_U16 = 4,             /* two-byte integer */
    CVN_ITEM_I32 = 5,             /* four-byte integer */
    CVN_ITEM_U32 = 6,             /* four-byte integer */
    CVN_ITEM_VALUE32 = 7,         /* four-byte value */
    CVN_ITEM_VALUE64 = 8,         /* eight-byte value (the records' doubles) */
    CVN_ITEM_FLAG = 9,            /* one-byte flag */
    CVN_ITEM_STRING = 10,         /* NUL-terminated string, sent with its NUL */
    CVN_ITEM_KEY = 11,            /* four-byte value: the login key */
    CVN_ITEM_BLOCK = 12,          /* binary block of the caller's length */
    CVN_ITEM_FRAGMENT = 13,       /* large-item fragment (the transport's own) */
    CVN_ITEM_RECORD = 50,         /* record item of an API record */
    CVN_ITEM_REQUEST_BLOCK = 100, /* request block (the transport's own) */
    CVN_ITEM_SERVER_MESSAGE = 200 /* server message (nxNetSendMessage only) */
} CvnItemType;

#endif
