// One client connection: reads requests one after the other, logs each,
// applies the scripted faults, dispatches to the request's handler and
// writes its answer as packets; answers malformed requests with an error
// and drops connections whose framing is broken.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/server.hpp"

namespace cvn::testserver {

namespace {

constexpr std::string_view kMaskedSecret = "***";

// Reads the connection through a buffer: one recv takes all the socket
// holds (up to 128 KB), and packets are taken from it without a system call
// of their own, their payloads read where they lie.
class SocketSource final : public ByteSource {
public:
    // The buffer is not cleared up front: only bytes a recv wrote are ever
    // read, and wipe_taken() clears every byte a recv has written.
    explicit SocketSource(int fd) : fd_(fd), buffer_(new std::uint8_t[kSize]) {}
    std::span<const std::uint8_t> read_in_place(std::size_t n) override {
        if (n == 0) return {};
        if (next_ == fill_ && !refill()) return {};
        // Bytes cut off by the end of a recv are copied out by read_full.
        if (fill_ - next_ < n) return {};
        const std::span<const std::uint8_t> view(buffer_.get() + next_, n);
        next_ += n;
        return view;
    }
    std::size_t read_full(std::uint8_t* dst, std::size_t n) override {
        std::size_t got = 0;
        while (got < n) {
            if (next_ == fill_ && !refill()) break;
            const std::size_t k = std::min(n - got, fill_ - next_);
            std::copy_n(buffer_.get() + next_, k, dst + got);
            next_ += k;
            got += k;
        }
        return got;
    }
    // Clears every byte of the buffer a recv has written but those read
    // ahead and not yet taken (the start of the next request).
    void wipe_taken() {
        explicit_bzero(buffer_.get(), next_);
        if (written_ > fill_) explicit_bzero(buffer_.get() + fill_, written_ - fill_);
        written_ = fill_;
    }

private:
    // A 64 KB table arrives as some 66 KB of packets: a buffer of 128 KB
    // takes such a request whole in one recv. (A larger one comes in pieces
    // of what has arrived, mostly under 64 KB a recv, whatever the buffer.)
    static constexpr std::size_t kSize = 128 * 1024;

    // False when the stream has ended: closed by the peer, reset, or shut
    // down by stop().
    bool refill() {
        for (;;) {
            const ssize_t r = ::recv(fd_, buffer_.get(), kSize, 0);
            if (r > 0) {
                next_ = 0;
                fill_ = static_cast<std::size_t>(r);
                written_ = std::max(written_, fill_);
                return true;
            }
            if (r < 0 && errno == EINTR) continue;
            return false;
        }
    }

    int fd_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t next_ = 0;
    std::size_t fill_ = 0;
    std::size_t written_ = 0;  // bytes from the start that a recv wrote and no wipe cleared
};

// Clears the bytes of a message's items: requests carry passwords.
void wipe_items(Message& m) {
    for (Item& i : m.items) {
        if (!i.data.empty()) explicit_bzero(i.data.data(), i.data.size());
    }
    m.items.clear();
}

// Keeps the larger of room and bytes as the memory for the next large item,
// cleared first when the bytes came from a request that may hold a secret.
// The room is bounded by the reader's message cap: no item the reader hands
// out is larger.
void keep_larger(Bytes& room, Bytes& bytes, bool wipe) {
    if (bytes.capacity() <= room.capacity()) return;
    if (wipe && !bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
    room = std::move(bytes);
    bytes = Bytes();
}

// The log's copy of a message, its password items masked.
LoggedRequest log_entry(std::uint64_t connection, const std::string& service, const Message& m,
                        const std::vector<std::size_t>& secrets) {
    LoggedRequest e;
    e.connection = connection;
    e.service = service;
    e.has_request_block = m.has_request_block;
    e.code = m.request_code;
    e.login_key = m.login_key;
    e.items_expected = m.items_expected;
    e.packet_size = m.packet_size;
    e.swapped = m.swapped;
    e.items = m.items;
    for (std::size_t i : secrets) {
        // An empty text is no secret: it is kept as it came.
        if (i < e.items.size() && !e.items[i].str().empty()) e.items[i] = make_string(kMaskedSecret);
    }
    return e;
}

}  // namespace

// The exchange of one request on a connection.
class Connection final : public Exchange {
public:
    Connection(Server& server, int fd, std::uint64_t id, std::string service)
        : server_(server), fd_(fd), id_(id), service_(std::move(service)), source_(fd) {}

    void run();

