/* Transport (cvnnet): the transport's lifetime, sessions and connections,
 * the name table of services, the server side's listening calls, and the
 * host tests and socket waits of the socket driver. Every call takes the
 * session block first and answers 0 or a message number (cvnnet_status.h).
 * Usable from C and C++. */
#ifndef CVNNET_TRANSPORT_H
#define CVNNET_TRANSPORT_H

#include "cvnnet_base.h"
#include "cvnnet_status.h"
#include "cvnsession.h"

/* Transport information record, 65 bytes, byte-packed:
 *   off size field
 *     0    4 network kind (2: Windows Sockets)
 *     4   61 name of the kind, NUL-terminated */
/* nxNetGetLocalHost's answer when no name could be found. */
enum { CVNNET_NO_LOCAL_HOST = 1003 };

#pragma pack(push, 1)
typedef struct CvnNetInfo {
    uint32_t kind;
    char name[61];
} CvnNetInfo;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(CvnNetInfo) == 65, "transport information record is 65 bytes");
#endif

/* Starts the transport on the session block: opens the message database
 * file_name, makes the transport state and its locks, puts the default
 * settings into the session block, reads the network keys of corvane.cfg
 * and starts the socket layer. Returns 0 or the first failure (message
 * database, allocation); nothing is left made on failure. */
CVNNET_API int32_t nxNetInit(CvnSessionBlock* session, const char* file_name);

/* Ends the transport: closes and frees every session node, the name table
 * with its listening sockets, the message database and the state. Session
 * blocks whose nodes it freed keep their node field and must not use it.
 * Returns 0; a session block without a transport is left alone. */
CVNNET_API int32_t nxNetTerm(CvnSessionBlock* session);

/* Writes the driver id 1. Returns 0. */
CVNNET_API int32_t nxNetGetDriver(uint16_t* driver);

/* Writes kind 2, "Windows Sockets". NULL is accepted. Returns 0. */
CVNNET_API int32_t nxNetGetInfo(CvnNetInfo* info);

/* Gives the session block its session node (send and receive buffers, send
 * lock); 0 when it has one already. Returns 0, the allocator's status, or
 * 1040000 without a started transport. */
CVNNET_API int32_t nxNetNewSession(CvnSessionBlock* session);

/* Unlinks and frees the session node (closing a socket still open). Returns 0. */
CVNNET_API int32_t nxNetFreeSession(CvnSessionBlock* session);

/* Writes the node's connected flag; 0 without a node. Returns 0. */
CVNNET_API int32_t nxNetIsConnected(CvnSessionBlock* session, uint8_t* connected);

/* Connects the session to service (up to 8 characters) on host (up to 30),
 * making the node first when there is none. Returns 0; 1042015 when the
 * service is not in the name table; 1042003 (resolve), 1042004 (socket),
 * 1042005 (bind), 1042006 (connect, after up to 3 tries), 1042011 (close
 * after a failure). A failed connect leaves the node unconnected and closed. */
CVNNET_API int32_t nxNetConnect(CvnSessionBlock* session, const char* host, const char* service);

/* Closing exchange (request 10040, reply dropped; its failure ignored), then
 * closes the socket. Returns 0, 1042011 when the socket cannot be closed; 0
 * without a node. */
CVNNET_API int32_t nxNetDisconnect(CvnSessionBlock* session);

/* Closes the socket without the closing exchange. As nxNetDisconnect. */
CVNNET_API int32_t nxNetAsyncDisconnect(CvnSessionBlock* session);

/* Driver connection set-up under the node-list lock; nothing to do for the
 * socket driver. Returns 0. */
CVNNET_API int32_t nxNetInitConnect(CvnSessionBlock* session);

/* Enters service on host (NULL: any host) with the port behind port (NULL is
 * allowed for "CORVANE0", which always takes the session block's agent
 * port) in the name table, replacing an entry of the same service and host
 * only once the new one is complete. With side flag 1 the entry gets its
 * listening socket. `unused` is not read. Returns 0, the allocator's status,
 * 1040000 without a transport, or a listening socket failure (1042009,
 * 1042010, 1042007); on failure the table is as before. */
CVNNET_API int32_t nxNetSetName(CvnSessionBlock* session, const char* host, const char* service,
                                const uint16_t* port, uint32_t unused);

/* Server side: finds or makes the entry of service with a free port and
 * hands the port back in a 2-byte block from the session's allocator (*length
 * 2). Returns 0, 1042009, 1042010, 1042011 or the allocator's status. */
CVNNET_API int32_t nxNetCreateName(CvnSessionBlock* session, const char* service, uint16_t** port,
                                   uint16_t* length);

/* Server side: makes a listening node when there is none and waits until a
 * client connects to service. Returns 0, 1042015 (service not in the table)
 * or 1042008 (accept). */
CVNNET_API int32_t nxNetListen(CvnSessionBlock* session, const char* service);

/* Server side: closes the node's socket. Returns 0 or 1042011 (reported). */
CVNNET_API int32_t nxNetStopListen(CvnSessionBlock* session);

/* This machine's name (the configured node name first) into host[31].
 * Returns 0 or 1003 when no name could be found. */
CVNNET_API int32_t nxNetGetLocalHost(CvnSessionBlock* session, char* host);

/* *local = 1 when host names this machine. Returns 0, 1040018 for an empty
 * name, or a resolution failure (1042003, 1042022). */
CVNNET_API int32_t nxNetIsLocalHost(CvnSessionBlock* session, const char* host, uint8_t* local);

/* *same = 1 when both names name the same machine. Returns 0 or a
 * resolution failure. */
CVNNET_API int32_t nxNetIsSameHost(CvnSessionBlock* session, const char* host1, const char* host2,
                                   uint8_t* same);

/* Wait up to the delay setting until the session's socket can be read (or
 * written); *ready tells whether it can. Return 0. */
CVNNET_API int32_t nxNetReadSelect(CvnSessionBlock* session, uint8_t* ready);
CVNNET_API int32_t nxNetWriteSelect(CvnSessionBlock* session, uint8_t* ready);

/* *is_error = 1 when status is the receive failure 1042013. Returns 0. */
CVNNET_API int32_t nxNetIsReceiveError(int32_t status, uint8_t* is_error);

#endif
