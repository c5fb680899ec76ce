// The service session and its request procedure: see service_session.hpp.
#include "service_session.hpp"

#include <string.h>

#include <cstdio>
#include <algorithm>
#include <limits>

#include "cvn/export_guard.hpp"
#include "cvn/net/item_messages.hpp"
#include "cvn/session.hpp"
#include "cvn/utf8_cut.hpp"
#include "cvnnet_msg.h"
#include "cvnnet_status.h"
#include "cvnnet_transport.h"
#include "cvndtapi.h"

namespace cvn::dtapi {

namespace {

constexpr std::size_t kMaxItems = std::numeric_limits<std::int16_t>::max();

std::string cut(std::string_view s, std::size_t max) {
    return std::string(cvn::cut_at_character(s, max));
}

// The columns a data reply may carry: those the display list shows (a
// filter-only column is sent, but never comes back).
std::size_t displayed_columns(std::span<const DescriptorBytes> display) {
    std::size_t n = 0;
    for (const DescriptorBytes& d : display)
        if (descriptor_fields(d).display_order > 0) ++n;
    return n;
}

}  // namespace

void wipe(std::string& s) noexcept {
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

std::string numbered_text(std::int32_t number) {
    char text[40];
    std::snprintf(text, sizeof text, "Corvane Error #%d.", number);
    return text;
}

// One request on a connection of its own; the connection is closed when the
// exchange goes, whatever happened on it. Every failure is recorded on the
// session as it happens, and later steps do nothing.
class Exchange final : public ItemSource {
public:
    explicit Exchange(ServiceSession& session) : session_(session), block_(*session.block_) {}
    ~Exchange() override {
        if (!connected_) return;
        std::uint8_t connected = 0;
        (void)nxNetIsConnected(&block_, &connected);
        // A server message of level 4 has ended the connection already.
        if (connected == 0) return;
        // The closing request on a connection that failed (reset in the
        // middle of a reply, say) fails as well; the request's own failure
        // is what the caller is told, not the closing request's.
        Failure kept;
        if (!status_.ok()) kept = session_.failure_;
        (void)nxNetDisconnect(&block_);
        if (!status_.ok()) session_.failure_ = std::move(kept);
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // The service name with the session's port, the connection to the
    // session's host, and the request block announcing `items` items.
    Exchange& open(std::uint16_t code, std::size_t items, std::uint32_t key) {
        if (items > kMaxItems) {
            status_ = session_.fail_numbered(Status(CVNDT_NOT_ALLOWED));
            return *this;
        }
        const auto port = static_cast<std::uint16_t>(static_cast<std::uint32_t>(session_.port_) & 0xFFFFu);
        Status s(nxNetSetName(&block_, nullptr, session_.service_.c_str(), &port, 0));
        if (s.ok()) s = Status(nxNetConnect(&block_, session_.host_.c_str(), session_.service_.c_str()));
        if (!s.ok()) {
            status_ = session_.fail_numbered(s);
            return *this;
        }
        connected_ = true;
        return step(net::send_request(block_, code, static_cast<std::int16_t>(items), key));
    }

    // A type-10 item: the text with its NUL (the copy is wiped once sent).
    Exchange& text(std::string_view t) {
        std::string item(t);
        send(net::ItemType::String,
             std::span(reinterpret_cast<const std::uint8_t*>(item.c_str()), item.size() + 1));
        wipe(item);
        return *this;
    }
    // A type-50 record of its own length.
    Exchange& record(std::span<const std::uint8_t> bytes) { return send(net::ItemType::Record, bytes); }

    // The status reply: a refusal is the service's status with its text.
    Exchange& reply() {
        if (!status_.ok()) return *this;
        if (!step(net::receive_response(block_)).ok()) return *this;
        StatusReply r;
        if (!step(read_status(*this, r)).ok() || r.status == 0) return *this;
        if (r.text) {
            char head[40];
            std::snprintf(head, sizeof head, "[OLAPBRSV] %d: ", r.status);
            status_ = session_.fail(r.status, head + *r.text + ".");
        } else {
            session_.failure_.number = r.status;
            status_ = Status(r.status);
        }
        return *this;
    }

    // A step's result: the first failure is recorded as the transport's. A
    // reply refused at one of the client's caps is reported with its cap
    // through the message database, whose text (naming the limit passed)
    // the message callback records.
    Exchange& step(Status s) {
        if (s.ok() || !status_.ok()) return *this;
        if (const std::uint32_t cap = cap_of(s.code()); cap != 0)
            (void)nxNetLocalMessage(&block_, static_cast<std::uint32_t>(s.code()), CVN_MSG_ERROR, &cap,
                                    CVN_ARG_UINT32, nullptr, 0);
        status_ = session_.fail_transport(s);
        return *this;
    }

    Status next(net::ItemType type, net::ItemLimit limit, std::vector<std::uint8_t>& out,
                bool& arrived) override {
        out.clear();
        arrived = false;
        if (!status_.ok()) return status_;
        // The item comes into a block of the session's allocator, which is
        // freed as soon as it is copied.
        net::SessionItemBuffer buffer(block_);
        net::ReceivedItem got;
        if (Status s = net::receive_item(block_, net::wire(type), buffer, got, limit); !s.ok()) return s;
        if (got.end) return Status();
        arrived = true;
        if (got.length > 0) out.assign(buffer.data(), buffer.data() + got.length);
        return Status();
    }

    Status status() const noexcept { return status_; }
    bool ok() const noexcept { return status_.ok(); }

private:
    Exchange& send(net::ItemType type, std::span<const std::uint8_t> bytes) {
        if (!status_.ok()) return *this;
        return step(net::send_item(block_, net::wire(type), bytes));
    }

    ServiceSession& session_;
    CvnSessionBlock& block_;
    Status status_;
    bool connected_ = false;
};

ServiceSession::ServiceSession() : user_context_(register_sink(*this)) {}

ServiceSession::~ServiceSession() {
    if (session_id_ != kNoSessionId) (void)logout();
    unregister_sink(user_context_);
}

void ServiceSession::set_service_name(std::string_view name) {
    service_ = cut(name, kNameMax);
}

void ServiceSession::transport_message(std::uint32_t number, std::string_view text) noexcept {
    failure_.number = static_cast<std::int32_t>(number);
    // The transport's callback cannot fail: a text that cannot be held (out
    // of memory) leaves the number alone, and the message is not counted.
    const std::int32_t held = cvn::guard({kOutOfMemory, CVNDT_UNEXPECTED}, [&] {
        failure_.text = "{CVNNET MESSAGE} ";
        failure_.text.append(text);
        return Status();
    });
    if (held != 0) {
        failure_.text.clear();
        return;
    }
    last_message_ = number;
}

Status ServiceSession::fail(std::int32_t number, std::string text) {
    failure_.number = number;
    failure_.text = std::move(text);
    return Status(number);
}

Status ServiceSession::fail_numbered(Status s) {
    return fail(s.code(), numbered_text(s.code()));
}

Status ServiceSession::fail_transport(Status s) {
    const auto reported = [&] {
        return last_message_ == static_cast<std::uint32_t>(s.code()) && failure_.number == s.code();
    };
    if (reported()) return s;
    // A transport status returned without a report (an item of another type
    // than expected, found by a reply's reader) is told with the message
    // database's text, as the transport's own reports are.
    if (block_ != nullptr && s.code() >= CVNNET_FIRST && s.code() < CVNNET_FIRST + 1000) {
        (void)nxNetLocalMessage(block_, static_cast<std::uint32_t>(s.code()), CVN_MSG_ERROR, nullptr, 0,
                                nullptr, 0);
        if (reported()) return s;
    }
    return fail_numbered(s);
}

void ServiceSession::reset_login() noexcept {
    session_id_ = kNoSessionId;
    host_.clear();
    user_.clear();
    port_ = kDefaultPort;
}

Status ServiceSession::login(std::string_view host, std::int32_t port, std::string_view user,
                             std::string_view password) {
    if (session_id_ != kNoSessionId) return Status();
    if (block_ == nullptr) return fail_numbered(Status(CVNNET_FIRST));
    if (host.find(';') != std::string_view::npos || user.find(';') != std::string_view::npos ||
        password.find(';') != std::string_view::npos) {
        reset_login();
        return fail_numbered(Status(CVNDT_NOT_ALLOWED));
    }
    host_ = cut(host, kNameMax);
    port_ = port;
    last_message_ = 0;
    std::string login_text;
    login_text.reserve(host.size() + user.size() + password.size() + 16);
    login_text.append("DSN=").append(host).append(";UID=").append(user).append(";PWD=").append(password);
    std::int32_t id = kNoSessionId;
    Status s;
    {
        Exchange x(*this);
        x.open(kLogin, 1, kLoginKey).text(login_text);
        wipe(login_text);
        if (x.reply().ok()) x.step(read_session_id(x, id));
        s = x.status();
    }
    if (!s.ok()) {
        (void)fail_numbered(s);
        reset_login();
        return s;
    }
    session_id_ = id;
    user_ = cut(user, kNameMax);
    return Status();
}

Status ServiceSession::logout() {
    if (session_id_ != kNoSessionId) {
        if (block_ == nullptr) return fail_numbered(Status(CVNNET_FIRST));
        last_message_ = 0;
        Status s;
        {
            Exchange x(*this);
            s = x.open(kLogout, 0, static_cast<std::uint32_t>(session_id_)).reply().status();
        }
        if (!s.ok()) return fail_numbered(s);
    }
    reset_login();
    return Status();
}

Status ServiceSession::list_reports(std::string_view connection, std::span<const std::string> members,
                                    const std::string* source, std::vector<WireEntry>& out) {
    out.clear();
    if (block_ == nullptr) return fail_numbered(Status(CVNNET_FIRST));
    last_message_ = 0;
    Exchange x(*this);
    x.open(kListReports, members.size() + (source != nullptr ? 2 : 1),
           static_cast<std::uint32_t>(session_id_))
        .text(connection);
    for (const std::string& m : members) x.text(m);
    if (source != nullptr) {
        std::string item = "@@SYSSOURCE=" + *source + "\n";
        x.text(item);
        wipe(item);
    }
    std::vector<WireEntry> entries;
    if (x.reply().ok()) x.step(read_entries(x, entries));
    if (!x.ok()) return x.status();
    out = std::move(entries);
    return Status();
}

Status ServiceSession::report_columns(const WireEntry& entry, std::vector<DescriptorBytes>& out) {
    out.clear();
    if (block_ == nullptr) return fail_numbered(Status(CVNNET_FIRST));
    last_message_ = 0;
    Exchange x(*this);
    std::vector<DescriptorBytes> descriptors;
    if (x.open(kReportColumns, 1, static_cast<std::uint32_t>(session_id_))
            .record(encode_entry(entry))
            .reply()
            .ok())
        x.step(read_descriptors(x, descriptors));
    if (!x.ok()) return x.status();
    out = std::move(descriptors);
    return Status();
}

Status ServiceSession::report_data(std::uint32_t report_id, std::span<const DescriptorBytes> display,
                                   bool first_call, std::int32_t& running_row, DataBlock& out) {
    out.cells.clear();
    out.rows = 0;
    out.columns = 0;
    if (block_ == nullptr) return fail_numbered(Status(CVNNET_FIRST));
    last_message_ = 0;
    if (first_call) {
        running_row = 0;
        data_columns_ = displayed_columns(display);
    }
    Exchange x(*this);
    if (first_call) {
        x.open(kReportData, display.size() + 1, static_cast<std::uint32_t>(session_id_))
            .record(data_request_head(report_id));
        for (const DescriptorBytes& d : display) x.record(d);
    } else {
        x.open(kReportData, 0, static_cast<std::uint32_t>(session_id_));
    }
    const auto max_columns = static_cast<std::int32_t>(std::min<std::size_t>(data_columns_, kMaxItems));
    std::int32_t row = running_row;
    if (x.reply().ok()) x.step(read_data_block(x, max_columns, row, out));
    if (!x.ok()) {
        out.cells.clear();
        out.rows = 0;
        out.columns = 0;
        return x.status();
    }
    running_row = row;
    return Status();
}

Status ServiceSession::filter_values(const DescriptorBytes* descriptor, std::vector<std::string>& out) {
    out.clear();
    if (descriptor == nullptr)
        return fail(CVNDT_NULL_ARGUMENT, "Null data passed, cannot set drill through filter data.");
    if (block_ == nullptr) return fail_numbered(Status(CVNNET_FIRST));
    last_message_ = 0;
    Exchange x(*this);
    std::vector<std::string> values;
    if (x.open(kFilterValues, 1, static_cast<std::uint32_t>(session_id_)).record(*descriptor).reply().ok())
        x.step(read_filter_values(x, values));
    if (!x.ok()) return x.status();
    out = std::move(values);
    return Status();
}

}  // namespace cvn::dtapi
