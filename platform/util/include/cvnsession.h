/* The session block: the byte-packed environment record handed, first of all
 * arguments, to every call of the transport, the outline engine and the
 * data-load library. It carries the allocator, the message callback, the
 * caller's API version, the server, application, database and user names,
 * the transport's settings and state, the status pair and the locale handle.
 * Usable from C and C++. */
#ifndef CVNSESSION_H
#define CVNSESSION_H

#include <stddef.h>
#include <stdint.h>

#include "cvnsys_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Allocator styles: one style byte per allocator function. */
enum CvnAllocStyle {
    CVN_ALLOC_CALLER = 0, /* the caller's function, in the caller's form */
    CVN_ALLOC_BUILTIN = 1 /* the system layer's function, status pair first */
};

/* Caller's form (style 0). Each answers 0 or an error number.
 *   allocate(size, &block): a new block of size bytes into *block.
 *   reallocate(size, &block): *block holds the old block on entry and the
 *     resized one on success; on failure the old block stays valid.
 *   free(block). */
typedef int32_t (*CvnAllocFunc)(uint32_t size, void** block);
typedef int32_t (*CvnReallocFunc)(uint32_t size, void** block);
typedef int32_t (*CvnFreeFunc)(void* block);

/* Built-in form (style 1): the system layer's heap calls, called with the
 * status pair the session block points to. */
typedef int32_t (*CvnSdAllocFunc)(CvnSdStatus* status, uint32_t reserved, uint32_t size, void** block);
typedef int32_t (*CvnSdReallocFunc)(CvnSdStatus* status, uint32_t size, void* old_block, void** block);
typedef int32_t (*CvnSdFreeFunc)(CvnSdStatus* status, void* block);

/* One allocator slot holds a function in the form its style byte names. */
typedef union CvnAllocSlot {
    CvnAllocFunc caller;
    CvnSdAllocFunc builtin;
} CvnAllocSlot;
typedef union CvnReallocSlot {
    CvnReallocFunc caller;
    CvnSdReallocFunc builtin;
} CvnReallocSlot;
typedef union CvnFreeSlot {
    CvnFreeFunc caller;
    CvnSdFreeFunc builtin;
} CvnFreeSlot;

/* Message callback: (user context, message number, level, header line, text)
 * answering 0 when it has handled the message, nonzero otherwise (the
 * transport then writes a message of level 4 or more, 5 excepted, to the
 * standard error stream itself). Header line and text belong to the
 * transport and are freed after the call. */
typedef int32_t (*CvnMessageFunc)(uint32_t user_context, uint32_t number, uint16_t level, const char* header,
                                  const char* text);

/* The transport's per-instance state and per-connection record: opaque
 * outside the transport. */
struct CvnNetTransport;
struct CvnNetSession;

/* Width of the name fields, NUL included. */
enum CvnSessionWidths {
    CVN_SESS_SERVER_LEN = 31,
    CVN_SESS_APP_LEN = 9,
    CVN_SESS_DB_LEN = 9,
    CVN_SESS_USER_LEN = 31
};

/* Defaults of the transport settings, used when nothing configures them. */
enum CvnSessionDefaults {
    CVN_SESS_DEFAULT_BUFFER_SIZE = 4096,
    CVN_SESS_DEFAULT_DELAY = 200,
    CVN_SESS_DEFAULT_RETRY_COUNT = 600,
    CVN_SESS_DEFAULT_PIPE_TIMEOUT = 30,
    CVN_SESS_DEFAULT_AGENT_PORT = 1423,
    CVN_SESS_DEFAULT_PORT_BEGIN = 32768,
    CVN_SESS_DEFAULT_PORT_END = 33768,
    CVN_SESS_DEFAULT_PORT_STEP = 5
};

