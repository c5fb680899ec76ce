// The drill-through test service: a peer on 127.0.0.1 that speaks the
// drill-through protocol (login, logout, report list, report columns,
// report data and filter values) over the test server's framing, one
// request per connection followed by the client's closing request.
//
//   cvn::drillsvc::Service service({});             // sample catalogue, port 0
//   std::string error;
//   ASSERT_TRUE(service.start(error)) << error;
//   ... connect to 127.0.0.1:service.port() ...
//   service.log();                                  // what went over the wire
//   service.stop();                                 // or let the destructor
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cvn/drillsvc/catalogue.hpp"
#include "cvn/testserver/framing.hpp"
#include "cvn/testserver/server.hpp"

namespace cvn::drillsvc {

// Request codes of the protocol.
enum DrillRequest : std::uint16_t {
    kReqLogin = 20003,
    kReqLogout = 20004,
    kReqReportColumns = 20039,
    kReqListReports = 20040,
    kReqReportData = 20043,
    kReqFilterValues = 20044,
    kReqClosing = 10040,  // the transport's closing request
};

// The login key of a login request: no session yet.
inline constexpr std::uint32_t kNoSession = 0xFFFFFFFFu;

// Statuses the service refuses a request with (type-5 status, then a type-10
// text; the texts are status_text's). The README lists them.
enum DrillStatus : std::int32_t {
    kDsUnknownRequest = 101,    // a request code the service does not serve
    kDsMalformedRequest = 102,  // framing body, item count, item type or record length
    kDsInvalidSession = 103,    // the login key names no open session (0xFFFFFFFF for a login)
    kDsUnknownHost = 104,       // the login's DSN names a host the service is not
    kDsLoginRefused = 105,      // unknown user or wrong password (one answer for both)
    kDsBadConnectionText =
        106,                 // login text not "DSN=..;UID=..;PWD=..", data-source text without its line feed
    kDsUnknownReport = 107,  // a report entry or data request head the service did not send
    kDsUnknownColumn = 108,  // a descriptor whose fixed bytes the service did not send
    kDsNoDisplayColumn = 109,  // a data request without a column to display
    kDsBadCondition = 110,     // default for a condition outside the form (ServiceOptions)
    kDsNoDataPending = 111,    // a later data request without a first one
    kDsSecondRequest = 112,    // a second request on one connection
};

// The service's text for one of its statuses; "" for other numbers.
const char* status_text(std::int32_t status) noexcept;

struct ServiceOptions {
    // Port on 127.0.0.1; 0 lets the system pick one (see port()).
    std::uint16_t port = 0;
    // What is served; empty: sample_catalogue(sample_password).
    std::optional<Catalogue> catalogue;
    std::string sample_password;
    // Session ids are handed out from this one upwards.
    std::uint32_t first_session_id = 0x00020001;
    // Rows in a block of report data and values in a block of filter values.
    std::size_t rows_per_block = 10;
    std::size_t values_per_block = 10;
    // The refusal of a condition outside the form.
    std::int32_t condition_status = kDsBadCondition;
    std::string condition_text = "Filter condition not understood";
    testserver::ReadLimits limits;
};

// How a scripted reply ends early.
enum class ReplyCut {
    None,
    AfterStatus,  // only the status item
    AfterCount,   // the status and N (data and filter values replies)
};

// A scripted fault for requests of one code. Code 0 hits any of the six
// requests; the closing request only when named. Applied in this order to
// the reply the service would send: refusal, counts, cut, item type,
// server message; then the delay and the cut connection.
struct DrillFault {
    std::uint16_t request_code = 0;
    int times = 1;  // matching requests it hits; -1: every one
    // Refuses the request with this status, followed by refuse_text unless
    // refuse_without_text.
    std::optional<std::int32_t> refuse_status;
    std::string refuse_text = "Scripted refusal";
    bool refuse_without_text = false;
    // Level 4 and up: sent instead of the reply. Below 4: put among the
    // reply's items at its position (0: before the status).
    std::optional<testserver::ScriptedMessage> message;
    // N and C sent in place of the true counts (where the reply has them).
    std::optional<std::int32_t> item_count;
    std::optional<std::int32_t> column_count;
    ReplyCut cut = ReplyCut::None;
    // The reply item at this index (0: the status) goes out with this type.
    std::optional<std::size_t> retype_item;
    std::uint16_t retype_to = 0;
    std::chrono::milliseconds delay{0};
    // Only this many bytes of the reply are sent, then the connection drops.
    std::optional<std::size_t> drop_after_bytes;
};

// One item as the service read it. Text items that carry a password
// ("PWD=" entries) keep "***" in its place; length is the item's length on
// the wire.
struct LoggedItem {
    std::uint16_t type = 0;
    std::size_t length = 0;
    testserver::Bytes bytes;
    std::string text() const;  // the bytes up to the first NUL
};

// One request as the service read it, and how it was answered.
struct DrillLogEntry {
    std::uint64_t connection = 0;  // connection number, from 1
    std::uint16_t code = 0;
    std::uint32_t login_key = 0;
    std::uint16_t items_expected = 0;
    std::vector<LoggedItem> items;
    std::int32_t status = 0;  // status answered (0 for the closing request)
    std::string refused;      // why it was refused; empty when accepted
};

class Service {
public:
    explicit Service(ServiceOptions options = {});
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Listens on 127.0.0.1. False, with `error` set, when the port cannot be
    // bound.
    bool start(std::string& error);
    // Stops listening, drops every connection (held replies are never sent)
    // and joins every thread. Safe to call twice.
    void stop();
    std::uint16_t port() const noexcept;

    // Every request read so far, in arrival order; or those of one code.
    std::vector<DrillLogEntry> log() const;
    std::vector<DrillLogEntry> requests(std::uint16_t code) const;
    void clear_log();
    // Waits until `count` requests of `code` are in the log or the timeout
    // passes; true when they are.
    bool wait_for_requests(std::uint16_t code, std::size_t count, std::chrono::milliseconds timeout) const;

    // Connections accepted, requests read (closing requests apart) and
    // closing requests read.
    std::uint64_t connections() const noexcept;
    std::uint64_t request_count() const noexcept;
    std::uint64_t closing_requests() const noexcept;

    void add_fault(DrillFault fault);
    void clear_faults();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cvn::drillsvc