    const Message& request() const override { return request_; }
    const std::string& service() const override { return service_; }
    const ServerOptions& options() const override { return server_.options_; }
    LockedModel model() override { return server_.model(); }
    void reply(const Reply& reply) override;
    void reply(Reply&& reply) override;
    void reply_more(const Reply& reply) override;
    void fail(std::uint32_t number, std::uint16_t level, std::string_view arg1,
              std::string_view arg2) override;
    bool read_continuation(Message& out) override;
    Item take_item(std::size_t i) override;
    std::uint16_t application_port(std::string_view app) override {
        return server_.start_application_service(app);
    }
    bool answered() const override { return answered_; }
    void close_after_answer() override { close_after_ = true; }
    void shut_down_after_answer() override { shut_down_after_ = true; }

private:
    void dispatch();
    // Puts a message read into the request log, when the log is on.
    void record(const Message& m, ReadStatus st, const std::string& error);
    void send_response(const Reply& reply, const std::vector<Item>& items);
    void transmit(const Bytes& stream);
    std::uint16_t packet_size() const {
        return request_.packet_size >= kMinPacketSize ? request_.packet_size : kDefaultPacketSize;
    }

    Server& server_;
    int fd_;
    std::uint64_t id_;
    std::string service_;
    SocketSource source_;
    Bytes room_;  // the memory of the last answer, reused by the next
    // The memory of the last large item read (or answered), reused by the
    // next one; held until the connection ends.
    Bytes large_room_;
    Message request_;
    bool plain_ = false;  // the request holds no secret (HandlerRegistry::mark_plain)
    std::optional<Fault> fault_;
    bool answered_ = false;
    bool dropped_ = false;
    bool close_after_ = false;
    bool shut_down_after_ = false;
};

void Connection::run() {
    for (;;) {
        Message msg;
        std::string error;
        const ReadStatus st = read_message(source_, true, msg, error, server_.options_.limits, &large_room_);
        if (st == ReadStatus::Closed) return;
        record(msg, st, error);
        plain_ = st == ReadStatus::Ok && server_.handlers_.plain(msg.request_code);
        if (st != ReadStatus::Ok) {
            wipe_items(msg);
            if (st != ReadStatus::BadBody) return;  // out of step: drop the connection
            request_ = std::move(msg);
            fault_.reset();
            answered_ = false;
            fail(kMsgMalformedRequest, kLevelError, std::to_string(request_.request_code), error);
            source_.wipe_taken();
            if (dropped_) return;
            continue;
        }
        request_ = std::move(msg);
        fault_ = server_.take_fault(request_.request_code);
        answered_ = false;
        dispatch();
        // A request's bytes (a password among them) do not stay in memory
        // until the next request happens to overwrite them. A plain request
        // (a table) holds no secret: its bytes are left as they are.
        for (Item& i : request_.items) keep_larger(large_room_, i.data, !plain_);
        if (plain_) {
            request_.items.clear();
        } else {
            wipe_items(request_);
            source_.wipe_taken();
        }
        if (shut_down_after_) {
            server_.request_shutdown();
            return;
        }
        if (dropped_ || close_after_) return;
    }
}

void Connection::record(const Message& m, ReadStatus st, const std::string& error) {
    if (!server_.logging()) return;
    const std::vector<std::size_t> secrets = m.has_request_block
                                                 ? server_.handlers_.secret_items(m.request_code, m.items)
                                                 : std::vector<std::size_t>{};
    LoggedRequest entry = log_entry(id_, service_, m, secrets);
    if (st != ReadStatus::Ok) entry.refused = std::string(read_status_name(st)) + ": " + error;
    server_.log(std::move(entry));
}

void Connection::dispatch() {
    const std::uint16_t code = request_.request_code;
    if (fault_ && fault_->message && fault_->message->level >= kLevelError && !fault_->within_reply) {
        const ScriptedMessage& m = *fault_->message;
        fail(m.number, m.level, m.arg1, m.arg2);
        return;
    }
    if (fault_ && fault_->reply) {
        reply(*fault_->reply);
        return;
    }
    const std::optional<HandlerRegistry::Entry> entry = server_.handlers_.find(code);
    const bool on_agent = service_ == kAgentService;
    if (!entry || (entry->service == Service::Agent && !on_agent) ||
        (entry->service == Service::Application && on_agent)) {
        fail(kMsgUnknownRequest, kLevelError, std::to_string(code), service_);
        return;
    }
    try {
        entry->handler(*this);
    } catch (const std::exception& e) {
        if (!answered_) fail(kMsgMalformedRequest, kLevelInternal, std::to_string(code), e.what());
        return;
    }
    if (!answered_) reply(Reply{});
}

void Connection::reply(const Reply& r) {
    if (answered_ || dropped_) return;
    answered_ = true;
    if (fault_ && fault_->message && fault_->message->level >= kLevelError) {
        // Within the reply: the items before the message, then the message,
        // which ends the answer; the header counts the items sent.
        const ScriptedMessage& m = *fault_->message;
        Reply sent;
        sent.status(r.status_value());
        if (r.is_open_ended()) sent.open_ended();
        const std::size_t at = std::min(m.position, r.items().size());
        for (std::size_t i = 0; i < at; ++i) sent.add(r.items()[i]);
        std::vector<Item> items = sent.items();
        items.push_back(make_server_message(m.number, m.level, m.arg1, m.arg2));
        send_response(sent, items);
        return;
    }
    if (fault_ && fault_->message && fault_->message->level < kLevelError) {
        std::vector<Item> items = r.items();
        const ScriptedMessage& m = *fault_->message;
        std::size_t at = std::min(m.position, items.size());
        const int copies = std::max(fault_->repeat, 1);
        for (int copy = 1; copy <= copies; ++copy) {
            std::string arg1 = m.arg1;
            if (copies > 1) {
                const std::string n = std::to_string(copy);
                for (std::size_t p = arg1.find('#'); p != std::string::npos; p = arg1.find('#', p + n.size()))
                    arg1.replace(p, 1, n);
            }
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(at++),
                         make_server_message(m.number, m.level, arg1, m.arg2));
        }
        send_response(r, items);
        return;
    }
    send_response(r, r.items());
}

void Connection::reply(Reply&& r) {
    reply(static_cast<const Reply&>(r));
    for (Item& i : r.items()) keep_larger(large_room_, i.data, !plain_);
}

Item Connection::take_item(std::size_t i) {
    if (i >= request_.items.size()) throw std::out_of_range("request item " + std::to_string(i));
    Item& at = request_.items[i];
    Item out{at.type, std::move(at.data), at.large};
    at.data = Bytes();
    return out;
}

void Connection::reply_more(const Reply& r) {
    // Only after the answer itself; a scripted message goes into the answer
    // alone.
    if (!answered_ || dropped_) return;
    send_response(r, r.items());
}

void Connection::send_response(const Reply& r, const std::vector<Item>& items) {
    MessageWriter w(packet_size(), server_.options_.big_endian_replies, std::move(room_));
    w.open_response(r.status_value(), r.is_open_ended() ? kOpenEnded : r.counted_items());
    for (const Item& i : items) w.add(i);
    w.end();
    room_ = w.take_stream();
    transmit(room_);
}

void Connection::fail(std::uint32_t number, std::uint16_t level, std::string_view arg1,
                      std::string_view arg2) {
    if (level < kLevelError) {
        reply(Reply().note(number, level, arg1, arg2));
        return;
    }
    if (answered_ || dropped_) return;
    answered_ = true;
    MessageWriter w(packet_size(), server_.options_.big_endian_replies, std::move(room_));
    w.add(make_server_message(number, level, arg1, arg2));
    w.end();
    room_ = w.take_stream();
    transmit(room_);
}

bool Connection::read_continuation(Message& out) {
    if (dropped_) return false;
    std::string error;
    const ReadStatus st = read_message(source_, false, out, error, server_.options_.limits, &large_room_);
    if (st == ReadStatus::Closed) {
        dropped_ = true;
        return false;
    }
    record(out, st, error);
    if (st == ReadStatus::Ok) {
        answered_ = false;  // the continuation gets its own answer
        return true;
    }
    if (st == ReadStatus::BadBody) {
        fail(kMsgMalformedRequest, kLevelError, std::to_string(request_.request_code), error);
    } else {
        dropped_ = true;
    }
    return false;
}

void Connection::transmit(const Bytes& stream) {
    if (fault_ && fault_->delay.count() > 0 && !server_.pause(fault_->delay)) {
        dropped_ = true;  // stopping: the held reply is never sent
        return;
    }
    std::size_t n = stream.size();
    if (fault_ && fault_->drop_after_bytes) n = std::min(n, *fault_->drop_after_bytes);
    if (!send_all(fd_, stream.data(), n)) dropped_ = true;
    if (fault_ && fault_->drop_after_bytes) {
        ::shutdown(fd_, SHUT_RDWR);
        dropped_ = true;
    }
}

void Server::serve(int fd, std::uint64_t id, const std::string& service) {
    Connection c(*this, fd, id, service);
    c.run();
    ::shutdown(fd, SHUT_RDWR);
}

}  // namespace cvn::testserver
