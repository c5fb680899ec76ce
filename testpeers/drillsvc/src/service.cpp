// The service's lifecycle and connections: the loopback listener and its
// accept loop, a thread per connection that reads one request and the
// closing request, the request log with passwords masked, the counters and
// the scripted faults applied to each reply.
#include "cvn/drillsvc/service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "cvn/testserver/messages.hpp"
#include "requests.hpp"

namespace cvn::drillsvc {

using testserver::Bytes;
using testserver::Item;
using testserver::Message;
using testserver::ReadStatus;

// Serves drill-through requests to local clients and lets a test watch and disturb the exchange.
// accept_loop() gives each socket a thread running serve(), which reads a message, takes a
// matching fault, gets an answer from DrillState or makes a refusal, records it, and sends it
// through reply_items(), reply_stream() and transmit(). One mutex serialises the sessions; a
// second guards the log, the faults, the connection list and the stop flag. start() sets up the
// descriptors before it launches the acceptor, and stop() ends the acceptor before the
// connections.
const char* status_text(std::int32_t status) noexcept {
    switch (status) {
        case kDsUnknownRequest:
            return "Request not supported";
        case kDsMalformedRequest:
            return "Malformed request";
        case kDsInvalidSession:
            return "Invalid session";
        case kDsUnknownHost:
            return "Unknown drill-through host";
        case kDsLoginRefused:
            return "Invalid user name or password";
        case kDsBadConnectionText:
            return "Invalid connection text";
        case kDsUnknownReport:
            return "Unknown report";
        case kDsUnknownColumn:
            return "Unknown column";
        case kDsNoDisplayColumn:
            return "No column to display";
        case kDsBadCondition:
            return "Filter condition not understood";
        case kDsNoDataPending:
            return "No report data pending";
        case kDsSecondRequest:
            return "One request per connection";
        default:
            return "";
    }
}

// Ends at the first NUL, or takes all the bytes when there is none.
std::string LoggedItem::text() const {
    const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), nul);
}

namespace {

constexpr std::string_view kMaskedSecret = "***";

// Reads a connection's bytes; a stream that ends, fails or is shut down by
// stop() reads short.
class SocketSource final : public testserver::ByteSource {
public:
    explicit SocketSource(int fd) : fd_(fd) {}
    // A count below n is the only sign of an end or an error; an interrupted recv is simply
    // retried.
    std::size_t read_full(std::uint8_t* dst, std::size_t n) override {
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::recv(fd_, dst + got, n - got, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        return got;
    }

private:
    int fd_;
};

// A text item's bytes with the value of every "PWD=" entry (up to ";", a
// line end, the next "@@" keyword or the end) replaced by "***".
Bytes mask_passwords(const Bytes& data) {
    std::string s(data.begin(), data.end());
    // "PWD=xy;" is found at 0, the value spans 4 to 6, and the text becomes "PWD=***;" with the
    // search resuming at 7, behind the mask. An empty value gets no mask, so the log still shows
    // that nothing was sent.
    for (std::size_t at = s.find("PWD="); at != std::string::npos; at = s.find("PWD=", at)) {
        at += 4;
        std::size_t end = at;
        while (end < s.size() && s[end] != ';' && s[end] != '\r' && s[end] != '\n' && s[end] != '\0' &&
               s.compare(end, 2, "@@") != 0)
            ++end;
        if (end > at) s.replace(at, end - at, kMaskedSecret);
        at += end > at ? kMaskedSecret.size() : 0;
    }
    return Bytes(s.begin(), s.end());
}

DrillLogEntry log_entry(std::uint64_t connection, const Message& m, const Answer& a) {
    DrillLogEntry e;
    e.connection = connection;
    e.code = m.request_code;
    e.login_key = m.login_key;
    e.items_expected = m.items_expected;
    for (const Item& it : m.items) {
        // The size is taken from the data as received, so it can differ from the length of the
        // masked bytes.
        LoggedItem li{it.type, it.data.size(), it.data};
        if (it.type == testserver::kString10) li.bytes = mask_passwords(it.data);
        e.items.push_back(std::move(li));
    }
    e.status = a.status;
    e.refused = a.refused;
    return e;
}

// The reply's items: the status, then the text of a refusal or the answer's
// items (none at all for the closing request's empty answer), with the
// fault's changes.
std::vector<Item> reply_items(const Answer& answer, bool bare, const std::optional<DrillFault>& fault) {
    // Works on a copy: the caller's answer, which serve() has already logged, stays as it was.
    Answer a = answer;
    if (fault && fault->refuse_status) {
        a.status = *fault->refuse_status;
        a.text = fault->refuse_text;
        a.items.clear();
        // A scripted refusal of the closing request needs a status item, which the bare form would
        // leave out.
        bare = false;
    }
    std::vector<Item> items;
    if (!bare) {
        items.push_back(testserver::make_u32(testserver::kLong5, static_cast<std::uint32_t>(a.status)));
        if (a.status != 0) {
            if (!(fault && fault->refuse_status && fault->refuse_without_text))
                items.push_back(testserver::make_string(a.text));
        } else {
            items.insert(items.end(), a.items.begin(), a.items.end());
        }
    }
    if (!fault) return items;
    // N and C follow the status in the data and filter values replies.
    if (fault->item_count && items.size() > 1)
        items[1] = testserver::make_u32(testserver::kLong5, static_cast<std::uint32_t>(*fault->item_count));
    // Only the announced number changes, not the texts: a count of 5 put on a block of two rows
    // still sends two rows.
    if (fault->column_count && items.size() > 2)
        items[2] = testserver::make_u32(testserver::kLong5, static_cast<std::uint32_t>(*fault->column_count));
    // Cutting comes after the count changes, so a reply cut after the count still carries the
    // altered N. The retype index below is checked against what the cut has left.
    if (fault->cut == ReplyCut::AfterStatus) items.resize(std::min<std::size_t>(items.size(), 1));
    if (fault->cut == ReplyCut::AfterCount) items.resize(std::min<std::size_t>(items.size(), 2));
    if (fault->retype_item && *fault->retype_item < items.size())
        items[*fault->retype_item].type = fault->retype_to;
    if (fault->message) {
        const testserver::ScriptedMessage& sm = *fault->message;
        Item note = testserver::make_server_message(sm.number, sm.level, sm.arg1, sm.arg2);
        // A message of level 4 or more replaces the whole reply; a lower one is inserted among the
        // items, at the end if its position lies beyond them.
        if (sm.level >= 4) return {note};
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(sm.position, items.size())), note);
    }
    return items;
}

