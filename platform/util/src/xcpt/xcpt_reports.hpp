// The exception log's report sections and the services the log writer
// takes from the rest of the library: the installation root, the current
// time as text, the memory region of the stack and a message context copy.
#pragma once

#include <cstdint>

#include "cvnsession.h"
#include "xcpt_state.hpp"

namespace cvn::util::xcpt {

// The open log: each put is one line through the line callback.
struct Sink {
    int fd = -1;
    __attribute__((format(printf, 2, 3))) void put(const char* format, ...);
};

// The line callback of every section writer: (address of the log's file
// handle, text); -1 without a handle.
int32_t xcpt_write_log_line(void* handle, const char* text);

// What the report sections need of the failing process.
struct ReportNames {
    bool agent;
    void* process_state;
    CvnHostRequestContext* request_context;  // or nullptr
    const char* server;                      // each may be nullptr
    const char* application;
    const char* database;
};

// Writes the report sections in their order.
void write_reports(Sink& out, State& st, const ReportNames& names);

// PEVRAPATH as the system spells it, at most size - 1 bytes.
void log_root(char* out, std::size_t size);
// The current local time as the system layer's date text.
void time_text_now(char* out, std::size_t size);
// Whether addr lies in a private, readable mapping; its end into *end.
bool readable_private_region(std::uintptr_t addr, std::uintptr_t* end);

// A session block copied for the log's own message context.
struct CvnSessionBlockCopy {
    alignas(8) unsigned char bytes[sizeof(CvnSessionBlock)];
};
// Copies the process's session block and makes the request context its owner.
void copy_session_block(const void* session_block, CvnSessionBlockCopy& copy, CvnHostRequestContext* owner);

// The configuration reports the log prints; a missing one (nullptr) prints
// its section's "not available" form.
struct ReportSources {
    void (*app_cfg_size)(uint32_t* out);
    void (*app_cfg)(uint32_t size, NxAppCfg* record);
    void (*os_resources_size)(uint32_t* out);
    void (*os_resources)(uint32_t size, CvnSdOSResources* record);
    void (*sys_cfg_size)(uint32_t* out);
    void (*sys_cfg)(uint32_t size, NxSysCfg* record, NxSysCfgFill fill);
    // Fills the database info record of the request context's database
    // with the host's argument (the exception procedure record's database
    // information argument); false when it cannot.
    bool (*db_info)(CvnHostRequestContext* context, CvnUtilDbInfo* record, void* host_arg);
};
ReportSources& report_sources();

}  // namespace cvn::util::xcpt
