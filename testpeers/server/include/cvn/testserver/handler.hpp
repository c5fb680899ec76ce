// Request handlers: the registry that maps a request code to the handler of
// its family, the reply a handler builds, and the exchange through which it
// reads its request, the state model and any continuation messages, and
// sends its answer. Each request family lives in its own file and adds its
// handlers with one register_... function (see handler_families.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/testserver/framing.hpp"
#include "cvn/testserver/model.hpp"

namespace cvn::testserver {

inline constexpr std::string_view kAgentService = "CORVANE0";

struct ServerOptions;

// A response under construction: its items in order, server messages of
// levels below 4 among them.
class Reply {
public:
    Reply& add(Item item);
    Reply& u8(std::uint16_t type, std::uint8_t v) { return add(make_u8(type, v)); }
    Reply& u16s(std::uint16_t type, std::initializer_list<std::uint16_t> v) {
        return add(make_u16s(type, v));
    }
    Reply& u32(std::uint16_t type, std::uint32_t v) { return add(make_u32(type, v)); }
    Reply& str(std::string_view s) { return add(make_string(s)); }
    Reply& binary(std::span<const std::uint8_t> b) { return add(make_item(kBinary12, b)); }
    // A server message of level 1 to 3 at this position; the client reports
    // it and reads on.
    Reply& note(std::uint32_t number, std::uint16_t level, std::string_view arg1 = {},
                std::string_view arg2 = {});
    // The header's items-expected field says 0xFFFF instead of the count.
    Reply& open_ended() {
        open_ended_ = true;
        return *this;
    }
    Reply& status(std::uint16_t s) {
        status_ = s;
        return *this;
    }

    const std::vector<Item>& items() const noexcept { return items_; }
    std::vector<Item>& items() noexcept { return items_; }
    bool is_open_ended() const noexcept { return open_ended_; }
    std::uint16_t status_value() const noexcept { return status_; }
    // Items counted in the header: all but the server messages.
    std::uint16_t counted_items() const noexcept;

private:
    std::vector<Item> items_;
    bool open_ended_ = false;
    std::uint16_t status_ = 0;
};

class Exchange;
using Handler = std::function<void(Exchange&)>;

// Which listener a request code is served on.
enum class Service { Agent, Application, Any };

class HandlerRegistry {
public:
    struct Entry {
        std::string name;  // for logs and failure messages
        Service service = Service::Any;
        Handler handler;
    };
    // Adds or replaces the handler of a request code; also while the
    // server runs (the registry has its own lock).
    void add(std::uint16_t code, std::string name, Service service, Handler handler);
    std::optional<Entry> find(std::uint16_t code) const;
    // Puts `around` in place of a request code's handler, keeping its name
    // and service: it gets each exchange and the handler it replaced, to
    // call or not. False (and nothing changed) when the code has none.
    using Around = std::function<void(Exchange&, const Handler& original)>;
    bool wrap(std::uint16_t code, Around around);
    std::vector<std::uint16_t> codes() const;
    // The items of a request code that hold a password (positions after the
    // request block): the request log keeps them masked. A handler that a
    // test puts in place keeps them.
    void mark_secret(std::uint16_t code, std::vector<std::size_t> items);
    // For a request whose password sits where another item (a source mode)
    // says: the function names the positions from the request's items.
    using SecretPositions = std::function<std::vector<std::size_t>(const std::vector<Item>& items)>;
    void mark_secret_by(std::uint16_t code, SecretPositions positions);
    std::vector<std::size_t> secret_items(std::uint16_t code, const std::vector<Item>& items) const;
    // A request code whose requests carry nothing secret (a table block):
    // the connection does not clear their bytes from its memory once they
    // are answered, a pass over every byte of a large table. The bytes of
    // every other request are cleared.
    void mark_plain(std::uint16_t code);
    bool plain(std::uint16_t code) const;

private:
    mutable std::mutex mutex_;
    std::map<std::uint16_t, Entry> entries_;
    std::map<std::uint16_t, SecretPositions> secrets_;
    std::set<std::uint16_t> plain_;
};

// Every request family the server answers; called once per server.
void register_all_families(HandlerRegistry& registry);

// The server side of one request, handed to its handler. The handler sends
// one answer with reply() or fail() (and one more after each continuation
// message it reads); a handler that sends nothing gets an empty response
// sent for it.
class Exchange {
public:
    virtual ~Exchange() = default;

    virtual const Message& request() const = 0;
    // The service the request came in on: "CORVANE0" or an application name.
    virtual const std::string& service() const = 0;
    // The options the server was started with.
    virtual const ServerOptions& options() const = 0;
    // The state model under the server's state lock; hold it only briefly,
    // never across reply(), fail() or read_continuation().
    virtual LockedModel model() = 0;

    // Sends the response.
    virtual void reply(const Reply& reply) = 0;
    // The same, for a reply the handler is done with: the connection may
    // keep the memory of its largest item for the next large request.
    virtual void reply(Reply&& reply) { this->reply(static_cast<const Reply&>(reply)); }
    // Sends one more response after the answer, unasked: a server process
    // whose output is a report sends it after the poll that finds it ended.
    virtual void reply_more(const Reply& reply) = 0;
    // Sends a server message of level 4 or more: the client ends the
    // exchange with `number` as its status.
    virtual void fail(std::uint32_t number, std::uint16_t level = 4, std::string_view arg1 = {},
                      std::string_view arg2 = {}) = 0;
    // Reads the client's next message on this connection, one that has no
    // request block (a continuation of this exchange). False when the
    // client closed, broke the framing or sent a malformed message (which
    // is then refused and logged).
    virtual bool read_continuation(Message& out) = 0;
    // The port of an application's service, starting its listener when it
    // is not running; 0 when it cannot be started.
    virtual std::uint16_t application_port(std::string_view app) = 0;
    virtual bool answered() const = 0;
    // The connection is dropped once the answer has gone out, as a server
    // does after an asynchronous logout.
    virtual void close_after_answer() = 0;
    // The whole server ends once the answer has gone out: its listeners
    // close and every connection is dropped (Server::wait_for_shutdown).
    virtual void shut_down_after_answer() = 0;

    // Moves request item i out of the exchange, for a handler that answers
    // with the request's own bytes (no copy); the request keeps the item's
    // type with no data. Throws std::out_of_range when there is no item i.
    virtual Item take_item(std::size_t i) = 0;

    // Helpers on the request's items.
    std::size_t item_count() const { return request().items.size(); }
    const Item* item(std::size_t i) const {
        return i < request().items.size() ? &request().items[i] : nullptr;
    }
    // True when the request holds exactly these item types, in order; else
    // refuses it with kMsgMalformedRequest and returns false.
    bool expect_items(std::initializer_list<std::uint16_t> types);
    // The login the request's key names, copied; refuses the request with
    // kMsgNotLoggedIn and returns false when there is none.
    bool require_login(Login& out);
};

}  // namespace cvn::testserver
