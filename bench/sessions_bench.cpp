// Connection churn against the test server: N client processes each run
// login / set active / list applications / logout in a loop for T seconds
// against one test server process (the cvntestserver program), started and
// stopped here. Reported per run: operations per second (one operation is
// the four calls), errors, latency percentiles of an operation, and the
// server's resident memory after the warm-up and at the end.
//
//   bench_sessions [--clients=N] [--seconds=T] [benchmark flags]
//   (defaults: 200 clients, 30 seconds, the first 5 seconds warm-up)
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_sandbox.hpp"
#include "cvn/testserver/child.hpp"
#include "cvnapi.h"

namespace {

using Clock = std::chrono::steady_clock;

int g_clients = 200;
int g_seconds = 30;
constexpr int kWarmupSeconds = 5;

// Latency histogram buckets: 0..kBuckets-1, bucket i holds [2^(i/4) µs ...)
// in quarter powers of two, so that percentiles come out within 19%.
constexpr int kBuckets = 128;

int bucket_of(double micros) {
    const int b = micros < 1 ? 0 : static_cast<int>(std::log2(micros) * 4);
    return std::clamp(b, 0, kBuckets - 1);
}
double bucket_micros(int b) {
    return std::exp2((b + 0.5) / 4.0);
}

// What each client process writes into memory shared with the parent.
struct ClientResult {
    std::atomic<std::uint64_t> operations;
    std::atomic<std::uint64_t> errors;
    std::array<std::atomic<std::uint64_t>, kBuckets> latency;
};

// The server program in its own process (its password for "admin" made for
// this run and handed over in the environment), with a private PEVRAPATH.
class ServerProcess {
public:
    bool start(std::string& error) {
        if (!sandbox_.make("cvnsessions", CVN_MDB_FILE, error)) return false;
        // A password made for this run only, handed over in the environment.
        password_ = cvn::bench::run_password("Load-");
        ::setenv("CVNTS_ADMIN_PASSWORD", password_.c_str(), 1);

        if (!child_.start({}, error)) return false;
        sandbox_.set_agent_port(child_.port());
        return true;
    }
    ~ServerProcess() { (void)child_.stop(); }
    // Resident memory in KB (VmRSS), 0 when unknown.
    long rss_kb() const {
        std::ifstream in("/proc/" + std::to_string(child_.pid()) + "/status");
        std::string key;
        while (in >> key) {
            if (key == "VmRSS:") {
                long kb = 0;
                in >> kb;
                return kb;
            }
            in.ignore(4096, '\n');
        }
        return 0;
    }
    const std::string& password() const { return password_; }

private:
    cvn::bench::Sandbox sandbox_;
    cvn::testserver::ChildServer child_;
    std::string password_;
};

ServerProcess* g_server = nullptr;

// One operation: login, set active, list applications, logout. False on
// any failure (the login is logged out whenever it was made).
bool one_operation(CVN_HINSTANCE h, const std::string& password) {
    char host[32] = "127.0.0.1";
    char user[32] = "admin";
    std::uint16_t count = 0;
    CvnAppDb* pairs = nullptr;
    CVN_HCTX ctx = nullptr;
    if (CvnLogin(h, host, user, password.c_str(), &count, &pairs, &ctx) != 0) return false;
    if (pairs != nullptr) CvnFree(h, pairs);
    bool ok = true;
    std::uint16_t access = 0;
    ok = CvnSetActive(ctx, "Acme", "Plan", &access) == 0 && ok;
    std::uint16_t apps = 0;
    CvnAppName* names = nullptr;
    ok = CvnListApplications(ctx, &apps, &names) == 0 && ok;
    if (names != nullptr) CvnFree(h, names);
    ok = CvnLogout(ctx) == 0 && ok;
    return ok;
}

// A client process: its own API instance, operations until the deadline.
[[noreturn]] void run_client(ClientResult& result, Clock::time_point end, const std::string& password) {
    CvnInitRec init{};
    init.api_version = CVNAPI_VERSION;
    CVN_HINSTANCE h = nullptr;
    if (CvnInit(&init, &h) != 0) {
        result.errors.fetch_add(1);
        _exit(1);
    }
    while (Clock::now() < end) {
        const Clock::time_point t0 = Clock::now();
        const bool ok = one_operation(h, password);
        const double micros = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        (ok ? result.operations : result.errors).fetch_add(1);
        result.latency[static_cast<std::size_t>(bucket_of(micros))].fetch_add(1);
    }
    (void)CvnTerm(h);
    _exit(0);
}

double percentile(const std::array<std::uint64_t, kBuckets>& hist, double p) {
    std::uint64_t total = 0;
    for (std::uint64_t c : hist) total += c;
    if (total == 0) return 0;
    const auto want = static_cast<std::uint64_t>(p * static_cast<double>(total));
    std::uint64_t seen = 0;
    for (int b = 0; b < kBuckets; ++b) {
        seen += hist[static_cast<std::size_t>(b)];
        if (seen > want) return bucket_micros(b);
    }
    return bucket_micros(kBuckets - 1);
}

void BM_SessionChurn(benchmark::State& state) {
    const auto clients = static_cast<std::size_t>(g_clients);
    const std::size_t bytes = sizeof(ClientResult) * clients;
    void* shared = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        state.SkipWithError("no shared memory");
        return;
    }
    std::memset(shared, 0, bytes);
    auto* results = static_cast<ClientResult*>(shared);
    std::uint64_t operations = 0;
    std::uint64_t errors = 0;
    std::array<std::uint64_t, kBuckets> hist{};
    long rss_warm = 0;
    long rss_end = 0;
    const long rss_start = g_server->rss_kb();
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        const Clock::time_point end = begin + std::chrono::seconds(g_seconds);
        std::vector<pid_t> pids;
        for (std::size_t i = 0; i < clients; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) run_client(results[i], end, g_server->password());
            if (pid > 0) pids.push_back(pid);
        }
        std::this_thread::sleep_until(begin + std::chrono::seconds(std::min(kWarmupSeconds, g_seconds)));
        rss_warm = g_server->rss_kb();
        for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
        rss_end = g_server->rss_kb();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        if (pids.size() < clients) errors += clients - pids.size();
    }
    for (std::size_t i = 0; i < clients; ++i) {
        operations += results[i].operations.load();
        errors += results[i].errors.load();
        for (int b = 0; b < kBuckets; ++b) hist[static_cast<std::size_t>(b)] += results[i].latency[b].load();
    }
    ::munmap(shared, bytes);
    state.counters["clients"] = static_cast<double>(clients);
    state.counters["ops_per_s"] =
        benchmark::Counter(static_cast<double>(operations), benchmark::Counter::kIsRate);
    state.counters["errors"] = static_cast<double>(errors);
    state.counters["p50_ms"] = percentile(hist, 0.50) / 1000;
    state.counters["p90_ms"] = percentile(hist, 0.90) / 1000;
    state.counters["p99_ms"] = percentile(hist, 0.99) / 1000;
    state.counters["server_rss_start_MB"] = static_cast<double>(rss_start) / 1024;
    state.counters["server_rss_warm_MB"] = static_cast<double>(rss_warm) / 1024;
    state.counters["server_rss_end_MB"] = static_cast<double>(rss_end) / 1024;
}

// Takes --clients=N and --seconds=T out of the arguments.
void take_own_flags(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--clients=", 10) == 0) {
            g_clients = std::max(1, std::atoi(argv[i] + 10));
        } else if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            g_seconds = std::max(1, std::atoi(argv[i] + 10));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

}  // namespace

int main(int argc, char** argv) {
    take_own_flags(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ServerProcess server;
    std::string error;
    if (!server.start(error)) {
        std::fprintf(stderr, "bench_sessions: %s\n", error.c_str());
        return 1;
    }
    g_server = &server;
    benchmark::RegisterBenchmark("BM_SessionChurn", BM_SessionChurn)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_server = nullptr;
    return 0;
}
