// Table transfer against the test server on loopback, next to a raw echo of
// the same bytes over a plain loopback socket pair, in one run: encoded
// tables of 1 KB, 64 KB and 4 MB go out with cVNSendTable and come back
// (the test server echoes the block) with cVNGetTable on a kept connection;
// the raw echo writes the bytes to a thread that sends them straight back.
// A further pair alternates sizes as a sheet does (a 1 KB table, then a 4 MB
// one, each iteration), where a large table must not find its buffers gone.
// After the benchmarks the program prints, for each size, the ratio of the
// table round trip's time to the raw echo's. Each run also shows the socket
// system calls of each side per MB of table sent (client_calls_per_MB,
// server_calls_per_MB; the raw echo's "server" is its echoing thread).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api_login.hpp"
#include "bench_sandbox.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi.h"
#include "loopback_pair.hpp"
#include "ratio_reporter.hpp"
#include "syscall_count.hpp"

namespace {

constexpr std::int64_t kSizes[] = {1 << 10, 64 << 10, 4 << 20};

std::vector<std::uint8_t> table_block(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = 0x2545F491;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return v;
}

// The test server with its sample database, one API instance and a login
// with Acme/Plan active, in a private PEVRAPATH removed at the end.
class World {
public:
    bool start(std::string& error) {
        if (!sandbox_.make("cvnbench", CVN_MDB_FILE, error)) return false;

        // A password made for this run only.
        const std::string password = cvn::bench::run_password("Bench-");
        cvn::testserver::ServerOptions options;
        options.passwords.passwords = {{"admin", password}};
        options.table_echo = true;
        server_ = std::make_unique<cvn::testserver::Server>(options);
        if (!server_->start(error)) return false;
        sandbox_.set_agent_port(server_->agent_port());

        return cvn::bench::login_acme_plan(password, instance_, ctx_, error);
    }

    ~World() {
        if (ctx_ != nullptr) {
            (void)cVNAbort(ctx_);
            (void)CvnLogout(ctx_);
        }
        if (instance_ != nullptr) (void)CvnTerm(instance_);
        if (server_) server_->stop();
    }

    CVN_HINSTANCE instance() const { return instance_; }
    CVN_HCTX context() const { return ctx_; }
    cvn::testserver::Server& server() { return *server_; }

private:
    cvn::bench::Sandbox sandbox_;
    std::unique_ptr<cvn::testserver::Server> server_;
    CVN_HINSTANCE instance_ = nullptr;
    CVN_HCTX ctx_ = nullptr;
};

World* g_world = nullptr;

// Counts the socket system calls of a run, per MB of table sent.
class CallMeter {
public:
    CallMeter() : start_(cvn::bench::syscall_counts()) {}
    void report(benchmark::State& state, std::size_t bytes) const {
        const cvn::bench::SyscallCounts now = cvn::bench::syscall_counts();
        const double mb = static_cast<double>(state.iterations()) * static_cast<double>(bytes) / (1 << 20);
        if (mb <= 0) return;
        state.counters["client_calls_per_MB"] = static_cast<double>(now.client - start_.client) / mb;
        state.counters["server_calls_per_MB"] = static_cast<double>(now.server - start_.server) / mb;
    }

private:
    cvn::bench::SyscallCounts start_;
};

// One table out and back on the kept connection.
bool table_round_trip(const std::vector<std::uint8_t>& block) {
    CVN_HCTX ctx = g_world->context();
    void* answer = nullptr;
    if (cVNSendTable(ctx, block.data(), static_cast<std::uint32_t>(block.size()), 1) != 0 ||
        cVNGetTable(ctx, &answer, 1) != 0 || answer == nullptr)
        return false;
    CvnFree(g_world->instance(), answer);
    return true;
}

void BM_TableRoundTrip(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint8_t> block = table_block(n);
    const CallMeter meter;
    for (auto _ : state) {
        if (!table_round_trip(block)) {
            state.SkipWithError("the table did not come back");
            break;
        }
    }
    meter.report(state, n);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n) * 2);
}

constexpr std::size_t kSmall = 1 << 10;
constexpr std::size_t kLarge = 4 << 20;

void BM_TableLargeAfterSmall(benchmark::State& state) {
    const std::vector<std::uint8_t> small = table_block(kSmall);
    const std::vector<std::uint8_t> large = table_block(kLarge);
    for (auto _ : state) {
        if (!table_round_trip(small) || !table_round_trip(large)) {
            state.SkipWithError("the table did not come back");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kSmall + kLarge) * 2);
}