Bytes reply_stream(const std::vector<Item>& items, std::uint16_t packet_size) {
    testserver::MessageWriter w(packet_size);
    // A lone message of level 4 or more is written without opening a response. An empty list is
    // not an error: it opens a response announcing 0 items, as the closing request gets.
    const bool error = items.size() == 1 && items[0].type == testserver::kServerMessage200 &&
                       items[0].u16(2) >= 4;  // level: the u16 after the number
    if (!error) {
        // Server messages are left out of the announced count: status, N, C and one warning
        // announce 3.
        const auto counted = std::count_if(items.begin(), items.end(), [](const Item& i) {
            return i.type != testserver::kServerMessage200;
        });
        w.open_response(0, static_cast<std::uint16_t>(counted));
    }
    for (const Item& i : items) w.add(i);
    w.end();
    return w.take_stream();
}

}  // namespace

struct Service::Impl {
    // The descriptor is closed by whoever joins the thread, not by the thread itself, so its
    // number cannot be reused while stop() may still shut it down.
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    explicit Impl(ServiceOptions o) : options(std::move(o)), state(options) {}

    void accept_loop();
    void serve(int fd, std::uint64_t id);
    void record(DrillLogEntry e);
    std::optional<DrillFault> take_fault(std::uint16_t code);
    // Sends the reply (after the fault's delay, cut after its byte count);
    // false when the connection is to be dropped.
    bool transmit(int fd, const Bytes& stream, const std::optional<DrillFault>& fault);

    // Must stay declared before `state`, whose constructor reads it; members are initialised in
    // declaration order.
    ServiceOptions options;
    std::mutex state_mutex;  // the sessions and their paging state
    DrillState state;

    mutable std::mutex mutex;  // everything below
    mutable std::condition_variable log_cv;
    std::condition_variable stop_cv;
    std::vector<DrillLogEntry> entries;
    std::vector<DrillFault> faults;
    std::vector<std::unique_ptr<Connection>> conns;
    std::uint64_t next_connection = 1;
    bool stopping = false;

    // Atomic, so the counter getters read them without taking the mutex.
    std::atomic<std::uint64_t> connection_count{0};
    std::atomic<std::uint64_t> request_count{0};
    std::atomic<std::uint64_t> closing_count{0};
    std::atomic<bool> running{false};
    int listen_fd = -1;
    int wake_fd = -1;
    std::uint16_t port = 0;
    std::thread acceptor;
};

