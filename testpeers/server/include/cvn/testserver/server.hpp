// The Corvane test server: listeners on 127.0.0.1 (the agent service and
// one service per application made active), a thread per connection that
// reads requests and answers them through the handler registry, the request
// log tests read, and faults tests script.
//
//   cvn::testserver::Server server({});           // sample database, port 0
//   std::string error;
//   ASSERT_TRUE(server.start(error)) << error;
//   ... connect to 127.0.0.1:server.agent_port() ...
//   auto log = server.request_log();              // what went over the wire
//                                                 // (with options.request_log set)
//   server.stop();                                // or let the destructor
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cvn/testserver/framing.hpp"
#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/model.hpp"
#include "cvn/testserver/sample_data.hpp"

namespace cvn::testserver {

// A request log size with room for every request a test makes.
inline constexpr std::size_t kTestRequestLog = 10000;

struct ServerOptions {
    // Agent port; 0 lets the system pick one (see agent_port()).
    std::uint16_t agent_port = 0;
    // Data file to load; empty: the shipped sample database. "-": none
    // (an empty model that the test fills through model()).
    std::string data_file;
    PasswordSettings passwords;
    // Login keys are handed out from this one upwards.
    std::uint32_t first_login_key = 0x00010001;
    // Answer in big-endian byte order, as a server of the other byte order
    // does (requests are read in either order).
    bool big_endian_replies = false;
    // Table requests (10105, 10106) are answered with their own block
    // instead of the grid engine's answer: for tests of the transfer path.
    bool table_echo = false;
    ReadLimits limits;
    // Largest string item of a report's output; the text is cut anywhere,
    // also inside a line.
    std::size_t report_item_bytes = 1000;
    // How many of the latest requests the request log keeps (the oldest go
    // first); 0 keeps none, so that a server under load stays flat. Tests
    // that read the log set it (kTestRequestLog). Password items are kept
    // masked as "***" in any case.
    std::size_t request_log = 0;
    // At most this many worker threads serve connections at one time; a
    // connection beyond them is not taken from the listen queue until a
    // worker is free (the kernel holds up to SOMAXCONN such connects).
    std::size_t max_workers = 64;
};

// One message a client sent, as the server read it.
struct LoggedRequest {
    std::uint64_t connection = 0;    // connection number, from 1
    std::string service;             // "CORVANE0" or the application's name
    bool has_request_block = false;  // false: a continuation message
    std::uint16_t code = 0;
    std::uint32_t login_key = 0;
    std::uint16_t items_expected = 0;
    std::uint16_t packet_size = 0;
    bool swapped = false;     // the client wrote big-endian
    std::vector<Item> items;  // typed items, little-endian
    std::string refused;      // why the message was refused, else empty
};

// A server message a fault answers with.
struct ScriptedMessage {
    std::uint32_t number = 0;
    std::uint16_t level = 4;
    std::string arg1;
    std::string arg2;
    // Levels below 4, or a fault `within_reply`: index among the reply's
    // items where the message goes (0: before the first; past the end:
    // after the last).
    std::size_t position = 0;
};

// A scripted fault for requests of one code (0: any request). Level 4 and
// up: the request is answered with the message instead of its handler's
// reply. Levels 1 to 3: the message is put into the handler's reply. With
// `reply` the request is answered with those scripted items instead of its
// handler's (a peer that lies about its counts or layouts). Level 4 and up
// `within_reply`: the handler's reply goes out up to the message's position
// and the message then ends it (a server failing in the middle of an
// answer, after some of its items). The reply (or
// error) is held back `delay` first, and with drop_after_bytes only that
// many of its bytes are sent before the connection is dropped.
struct Fault {
    std::uint16_t request_code = 0;
    int times = 1;  // how many matching requests it hits; -1: every one
    std::optional<ScriptedMessage> message;
    std::optional<std::size_t> drop_after_bytes;
    std::chrono::milliseconds delay{0};
    std::optional<Reply> reply{};
    // Levels 1 to 3: how many copies of the message go into the reply; with
    // more than one, each "#" in arg1 becomes the copy's number (1, 2, ...).
    int repeat = 1;
    bool within_reply = false;
};

class Server {
public:
    explicit Server(ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Loads the data and starts listening. False, with `error` set, when the
    // data cannot be loaded or the port cannot be bound.
    bool start(std::string& error);
    // Stops listening, drops every connection (held replies are cut short)
    // and joins every thread. Safe to call twice.
    void stop();
    bool running() const noexcept { return running_; }
    // A client's shutdown request (13005) ends the server after its answer:
    // the listeners close and every connection is dropped; stop() (or the
    // destructor) still joins the threads. True once that has happened.
    bool shut_down() const noexcept { return shut_down_; }
    // Waits until the server has shut down or the timeout passes.
    bool wait_for_shutdown(std::chrono::milliseconds timeout) const;
    // Asks for the shutdown above; the accept loop carries it out.
    void request_shutdown();

    std::uint16_t agent_port() const noexcept { return agent_port_; }
    // The port of an application's service; 0 while it is not listening.
    std::uint16_t application_port(std::string_view app) const;
    // Starts the application's listener when needed; its port, or 0.
    std::uint16_t start_application_service(std::string_view app);

    // Every message read so far (the latest options.request_log of them),
    // in arrival order.
    std::vector<LoggedRequest> request_log() const;
    // Only the requests of one code.
    std::vector<LoggedRequest> requests(std::uint16_t code) const;
    void clear_request_log();
    // Waits until `count` requests of `code` are in the log or the timeout
    // passes; true when they are.
    bool wait_for_requests(std::uint16_t code, std::size_t count, std::chrono::milliseconds timeout) const;
    // Connections that ended (closed by either side) so far.
    std::uint64_t closed_connections() const noexcept { return closed_connections_; }

    void add_fault(Fault fault);
    void clear_faults();

    LockedModel model() { return LockedModel(model_mutex_, model_); }
    // The request handlers; a test may add or replace one at any time.
    HandlerRegistry& handlers() { return handlers_; }
    // Worker threads made so far (never more than ServerOptions::max_workers).
    std::size_t worker_count() const;
    // Times the accept loop stopped taking connections for a while because
    // the system had no descriptor or memory left for one.
    std::uint64_t accept_backoffs() const noexcept { return accept_backoffs_; }

private:
    friend class Connection;
    struct Listener;
    // A connection taken from a listener, waiting for a worker.
    struct Accepted {
        int fd = -1;
        std::uint64_t id = 0;
        std::string service;
    };

    bool listen_on(std::uint16_t port, std::string service, std::string& error, std::uint16_t& bound);
    void accept_loop();
    // True when a connection taken now would find a worker (an idle one or
    // room for a new one). Called with mutex_ held.
    bool room_for_connection() const;
    // Takes every connection waiting on listener and hands each to a
    // worker serving service; false when the server is stopping.
    bool accept_waiting(int listener, const std::string& service);
    // A worker thread: serves accepted connections one after the other
    // until the server stops.
    void work();
    void serve(int fd, std::uint64_t id, const std::string& service);
    bool logging() const noexcept { return options_.request_log > 0; }
    void log(LoggedRequest entry);
    std::optional<Fault> take_fault(std::uint16_t code);
    // Sleeps for d unless stop() comes first; false when stopping.
    bool pause(std::chrono::milliseconds d);

    ServerOptions options_;
    HandlerRegistry handlers_;
    mutable std::mutex model_mutex_;
    Model model_;

    mutable std::mutex mutex_;  // listeners, connections, workers, log, faults
    mutable std::condition_variable log_cv_;
    std::condition_variable stop_cv_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::map<std::uint64_t, int> open_;  // every accepted connection not yet closed, by id
    std::deque<Accepted> waiting_;       // accepted, not yet taken by a worker
    std::vector<std::thread> workers_;
    std::size_t idle_workers_ = 0;
    std::condition_variable work_cv_;
    std::deque<LoggedRequest> log_;
    std::vector<Fault> faults_;
    std::uint64_t next_connection_ = 1;
    std::atomic<std::uint64_t> closed_connections_{0};
    std::atomic<std::uint64_t> accept_backoffs_{0};
    // While the system refuses descriptors, the listeners rest until then.
    std::chrono::steady_clock::time_point accept_resumes_{};
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> shutdown_requested_{false};
    std::atomic<bool> shut_down_{false};
    mutable std::condition_variable shutdown_cv_;
    std::uint16_t agent_port_ = 0;
    int wake_fd_ = -1;  // eventfd that wakes the accept loop
    std::thread acceptor_;
};

}  // namespace cvn::testserver
