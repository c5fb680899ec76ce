/* System layer (cvnsys): named and anonymous pipes.
 *
 * Every call takes a status pair first (NULL allowed), fills it and returns
 * its code. Pipe handles are passed by pointer to the caller's handle
 * variable. A named pipe is a local stream endpoint of this machine: the
 * server end is created with CvnSdNamedPipeCreate, a client opens it with the
 * host "local" (any case; NULL and "." also mean this machine). Pipes to
 * other hosts are not reachable and give the open or wait failure. Bytes are
 * read and written on any pipe handle with CvnSdPipeRead and CvnSdPipeWrite,
 * and every pipe handle is closed with CvnSdPipeClose. */
#ifndef CVNSYS_PIPE_H
#define CVNSYS_PIPE_H

#include "cvnsys_sync.h"

/* Named pipes. Modes, access and share words are accepted as given; the
 * layer's pipes are byte streams. */
CVNSYS_API int32_t CvnSdNamedPipeCreate(CvnSdStatus* st, const char* pipe_name, CvnSdHandle* out,
                                        uint32_t open_mode, uint32_t pipe_mode, uint32_t max_instances,
                                        uint32_t out_buffer_size, uint32_t in_buffer_size,
                                        uint32_t default_timeout_ms);
CVNSYS_API int32_t CvnSdNamedPipeOpen(CvnSdStatus* st, const char* host, const char* pipe_name,
                                      CvnSdHandle* out, uint32_t access, uint32_t share_mode,
                                      uint32_t disposition, uint32_t attributes);
CVNSYS_API int32_t CvnSdNamedPipeConnect(CvnSdStatus* st, CvnSdHandle* handle);
CVNSYS_API int32_t CvnSdNamedPipeDisconnect(CvnSdStatus* st, CvnSdHandle* handle);
CVNSYS_API int32_t CvnSdNamedPipePeek(CvnSdStatus* st, CvnSdHandle* handle, uint32_t buffer_size,
                                      void* buffer, uint32_t* bytes_read, uint32_t* bytes_available,
                                      uint32_t* bytes_left);
CVNSYS_API int32_t CvnSdNamedPipeWait(CvnSdStatus* st, const char* host, const char* pipe_name,
                                      int32_t timeout_ms);

/* Anonymous pipes. Read gives 1130510 with a count of 0 when a non-blocking
 * pipe holds no data, 1130511 for other failures (the write end closed
 * included); a failed write sets the count to 0 and gives 1130512. */
CVNSYS_API int32_t CvnSdPipeCreate(CvnSdStatus* st, CvnSdHandle* out_read, CvnSdHandle* out_write,
                                   uint32_t buffer_size);
CVNSYS_API int32_t CvnSdPipeClose(CvnSdStatus* st, CvnSdHandle* handle);
CVNSYS_API int32_t CvnSdPipeRead(CvnSdStatus* st, CvnSdHandle* handle, void* buffer, uint32_t count,
                                 uint32_t* bytes_read);
CVNSYS_API int32_t CvnSdPipeWrite(CvnSdStatus* st, CvnSdHandle* handle, const void* buffer, uint32_t count,
                                  uint32_t* bytes_written);

#endif