Service::Service(ServiceOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// The threads use Impl and must be joined before it is destroyed; destroying a joinable
// std::thread terminates the program.
Service::~Service() {
    stop();
}

// Does nothing and returns true when already running. On failure `error` is set and the socket is
// closed again. Sessions, log and faults live in Impl, so they outlast a stop and a new start.
bool Service::start(std::string& error) {
    Impl& s = *impl_;
    if (s.running) return true;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // With port 0 the system picks a free port; getsockname() below writes it back into addr, from
    // where port() gets it.
    addr.sin_port = htons(s.options.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, never any other address
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(s.options.port) + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Lets stop() wake the acceptor out of its poll.
    s.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.wake_fd < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    s.listen_fd = fd;
    s.port = ntohs(addr.sin_port);
    // An earlier stop() leaves this true, and the new acceptor would return at once.
    s.stopping = false;
    s.running = true;
    s.acceptor = std::thread([&s] { s.accept_loop(); });
    return true;
}

void Service::stop() {
    Impl& s = *impl_;
    if (!s.running) return;
    {
        // Set under the mutex so that a delayed transmit() cannot test the flag, miss the
        // notification and then sleep out its full delay.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
    }
    s.stop_cv.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(s.wake_fd, &one, sizeof one);
    // Joined first: afterwards nothing adds to `conns` or joins its threads but this function.
    if (s.acceptor.joinable()) s.acceptor.join();
    // The list is moved out so that the joins run without the mutex. Connection threads take it in
    // record() and take_fault(), so joining them while holding it would deadlock.
    std::vector<std::unique_ptr<Impl::Connection>> conns;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        conns = std::move(s.conns);
        s.conns.clear();
    }
    // Wakes every connection thread blocked in a read or a send.
    for (auto& c : conns) ::shutdown(c->fd, SHUT_RDWR);
    // Each descriptor is closed only after its thread has ended, since the thread may still be
    // using it.
    for (auto& c : conns) {
        if (c->thread.joinable()) c->thread.join();
        ::close(c->fd);
    }
    ::close(s.listen_fd);
    ::close(s.wake_fd);
    s.listen_fd = s.wake_fd = -1;
    s.port = 0;
    s.running = false;
}

// 0 before a successful start() and after stop().
std::uint16_t Service::port() const noexcept {
    return impl_->port;
}

void Service::Impl::accept_loop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) return;
            // Joins the threads of connections that have ended.
            for (auto it = conns.begin(); it != conns.end();) {
                // `done` is the last thing a connection thread sets, after its final use of the
                // mutex, so joining it here with the mutex held cannot deadlock.
                if ((*it)->done) {
                    (*it)->thread.join();
                    ::close((*it)->fd);
                    it = conns.erase(it);
                } else {
                    ++it;
                }
            }
        }
        pollfd fds[2] = {{wake_fd, POLLIN, 0}, {listen_fd, POLLIN, 0}};
        // The timeout brings the loop round at least once a second, so ended connections are
        // joined even when no new one arrives. A wake-up from stop() also leads back to the check
        // of `stopping`.
        const int n = ::poll(fds, 2, 1000);
        if (n < 0 && errno != EINTR) return;
        if (n <= 0 || !(fds[1].revents & POLLIN)) continue;
        const int cfd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (cfd < 0) continue;
        std::lock_guard<std::mutex> lock(mutex);
        // stop() may have begun during the poll or the accept; this socket is not in `conns` yet,
        // so it has to be closed here.
        if (stopping) {
            ::close(cfd);
            return;
        }
        ++connection_count;
        auto c = std::make_unique<Connection>();
        c->fd = cfd;
        // Stays valid when `conns` grows or is moved, because the Connection itself is on the heap
        // and is destroyed only after its thread is joined.
        Connection* raw = c.get();
        const std::uint64_t id = next_connection++;
        // The shutdown at the end tells the client at once that the connection is over; the close
        // waits until the thread is joined.
        c->thread = std::thread([this, raw, id] {
            serve(raw->fd, id);
            ::shutdown(raw->fd, SHUT_RDWR);
            raw->done = true;
        });
        conns.push_back(std::move(c));
    }
}

