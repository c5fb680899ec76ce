// The test host's loop: a session block of its own on the transport, one
// listening service on 127.0.0.1, requests read one after another and
// handed to the driver with a request context.
#include "request_host.hpp"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cvn/session.hpp"
#include "cvn/transport_state.hpp"
#include "cvnnet_framing.h"
#include "cvnnet_transport.h"
#include "cvnsys_mem.h"
#include "cvnutil_wrap.h"

namespace cvn::reqdrv {

namespace {

constexpr const char* kService = "ReqDrv";
constexpr std::uint16_t kClosing = 10040;

}  // namespace

LoadedDriver::~LoadedDriver() {
    if (module_ != 0) (void)nxFreeDLL(module_);
}

namespace {

// The test host loads only a driver named by an absolute path whose file
// belongs to this user or root and can be written by nobody else.
bool trusted_driver(const std::string& path) {
    struct stat st {};
    if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool LoadedDriver::load(const std::string& path, std::string& error) {
    if (!trusted_driver(path)) {
        error =
            "the driver must be an absolute path to a file of this user or root that no one else can write";
        return false;
    }
    if (nxLoadDLL(path.c_str(), &module_) != 0) {
        module_ = 0;
        error = "the driver cannot be loaded";
        return false;
    }
    void* fn = nullptr;
    (void)nxGetDLLProcAddr(module_, "nxReqMemStackTest", &fn);
    if (fn == nullptr) {
        error = "the driver has no nxReqMemStackTest";
        return false;
    }
    handler_ = reinterpret_cast<Handler>(fn);
    return true;
}

HostResult run_host(const HostOptions& options) {
    HostResult result;
    if (options.driver.empty()) {
        result.error = "no driver named";
        return result;
    }
    LoadedDriver driver;
    if (!driver.load(options.driver, result.error)) return result;

    CvnSdStatus* status = nullptr;
    if (CvnSdInit(&status) != 0) {
        result.error = "no status pair";
        return result;
    }
    CvnSessionBlock sb{};
    cvn::net::use_builtin_allocator(sb);
    sb.status_pair = status;
    sb.side_flag = 1;
    if (nxNetInit(&sb, options.message_db.c_str()) != 0) {
        (void)CvnSdTerm(status);
        result.error = "the transport does not start";
        return result;
    }
    sb.transport->listen_address = htonl(INADDR_LOOPBACK);
    // Ports from the server range upwards, the first free one.
    sb.server_port_begin = 20000;
    sb.server_port_end = 60000;
    sb.port_step = 1;
    // The first name of the table takes the agent's port; the service's is
    // the first free one of the server range, where its listening socket
    // is made.
    const auto create = [&sb](const char* service, std::uint16_t& value) {
        std::uint16_t* port = nullptr;
        std::uint16_t length = 0;
        if (nxNetCreateName(&sb, service, &port, &length) != 0 || port == nullptr) return false;
        value = *port;
        (void)cvn::net::session_free(sb, port);
        return true;
    };
    std::uint16_t agent = 0;
    std::uint16_t value = 0;
    if (!create("CORVANE0", agent) || !create(kService, value) ||
        nxNetSetName(&sb, nullptr, kService, &value, 0) != 0) {
        result.error = "no free port";
    } else {
        result.started = true;
        if (options.on_port) options.on_port(value);
        if (nxNetListen(&sb, kService) == 0) {
            CvnHostRequestContext request{};
            request.message_context = &sb;
            request.status = status;
            for (;;) {
                std::uint16_t code = 0;
                std::uint16_t items = 0;
                std::uint32_t key = 0;
                if (nxNetReceiveRequest(&sb, &code, &items, &key) != 0 || code == kClosing) break;
                ++result.requests;
                result.last_handler = driver.handler()(&request, code);
            }
        }
    }
    (void)nxNetTerm(&sb);
    (void)CvnSdTerm(status);
    return result;
}

}  // namespace cvn::reqdrv
