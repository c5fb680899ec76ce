// A test-only host that plays the server for cvnreqdrv: it loads the driver
// from an absolute path that passes the library trust check (else it does
// not start), listens on a free port of 127.0.0.1, and hands every request
// of its one client to nxReqMemStackTest until the closing request 10040.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cvnreqdrv.h"
#include "cvnsys_sync.h"

namespace cvn::reqdrv {

using Handler = std::int32_t (*)(CvnHostRequestContext*, std::uint16_t);

// The driver loaded by the host; unloaded with the object.
class LoadedDriver {
public:
    LoadedDriver() = default;
    ~LoadedDriver();
    LoadedDriver(const LoadedDriver&) = delete;
    LoadedDriver& operator=(const LoadedDriver&) = delete;
    // False, with error set, for a path the library trust rule refuses, a
    // library that cannot be loaded, or one that lacks the handler.
    bool load(const std::string& path, std::string& error);
    Handler handler() const { return handler_; }

private:
    void* module_ = nullptr;
    Handler handler_ = nullptr;
};

struct HostOptions {
    std::string driver;                          // the driver's absolute path
    std::string message_db;                      // the message database
    std::function<void(std::uint16_t)> on_port;  // called with the port once listening
};

struct HostResult {
    bool started = false;
    std::string error;              // why it did not start
    std::int32_t last_handler = 0;  // what the last handler call returned
    std::uint32_t requests = 0;     // requests handed to the handler
};

// Runs the host until the client's closing request or a read failure.
HostResult run_host(const HostOptions& options);

}  // namespace cvn::reqdrv