// Echoes every byte it reads until the other side closes.
void echo(int fd) {
    std::vector<std::uint8_t> buf(64 << 10);
    for (;;) {
        const ssize_t got = ::recv(fd, buf.data(), buf.size(), 0);
        if (got <= 0) return;
        ssize_t sent = 0;
        while (sent < got) {
            const ssize_t n =
                ::send(fd, buf.data() + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += n;
        }
    }
}

// Both sockets of the raw echo get TCP_NODELAY, as the transport's client
// socket has it: the echoing thread sends back each piece as it reads it,
// and without the option the short end of every piece waits for the
// client's delayed acknowledgement, so that the echo of a 4 MB block took
// 1.6 times as long as with it and varied three times as much from run to
// run: a reference slowed by that wait is no fair measure.
void no_delay(int fd) {
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Sends data and reads as many bytes back, both at once (the echo cannot
// take more than the socket buffers hold before it is read).
bool send_and_receive(int fd, const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& back) {
    std::size_t sent = 0;
    std::size_t got = 0;
    while (got < data.size()) {
        pollfd p{fd, static_cast<short>(POLLIN | (sent < data.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 10000) <= 0) return false;
        if ((p.revents & POLLOUT) != 0 && sent < data.size()) {
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent += static_cast<std::size_t>(n);
        }
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = ::recv(fd, back.data() + got, back.size() - got, MSG_DONTWAIT);
            if (n == 0) return false;
            if (n > 0) got += static_cast<std::size_t>(n);
        }
    }
    return true;
}

void BM_RawLoopbackEcho(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint8_t> data = table_block(n);
    std::vector<std::uint8_t> back(n);
    cvn::bench::LoopbackPair pair;
    if (!pair.ok()) {
        state.SkipWithError("no loopback pair");
        return;
    }
    no_delay(pair.client);
    no_delay(pair.server);
    std::thread echoer(echo, pair.server);
    const CallMeter meter;
    for (auto _ : state) {
        if (!send_and_receive(pair.client, data, back)) {
            state.SkipWithError("the echo did not come back");
            break;
        }
    }
    meter.report(state, n);
    ::shutdown(pair.client, SHUT_WR);
    echoer.join();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n) * 2);
}

void BM_RawEchoLargeAfterSmall(benchmark::State& state) {
    const std::vector<std::uint8_t> small = table_block(kSmall);
    const std::vector<std::uint8_t> large = table_block(kLarge);
    std::vector<std::uint8_t> back_small(kSmall);
    std::vector<std::uint8_t> back_large(kLarge);
    cvn::bench::LoopbackPair pair;
    if (!pair.ok()) {
        state.SkipWithError("no loopback pair");
        return;
    }
    no_delay(pair.client);
    no_delay(pair.server);
    std::thread echoer(echo, pair.server);
    for (auto _ : state) {
        if (!send_and_receive(pair.client, small, back_small) ||
            !send_and_receive(pair.client, large, back_large)) {
            state.SkipWithError("the echo did not come back");
            break;
        }
    }
    ::shutdown(pair.client, SHUT_WR);
    echoer.join();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kSmall + kLarge) * 2);
}

// Each run first warms up for this long (both sides alike): the first
// transfers of a size fault in its buffers on both ends of the connection,
// and a run whose iteration count is estimated from those (one iteration
// of 4 MB under load) then times a single cold transfer per repetition.
constexpr double kWarmUpSeconds = 0.25;
// The end of each run's name that the warm-up and the real time give it.
constexpr const char* kRunSuffix = "/min_warmup_time:0.250/real_time";

void register_benchmarks() {
    for (std::int64_t n : kSizes) {
        benchmark::RegisterBenchmark("BM_TableRoundTrip", BM_TableRoundTrip)
            ->Arg(n)
            ->UseRealTime()
            ->MinWarmUpTime(kWarmUpSeconds);
        benchmark::RegisterBenchmark("BM_RawLoopbackEcho", BM_RawLoopbackEcho)
            ->Arg(n)
            ->UseRealTime()
            ->MinWarmUpTime(kWarmUpSeconds);
    }
    benchmark::RegisterBenchmark("BM_TableLargeAfterSmall", BM_TableLargeAfterSmall)
        ->UseRealTime()
        ->MinWarmUpTime(kWarmUpSeconds);
    benchmark::RegisterBenchmark("BM_RawEchoLargeAfterSmall", BM_RawEchoLargeAfterSmall)
        ->UseRealTime()
        ->MinWarmUpTime(kWarmUpSeconds);
}

std::string size_text(std::int64_t n) {
    return n >= (1 << 20) ? std::to_string(n >> 20) + " MB" : std::to_string(n >> 10) + " KB";
}

void print_ratios(const cvn::bench::RatioReporter& reporter) {
    for (std::int64_t n : kSizes) {
        const std::string arg = "/" + std::to_string(n) + kRunSuffix;
        reporter.print_ratio("table transfer / raw loopback echo, " + size_text(n), "BM_TableRoundTrip" + arg,
                             "BM_RawLoopbackEcho" + arg);
    }
    reporter.print_ratio("table transfer / raw loopback echo, 4 MB right after 1 KB",
                         std::string("BM_TableLargeAfterSmall") + kRunSuffix,
                         std::string("BM_RawEchoLargeAfterSmall") + kRunSuffix);
}

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::mark_client_thread();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    World world;
    std::string error;
    if (!world.start(error)) {
        std::fprintf(stderr, "bench_table: %s\n", error.c_str());
        return 1;
    }
    g_world = &world;
    register_benchmarks();
    cvn::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    g_world = nullptr;
    return 0;
}