void Service::Impl::serve(int fd, std::uint64_t id) {
    SocketSource source(fd);
    bool served = false;
    for (;;) {
        Message m;
        std::string error;
        const ReadStatus st = testserver::read_message(source, true, m, error, options.limits);
        // The peer ended the connection between messages: nothing is logged.
        if (st == ReadStatus::Closed) return;
        if (st == ReadStatus::BrokenFrame || st == ReadStatus::TooLarge) {
            // The stream is out of step: nothing can be answered.
            Answer dropped;
            dropped.refused = std::string(testserver::read_status_name(st)) + ": " + error;
            record(log_entry(id, m, dropped));
            return;
        }
        const bool closing = m.has_request_block && m.request_code == kReqClosing;
        // Malformed bodies and second requests count too; broken or oversized frames have already
        // returned.
        ++(closing ? closing_count : request_count);
        // Taken before the request is judged, so a fault with a limited number of uses is spent
        // even on a malformed or second request.
        const std::optional<DrillFault> fault = take_fault(m.request_code);
        Answer a;
        // The order matters: the closing request is tested before `served`, as it normally follows
        // a served request. A malformed request leaves `served` false, so a proper one may still
        // follow on the same connection.
        if (st == ReadStatus::BadBody) {
            a = refusal(kDsMalformedRequest, error);
        } else if (closing) {
            if (m.login_key != 0 || !m.items.empty())
                a = refusal(kDsMalformedRequest, "closing request with a login key or items");
        } else if (served) {
            a = refusal(kDsSecondRequest, "a second request on one connection");
        } else if (fault && fault->refuse_status) {
            // A scripted refusal or error: the request changes nothing.
            served = true;
            a = refusal(*fault->refuse_status, "scripted refusal");
        } else if (fault && fault->message && fault->message->level >= testserver::kLevelError) {
            served = true;
            // The status stays 0 in the log; reply_items() puts the message itself into the reply.
            a.refused = "scripted server message " + std::to_string(fault->message->number);
        } else {
            served = true;
            // Held only while the request is handled, so a slow or delayed reply does not block
            // other connections' requests.
            std::lock_guard<std::mutex> lock(state_mutex);
            a = state.handle(m);
        }
        // Logged before sending, so a client that has its reply can already find the entry in the
        // log.
        record(log_entry(id, m, a));
        // The closing request's answer is an empty response.
        const bool bare = closing && a.status == 0;
        const std::uint16_t packet_size =
            m.packet_size >= testserver::kMinPacketSize ? m.packet_size : testserver::kDefaultPacketSize;
        if (!transmit(fd, reply_stream(reply_items(a, bare, fault), packet_size), fault)) return;
        if (closing) return;
    }
}

// The delay waits on stop_cv, which releases the mutex meanwhile and lets stop() cut it short.
// With drop_after_bytes 10, a 48-byte stream sends 10 bytes and returns false; a limit beyond the
// stream sends it whole and still returns false.
bool Service::Impl::transmit(int fd, const Bytes& stream, const std::optional<DrillFault>& fault) {
    if (fault && fault->delay.count() > 0) {
        std::unique_lock<std::mutex> lock(mutex);
        if (stop_cv.wait_for(lock, fault->delay, [&] { return stopping; })) return false;
    }
    std::size_t n = stream.size();
    if (fault && fault->drop_after_bytes) n = std::min(n, *fault->drop_after_bytes);
    if (!testserver::send_all(fd, stream.data(), n)) return false;
    return !(fault && fault->drop_after_bytes);
}

void Service::Impl::record(DrillLogEntry e) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(std::move(e));
    }
    // Wakes every waiter, since each may be counting a different request code.
    log_cv.notify_all();
}

// The first match in the order of adding wins. Code 0 matches any request but the closing one,
// which has to be named.
std::optional<DrillFault> Service::Impl::take_fault(std::uint16_t code) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        const bool hits = it->request_code == code || (it->request_code == 0 && code != kReqClosing);
        if (!hits) continue;
        // Copied first because the erase below destroys the entry. With times 2 the first hit
        // leaves 1 and the second removes the fault; times 0 is never used up.
        DrillFault hit = *it;
        if (it->times > 0 && --it->times == 0) faults.erase(it);
        return hit;
    }
    return std::nullopt;
}

// Returns a copy, so the caller can read it while connections go on logging.
std::vector<DrillLogEntry> Service::log() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->entries;
}

std::vector<DrillLogEntry> Service::requests(std::uint16_t code) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<DrillLogEntry> out;
    std::copy_if(impl_->entries.begin(), impl_->entries.end(), std::back_inserter(out),
                 [&](const DrillLogEntry& e) { return e.code == code; });
    return out;
}

void Service::clear_log() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->entries.clear();
}

// Counts the entries now in the log, refused requests included, so clear_log() also resets what is
// counted here. False when the timeout passes first; a count of 0 succeeds at once.
bool Service::wait_for_requests(std::uint16_t code, std::size_t count,
                                std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->log_cv.wait_for(lock, timeout, [&] {
        return static_cast<std::size_t>(
                   std::count_if(impl_->entries.begin(), impl_->entries.end(),
                                 [&](const DrillLogEntry& e) { return e.code == code; })) >= count;
    });
}

std::uint64_t Service::connections() const noexcept {
    return impl_->connection_count;
}
std::uint64_t Service::request_count() const noexcept {
    return impl_->request_count;
}
std::uint64_t Service::closing_requests() const noexcept {
    return impl_->closing_count;
}

void Service::add_fault(DrillFault fault) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.push_back(std::move(fault));
}

// A fault that a connection has already taken is a copy and still applies to that reply.
void Service::clear_faults() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.clear();
}

}  // namespace cvn::drillsvc
