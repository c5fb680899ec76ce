/* Transport (cvnnet): message reporting. Every library that takes a session
 * block reports its message numbers here: the text comes from the message
 * database, a header line is built, and both go to the session block's
 * message callback (or, failing that, to the standard error stream). */
#ifndef CVNNET_MSG_H
#define CVNNET_MSG_H

#include "cvnnet_base.h"
#include "cvnnet_status.h"
#include "cvnsession.h"

/* Message levels. Below CVN_MSG_ERROR a call goes on after reporting; from
 * CVN_MSG_ERROR up the report answers the message number as the caller's
 * status. Level 5 is never printed. */
enum CvnMessageLevel {
    CVN_MSG_DEBUG = 1,
    CVN_MSG_INFO = 2,
    CVN_MSG_WARNING = 3,
    CVN_MSG_ERROR = 4,
    CVN_MSG_SILENT = 5,
    CVN_MSG_INTERNAL = 6,
    CVN_MSG_SERIOUS = 7,
    CVN_MSG_FATAL = 8
};

/* Argument types: each message argument is a pointer and one of these. A
 * NULL pointer gives an empty text. */
enum CvnMessageArgType {
    CVN_ARG_MBSTRING = 1, /* string in the session block's locale */
    CVN_ARG_UINT8 = 2,    /* "%d" */
    CVN_ARG_INT16 = 3,    /* "%d" */
    CVN_ARG_UINT16 = 4,   /* "%u" */
    CVN_ARG_INT32 = 5,    /* "%ld" */
    CVN_ARG_UINT32 = 6,   /* "%lu" */
    CVN_ARG_FLOAT = 7,    /* 4-byte float, "%g" */
    CVN_ARG_FLOAT2 = 8,   /* 4-byte float, "%g" */
    CVN_ARG_BOOL = 9,     /* byte flag: "True" when nonzero, else "False" */
    CVN_ARG_STRING = 10   /* NUL-terminated string */
};

/* Builds the text of a message with its two arguments into *text, a block
 * from the session block's allocate function that the caller frees with the
 * session block's free function. A message missing from the database gives
 * its fallback text. Returns 0; 1040011 for a NULL session block; -1 when no
 * text could be built (the database could not be read); or the allocator's
 * status. *text is written only on success. */
CVNNET_API int32_t nxBuildMessage(CvnSessionBlock* session, uint32_t number, const void* arg1, uint16_t type1,
                                  const void* arg2, uint16_t type2, char** text);

/* Reports a message: builds its text and header line and hands them to the
 * session block's message callback. Returns 0 for levels below 4, else the
 * message number; 1040011 for a NULL session block; or the status of a
 * failed header line allocation. With a transport whose debug report switch
 * is off, levels 1 and 6 are dropped (the level-6 number is still returned). */
CVNNET_API int32_t nxNetLocalMessage(CvnSessionBlock* session, uint32_t number, uint16_t level,
                                     const void* arg1, uint16_t type1, const void* arg2, uint16_t type2);

/* Server side: reports the message locally and sends it to the peer of the
 * session's connection. Returns -1 for a NULL session block or one without a
 * transport, else as nxNetLocalMessage. */
CVNNET_API int32_t nxNetSendMessage(CvnSessionBlock* session, uint32_t number, uint16_t level,
                                    const void* arg1, uint16_t type1, const void* arg2, uint16_t type2);

#endif
