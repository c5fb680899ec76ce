// Server lifecycle: loading the data, the loopback listeners and the accept
// loop, the connection workers, the request log and the scripted faults.
//
// The accept loop never waits on a client: its listeners do not block, each
// wake-up takes every connection waiting in the kernel's queue and hands
// each to a worker, so that many clients connecting at once are served
// without their connects being dropped and retried.
//
// Clients open a connection for every request, so a thread made for each
// connection would put thread creation (and its teardown) in the accept
// loop's path thousands of times a second. Workers are kept instead, in a
// pool of at most ServerOptions::max_workers: a connection goes to an idle
// worker when there is one and to a new worker while the pool has room.
// With every worker busy the loop stops taking connections; they wait in
// the listen queue, and the worker that comes free wakes the loop.
//
// When the system has no descriptor (or memory) left for a connection, the
// listener stays readable while accept fails: the loop rests its listeners
// for a moment instead of polling them again at once, which would spin.
#include "cvn/testserver/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace cvn::testserver {

namespace {
// How long the listeners rest after the system refused a descriptor.
constexpr std::chrono::milliseconds kAcceptRest{100};
}  // namespace

struct Server::Listener {
    int fd = -1;
    std::uint16_t port = 0;
    std::string service;
};

// Table requests answered by echoing the block (ServerOptions::table_echo).
void register_table_echo(HandlerRegistry& registry);

Server::Server(ServerOptions options) : options_(std::move(options)) {
    register_all_families(handlers_);
    if (options_.table_echo) register_table_echo(handlers_);
}

Server::~Server() {
    stop();
}

bool Server::listen_on(std::uint16_t port, std::string service, std::string& error, std::uint16_t& bound) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, never any other address
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    auto l = std::make_unique<Listener>();
    l->fd = fd;
    l->port = ntohs(addr.sin_port);
    l->service = std::move(service);
    bound = l->port;
    listeners_.push_back(std::move(l));
    return true;
}

bool Server::start(std::string& error) {
    if (running_) return true;
    {
        auto m = model();
        if (options_.data_file != "-") {
            const std::string path = options_.data_file.empty() ? sample_data_path() : options_.data_file;
            if (!load_sample_file(path, options_.passwords, *m, error)) return false;
        }
        m->set_first_login_key(options_.first_login_key);
    }
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::uint16_t bound = 0;
        if (!listen_on(options_.agent_port, std::string(kAgentService), error, bound)) {
            ::close(wake_fd_);
            wake_fd_ = -1;
            return false;
        }
        agent_port_ = bound;
    }
    stopping_ = false;
    shutdown_requested_ = false;
    shut_down_ = false;
    running_ = true;
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
}

void Server::stop() {
    if (!running_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stop_cv_.notify_all();
    work_cv_.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(wake_fd_, &one, sizeof one);
    if (acceptor_.joinable()) acceptor_.join();

    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& l : listeners_) ::close(l->fd);
        listeners_.clear();
        // Wakes every worker blocked in a read or a send.
        for (const auto& [id, fd] : open_) ::shutdown(fd, SHUT_RDWR);
        workers = std::move(workers_);
        workers_.clear();
    }
    for (auto& t : workers) t.join();
    {
        // Connections no worker took before the stop.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Accepted& a : waiting_) ::close(a.fd);
        waiting_.clear();
        open_.clear();
        idle_workers_ = 0;
    }
    ::close(wake_fd_);
    wake_fd_ = -1;
    running_ = false;
}

std::uint16_t Server::application_port(std::string_view app) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : listeners_)
        if (l->service != kAgentService && same_name(l->service, app)) return l->port;
    return 0;
}

std::uint16_t Server::start_application_service(std::string_view app) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || stopping_) return 0;
    for (const auto& l : listeners_)
        if (l->service != kAgentService && same_name(l->service, app)) return l->port;
    std::string error;
    std::uint16_t bound = 0;
    if (!listen_on(0, std::string(app), error, bound)) return 0;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(wake_fd_, &one, sizeof one);  // poll the new listener too
    return bound;
}

void Server::request_shutdown() {
    shutdown_requested_ = true;
    const std::uint64_t one = 1;
    std::lock_guard<std::mutex> lock(mutex_);
    if (wake_fd_ >= 0) {
        [[maybe_unused]] auto w = ::write(wake_fd_, &one, sizeof one);
    }
}

bool Server::wait_for_shutdown(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return shutdown_cv_.wait_for(lock, timeout, [&] { return shut_down_.load(); });
}

std::size_t Server::worker_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return workers_.size();
}

bool Server::room_for_connection() const {
    return idle_workers_ > waiting_.size() ||
           workers_.size() < std::max<std::size_t>(options_.max_workers, 1);
}