/* Session block, 158 bytes with 4-byte pointers, byte-packed. The offsets
 * below are those of the 4-byte-pointer layout; on a 64-bit host each of the
 * eight pointer fields is 4 bytes wider and the later offsets move with it.
 *   off size field
 *     0    2 side flag: 1 in a process that serves names (the transport then
 *            listens on the port of every name it sets); 0 in a client
 *     2    1 allocate style (CVN_ALLOC_*)
 *     3    1 reallocate style
 *     4    1 free style
 *     5    4 API version of the caller (picks record layouts)
 *     9  ptr session node: the transport's per-connection record; cleared
 *            in every new context copy
 *    13  ptr owner: the instance record (template) or context record (copy)
 *    17    4 user context: first argument of every message callback call
 *    21  ptr transport state of the instance (message database, locks,
 *            session list)
 *    25    4 buffer size setting (4096)
 *    29    4 delay setting in ms (200)
 *    33    4 retry count setting (600)
 *    37    4 pipe connect time-out (30)
 *    41  ptr allocate function   } in the form the style byte names
 *    45  ptr reallocate function }
 *    49  ptr free function       }
 *    53  ptr message callback
 *    57   31 server (host) name
 *    88    9 active application; also the service of application connections
 *    97    9 active database
 *   106   31 user name
 *   137    1 local-output flag: nonzero makes server-side message sending
 *            report locally only
 *   138    4 message lock: when nonzero, a lock the message formatter holds
 *            while it builds a message
 *   142    2 agent port (1423)
 *   144    2 first server port (32768)
 *   146    2 last server port (33768)
 *   148    2 port step (5)
 *   150  ptr status pair of the instance, shared by its contexts (NULL in
 *            the default session block)
 *   154    4 locale handle (0 in the template and the default session block)
 * Name fields are NUL-terminated within their width. */
#pragma pack(push, 1)
typedef struct CvnSessionBlock {
    uint16_t side_flag;
    uint8_t alloc_style;
    uint8_t realloc_style;
    uint8_t free_style;
    uint32_t api_version;
    struct CvnNetSession* session_node;
    void* owner;
    uint32_t user_context;
    struct CvnNetTransport* transport;
    uint32_t buffer_size;
    uint32_t delay;
    uint32_t retry_count;
    uint32_t pipe_connect_timeout;
    CvnAllocSlot alloc_fn;
    CvnReallocSlot realloc_fn;
    CvnFreeSlot free_fn;
    CvnMessageFunc message_fn;
    char server[CVN_SESS_SERVER_LEN];
    char application[CVN_SESS_APP_LEN];
    char database[CVN_SESS_DB_LEN];
    char user[CVN_SESS_USER_LEN];
    uint8_t local_output;
    uint32_t message_lock;
    uint16_t agent_port;
    uint16_t server_port_begin;
    uint16_t server_port_end;
    uint16_t port_step;
    CvnSdStatus* status_pair;
    uint32_t locale_handle;
} CvnSessionBlock;
#pragma pack(pop)

#ifdef __cplusplus
}  // extern "C"

/* The stated layout, shifted by the width the pointers add on this host. */
#define CVN_SESS_PTR_EXTRA (sizeof(void*) - 4)
static_assert(offsetof(CvnSessionBlock, api_version) == 5, "session block layout");
static_assert(offsetof(CvnSessionBlock, session_node) == 9, "session block layout");
static_assert(offsetof(CvnSessionBlock, user_context) == 17 + 2 * CVN_SESS_PTR_EXTRA, "session block layout");
static_assert(offsetof(CvnSessionBlock, buffer_size) == 25 + 3 * CVN_SESS_PTR_EXTRA, "session block layout");
static_assert(offsetof(CvnSessionBlock, alloc_fn) == 41 + 3 * CVN_SESS_PTR_EXTRA, "session block layout");
static_assert(offsetof(CvnSessionBlock, server) == 57 + 7 * CVN_SESS_PTR_EXTRA, "session block layout");
static_assert(offsetof(CvnSessionBlock, local_output) == 137 + 7 * CVN_SESS_PTR_EXTRA,
              "session block layout");
static_assert(offsetof(CvnSessionBlock, status_pair) == 150 + 7 * CVN_SESS_PTR_EXTRA, "session block layout");
static_assert(sizeof(CvnSessionBlock) == 158 + 8 * CVN_SESS_PTR_EXTRA,
              "session block is 158 bytes plus pointers");
#endif

#endif
