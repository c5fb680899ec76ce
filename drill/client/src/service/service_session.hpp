// The service session: the one login a report context holds with the
// drill-through service, and the six requests it runs on the context's
// session block. Every request has a connection of its own: the service
// name is entered with the session's port, the session's host is
// connected, the request and its items go out, the status reply and the
// reply items are read, and the connection is closed after success and
// failure alike. A failed request leaves its number and text as the
// session's failure.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/status.hpp"
#include "cvnsession.h"
#include "reply_readers.hpp"
#include "session_callbacks.hpp"
#include "wire_records.hpp"

namespace cvn::dtapi {

inline constexpr std::int32_t kDefaultPort = 3388;
inline constexpr const char* kDefaultServiceName = "DRILLSVC";
inline constexpr std::size_t kNameMax = 30;  // host and user names kept
inline constexpr std::int32_t kNoSessionId = -1;
inline constexpr std::uint32_t kLoginKey = 0xFFFFFFFFu;

enum DrillRequest : std::uint16_t {
    kLogin = 20003,
    kLogout = 20004,
    kReportColumns = 20039,
    kListReports = 20040,
    kReportData = 20043,
    kFilterValues = 20044,
};

struct Failure {
    std::int32_t number = 0;
    std::string text;
};

class ServiceSession final : private MessageSink {
public:
    ServiceSession();
    // Logs out when a session id is held.
    ~ServiceSession();
    ServiceSession(const ServiceSession&) = delete;
    ServiceSession& operator=(const ServiceSession&) = delete;

    // The number that leads the transport's messages to this session (the
    // session block's user context).
    std::uint32_t user_context() const noexcept { return user_context_; }
    // The session block of the requests; null when the transport did not
    // start (every login then fails).
    void set_block(CvnSessionBlock* block) noexcept { block_ = block; }
    // The service name requests connect under (cut to 30 characters).
    void set_service_name(std::string_view name);

    // Logs in (request 20003) unless a session id is held. A ";" in host,
    // user or password fails before anything is sent (it would add entries
    // to the login text), and no failure text names a value.
    Status login(std::string_view host, std::int32_t port, std::string_view user, std::string_view password);
    // Request 20004 when a session id is held; then the logged-out state.
    Status logout();
    // Request 20040: the whole connection string, each member string, and
    // the data-source text (when given) as "@@SYSSOURCE=<text>" and a line
    // feed. The entries in arrival order.
    Status list_reports(std::string_view connection, std::span<const std::string> members,
                        const std::string* source, std::vector<WireEntry>& out);
    // Request 20039 with the entry rebuilt from its fields.
    Status report_columns(const WireEntry& entry, std::vector<DescriptorBytes>& out);
    // Request 20043: on the first call the head and the display list (the
    // running row number restarts at 0), later calls without items. `out`
    // is refilled in place (its memory kept); empty after a failure.
    Status report_data(std::uint32_t report_id, std::span<const DescriptorBytes> display, bool first_call,
                       std::int32_t& running_row, DataBlock& out);
    // Request 20044 with one descriptor as received; null fails at once.
    Status filter_values(const DescriptorBytes* descriptor, std::vector<std::string>& out);

    std::int32_t session_id() const noexcept { return session_id_; }
    const std::string& host() const noexcept { return host_; }
    const std::string& user() const noexcept { return user_; }
    std::int32_t port() const noexcept { return port_; }
    const std::string& service_name() const noexcept { return service_; }
    const Failure& failure() const noexcept { return failure_; }
    // Records a failure of the caller's own.
    Status fail(std::int32_t number, std::string text);

private:
    friend class Exchange;
    void transport_message(std::uint32_t number, std::string_view text) noexcept override;
    // A transport status: the message the transport reported for it stays
    // the failure; a status reported by none gets "Corvane Error #%d.".
    Status fail_transport(Status s);
    Status fail_numbered(Status s);
    void reset_login() noexcept;

    std::uint32_t user_context_ = 0;
    CvnSessionBlock* block_ = nullptr;
    std::string service_ = kDefaultServiceName;
    std::int32_t session_id_ = kNoSessionId;
    std::string host_;
    std::string user_;
    std::int32_t port_ = kDefaultPort;
    Failure failure_;
    std::uint32_t last_message_ = 0;  // number of the last transport message recorded
    std::size_t data_columns_ = 0;    // displayed columns of the report's first data request
};

// "Corvane Error #%d."
std::string numbered_text(std::int32_t number);

// Overwrites a text that held a secret (a password, a login or connection
// text) before its memory goes back, and empties it.
void wipe(std::string& s) noexcept;

}  // namespace cvn::dtapi