void Server::accept_loop() {
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::pair<int, std::string>> ls;
        int timeout_ms = 1000;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
            if (shutdown_requested_) {
                // No new connections; every open one is dropped (its
                // worker ends it; stop() joins the workers).
                for (auto& l : listeners_) ::close(l->fd);
                listeners_.clear();
                for (const auto& [id, fd] : open_) ::shutdown(fd, SHUT_RDWR);
                shut_down_ = true;
                shutdown_cv_.notify_all();
                return;
            }
            fds.push_back({wake_fd_, POLLIN, 0});
            const auto now = std::chrono::steady_clock::now();
            if (now < accept_resumes_) {
                timeout_ms = static_cast<int>(
                    std::chrono::ceil<std::chrono::milliseconds>(accept_resumes_ - now).count());
            } else if (room_for_connection()) {
                for (const auto& l : listeners_) {
                    fds.push_back({l->fd, POLLIN, 0});
                    ls.emplace_back(l->fd, l->service);
                }
            }
            // else: every worker is busy; the first to come free wakes us.
        }
        const int n = ::poll(fds.data(), fds.size(), timeout_ms);
        if (n < 0 && errno != EINTR) return;
        if (n <= 0) continue;
        if (fds[0].revents & POLLIN) {
            std::uint64_t v = 0;
            [[maybe_unused]] auto r = ::read(wake_fd_, &v, sizeof v);
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            if (!accept_waiting(fds[i].fd, ls[i - 1].second)) return;
        }
    }
}

bool Server::accept_waiting(int listener, const std::string& service) {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return false;
            if (!room_for_connection()) return true;  // the rest wait in the listen queue
        }
        // The connection itself blocks: its worker waits on it, not this loop.
        const int cfd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (cfd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays queued and the listener readable:
                // rest before trying again rather than spin on it.
                std::lock_guard<std::mutex> lock(mutex_);
                accept_resumes_ = std::chrono::steady_clock::now() + kAcceptRest;
                ++accept_backoffs_;
            }
            // Otherwise the queue is empty (EAGAIN) or the connection went
            // away before it was taken: the next wake-up goes on.
            return true;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            ::close(cfd);
            return false;
        }
        const std::uint64_t id = next_connection_++;
        open_.emplace(id, cfd);
        waiting_.push_back(Accepted{cfd, id, service});
        if (idle_workers_ >= waiting_.size()) {
            work_cv_.notify_one();
            continue;
        }
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // No thread to be had: the connection waits for a busy worker,
            // or, with none at all, is closed (the client sees it closed).
            if (workers_.empty()) {
                waiting_.pop_back();
                open_.erase(id);
                ::close(cfd);
            }
        }
    }
}

void Server::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_workers_;
        work_cv_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        --idle_workers_;
        if (stopping_) return;  // stop() closes what is still waiting
        const Accepted a = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        serve(a.fd, a.id, a.service);
        ++closed_connections_;
        lock.lock();
        // Closed under the lock, so that stop() never shuts down a number
        // the system has given to a newer connection.
        open_.erase(a.id);
        ::close(a.fd);
        if (workers_.size() >= options_.max_workers) {
            // The accept loop may be resting for want of a worker.
            const std::uint64_t one = 1;
            [[maybe_unused]] auto w = ::write(wake_fd_, &one, sizeof one);
        }
    }
}

void Server::log(LoggedRequest entry) {
    if (!logging()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.push_back(std::move(entry));
        while (log_.size() > options_.request_log) log_.pop_front();
    }
    log_cv_.notify_all();
}

std::vector<LoggedRequest> Server::request_log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {log_.begin(), log_.end()};
}

std::vector<LoggedRequest> Server::requests(std::uint16_t code) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<LoggedRequest> out;
    for (const auto& e : log_)
        if (e.has_request_block && e.code == code) out.push_back(e);
    return out;
}

void Server::clear_request_log() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

bool Server::wait_for_requests(std::uint16_t code, std::size_t count,
                               std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return log_cv_.wait_for(lock, timeout, [&] {
        return static_cast<std::size_t>(std::count_if(log_.begin(), log_.end(), [&](const LoggedRequest& e) {
                   return e.has_request_block && e.code == code;
               })) >= count;
    });
}

void Server::add_fault(Fault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(std::move(fault));
}

void Server::clear_faults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

std::optional<Fault> Server::take_fault(std::uint16_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->request_code != 0 && it->request_code != code) continue;
        Fault hit = *it;
        if (it->times > 0 && --it->times == 0) faults_.erase(it);
        return hit;
    }
    return std::nullopt;
}

bool Server::pause(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !stop_cv_.wait_for(lock, d, [&] { return stopping_.load(); });
}

}  // namespace cvn::testserver
