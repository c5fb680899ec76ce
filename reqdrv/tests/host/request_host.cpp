// The test host's loop: a session block of its own on the transport, one
// listening service on 127.0.0.1, requests read one after another and
// handed to the driver with a request context.
#include "request_host.hpp"

#include <arpa/inet.h>
#include <dlfcn.h>

#include "cvn/session.hpp"
#include "cvn/transport_state.hpp"
#include "cvn/util/library_trust.hpp"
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
    if (module_ != nullptr) (void)::dlclose(module_);
}

bool LoadedDriver::load(const std::string& path, std::string& error) {
    // The library trust rule: an absolute path, the file and every folder
    // on its way this user's or root's and writable by nobody else, and the
    // file loaded the one that was checked.
    std::string why;
    module_ = cvn::util::load_trusted_library(path, RTLD_NOW | RTLD_LOCAL, &why);
    if (module_ == nullptr) {
        error = "the driver is not loaded (" + why + ")";
        return false;
    }
    handler_ = reinterpret_cast<Handler>(::dlsym(module_, "nxReqMemStackTest"));
    if (handler_ == nullptr) {
        error = "the driver has no nxReqMemStackTest";
        return false;
    }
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
