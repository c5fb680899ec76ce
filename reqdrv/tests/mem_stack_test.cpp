// Request 16001 over loopback: the test host's loop on a thread with the
// built driver, a client on the transport's calls reading the whole answer;
// injected failures through the driver's table of memory-stack calls; the
// host program refusing a driver it must not load.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cvn/message_capture.hpp"
#include "cvn/reqdrv_testing.hpp"
#include "cvn/session.hpp"
#include "cvn/test/support.hpp"
#include "cvnnet_framing.h"
#include "cvnnet_transport.h"
#include "cvnsys_mem.h"
#include "cvnutil_module.h"
#include "request_host.hpp"

namespace {

using cvn::reqdrv::HostOptions;
using cvn::reqdrv::HostResult;

// The host's loop on a thread; the port once it listens.
// It runs the built driver (whose table of memory-stack calls a test may
// have replaced: cvn/reqdrv_testing.hpp).
class HostThread {
public:
    explicit HostThread(const char* driver = CVNREQDRV_FILE) {
        HostOptions o;
        o.driver = driver;
        o.message_db = CVN_MDB_FILE;
        std::promise<std::uint16_t> port;
        auto got = port.get_future();
        o.on_port = [&port](std::uint16_t p) { port.set_value(p); };
        done_ = std::async(std::launch::async, [o] { return cvn::reqdrv::run_host(o); });
        if (got.wait_for(std::chrono::seconds(20)) == std::future_status::ready) port_ = got.get();
    }
    std::uint16_t port() const { return port_; }
    HostResult result() { return done_.get(); }

private:
    std::future<HostResult> done_;
    std::uint16_t port_ = 0;
};

// A client session on the transport.
class Client {
public:
    explicit Client(std::uint16_t port) {
        cvn::net::use_builtin_allocator(sb_);
        sb_.status_pair = &pair_;
        capture_.install(sb_);
        EXPECT_EQ(nxNetInit(&sb_, CVN_MDB_FILE), 0);
        EXPECT_EQ(nxNetSetName(&sb_, "127.0.0.1", "ReqDrv", &port, 0), 0);
        EXPECT_EQ(nxNetConnect(&sb_, "127.0.0.1", "ReqDrv"), 0);
    }
    ~Client() {
        (void)nxNetDisconnect(&sb_);
        (void)nxNetTerm(&sb_);
    }
    std::int32_t request(std::uint16_t code) {
        if (const std::int32_t rc = nxNetSendRequest(&sb_, code, 0, 0); rc != 0) return rc;
        return nxNetReceiveResponse(&sb_);
    }
    // The next item of type as its bytes; false at the end or on a failure.
    bool item(std::uint16_t type, std::size_t size, std::vector<std::uint8_t>& out) {
        void* data = nullptr;
        const std::int32_t rc = nxNetReceiveData(&sb_, &data, type);
        if (rc != 0 || data == nullptr) return false;
        out.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        (void)cvn::net::session_free(sb_, data);
        return true;
    }
    std::uint32_t u32(std::uint16_t type) {
        std::vector<std::uint8_t> b;
        if (!item(type, 4, b)) return 0xDEADBEEF;
        std::uint32_t v = 0;
        std::memcpy(&v, b.data(), 4);
        return v;
    }
    bool at_end() {
        void* data = nullptr;
        return nxNetReceiveData(&sb_, &data, 0) == 0 && data == nullptr;
    }
    const cvn::net::MessageCapture& capture() const { return capture_; }

private:
    CvnSessionBlock sb_{};
    CvnSdStatus pair_{};
    cvn::net::MessageCapture capture_;
};

struct Report {
    std::uint32_t record[8];
    std::uint32_t chunks;
    std::uint32_t length;
    std::uint32_t offset;
};

bool read_report(Client& c, Report& r) {
    std::vector<std::uint8_t> rec;
    if (!c.item(12, 32, rec)) return false;
    std::memcpy(r.record, rec.data(), 32);
    r.chunks = c.u32(6);
    r.length = c.u32(6);
    r.offset = c.u32(12);
    return true;
}

struct Sizes {
    std::uint32_t page, max_alloc, align;
};
Sizes system_sizes() {
    Sizes s{};
    EXPECT_EQ(CvnSdPageSizeGet(nullptr, &s.page), 0);
    EXPECT_EQ(CvnSdMaxAllocGet(nullptr, &s.max_alloc), 0);
    EXPECT_EQ(CvnSdMaxAlignGet(nullptr, &s.align), 0);
    return s;
}

// Reads a whole answer of 16001: the sizes, `reports` reports, twelve
// status items and the end.
std::vector<Report> read_answer(Client& c, std::size_t reports) {
    const Sizes s = system_sizes();
    EXPECT_EQ(c.u32(6), s.page);
    EXPECT_EQ(c.u32(6), s.max_alloc);
    EXPECT_EQ(c.u32(6), s.align);
    std::vector<Report> out;
    for (std::size_t i = 0; i < reports; ++i) {
        Report r{};
        if (!read_report(c, r)) break;
        out.push_back(r);
    }
    for (int i = 0; i < 12; ++i) EXPECT_EQ(c.u32(12), 1130001u) << "argument check " << i;
    EXPECT_TRUE(c.at_end());
    return out;
}

// Every report against the allocator's rules.
void check_reports(const std::vector<Report>& reports) {
    const Sizes s = system_sizes();
    for (std::size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(i);
        const Report& r = reports[i];
        EXPECT_EQ(r.record[0], s.page);
        EXPECT_EQ(r.record[1], s.max_alloc);
        EXPECT_TRUE(r.record[2] == s.align || r.record[2] == 1);
        EXPECT_LE(r.record[6], 1u) << "no address: the current chunk is there or not";
        EXPECT_LE(r.record[7], 1u);
        EXPECT_EQ(r.record[6] != 0, r.chunks != 0);
        if (r.chunks != 0) {
            EXPECT_LE(r.record[4], r.length) << "the top lies in the current chunk";
        } else {
            EXPECT_EQ(r.record[4], r.record[3]) << "an empty stack's top is its header size";
        }
        EXPECT_LT(r.offset, std::max<std::uint32_t>(r.length, 1)) << "the block lies in a chunk";
    }
}

// The script of request 16001 played on a model of a memory stack: every
// step's state report as the driver must send it. The driver takes a block
// inline while the current chunk has room (the top then advances by the
// size, rounded up to the stack's alignment) and pops inline back to a
// block of the current chunk; everything else is the system layer's, whose
// chunks are the stack's chunk size (a page's worth less the heap's
// overhead) or, for a larger block, the pages it needs, and whose pop keeps
// one chunk of the standard size as the spare.
class ScriptModel {
public:
    explicit ScriptModel(const Sizes& s) : sizes_(s) {}

    std::vector<Report> play() {
        const std::uint32_t P = sizes_.page;
        const std::uint32_t L = sizes_.align;
        // Round 1.
        create(L, 1, true);
        pairs();
        remove();
        // Round 2.
        create(L, 1, false);
        push(1, 100);
        pairs();
        remove();
        // Round 3.
        create(L, 1, false);
        push(P / L, L);
        pairs();
        remove();
        // Round 4.
        create(L, 1, false);
        push(10 * P / L, L);
        const Block x = push(1, P / 2);
        push(1, P / 2);
        pop(x);
        push(5 * P / L, L);
        push(5 * P / L, L);
        pop(x);
        remove();
        // Round 5.
        create(1, 1, true);
        pairs();
        remove();
        // Round 6.
        create(1, 10 * P, true);
        push(100000, 147);
        remove();
        return reports_;
    }

private:
    // A block: the chunk it lies in (by the chunk's identity) and its
    // offset there.
    struct Block {
        int chunk = -1;
        std::uint32_t offset = 0;
    };
    struct Chunk {
        int id;
        std::uint32_t size;
    };
    static constexpr std::uint64_t kOverhead = 128;  // the heap's, within whole pages
    static std::uint64_t round_up(std::uint64_t v, std::uint64_t unit) {
        return (v + unit - 1) / unit * unit;
    }

    void create(std::uint32_t alignment, std::uint32_t chunk, bool with_report) {
        struct Head {
            std::uint32_t length;
            void* previous;
        };
        alignment_ = alignment;
        header_ = static_cast<std::uint32_t>(round_up(sizeof(Head), alignment));
        chunk_size_ = static_cast<std::uint32_t>(round_up(chunk + kOverhead, sizes_.page) - kOverhead);
        top_ = header_;
        chunks_.clear();
        spare_.reset();
        if (with_report) report(0);
    }
    void remove() { chunks_.clear(); }

    Block push(std::uint32_t n, std::uint32_t size) {
        Block last;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!chunks_.empty() && chunks_.back().size >= std::uint64_t{top_} + size) {
                last = {chunks_.back().id, top_};
                top_ = aligned(top_ + size);
                continue;
            }
            // The system layer: a new chunk (the spare when its size fits).
            std::uint64_t chosen = chunk_size_;
            const std::uint64_t need = std::uint64_t{header_} + size;
            if (chosen < need) chosen = round_up(need + kOverhead, sizes_.page) - kOverhead;
            Chunk c{next_id_++, static_cast<std::uint32_t>(chosen)};
            if (spare_ && spare_->size == chosen) {
                c = *spare_;
                spare_.reset();
            }
            chunks_.push_back(c);
            last = {c.id, header_};
            top_ = aligned(header_ + size);
        }
        report(last.offset);
        return last;
    }

    void pop(const Block& x) {
        if (!chunks_.empty() && chunks_.back().id == x.chunk && x.offset >= header_ &&
            x.offset < chunks_.back().size) {
            top_ = x.offset;
        } else {
            // The system layer frees the chunks above x's, keeping the one
            // right above it as the spare when it has the standard size.
            while (!chunks_.empty() && chunks_.back().id != x.chunk) {
                const Chunk gone = chunks_.back();
                chunks_.pop_back();
                const bool below_is_target = !chunks_.empty() && chunks_.back().id == x.chunk;
                if (below_is_target && !spare_ && gone.size == chunk_size_) spare_ = gone;
            }
            top_ = x.offset;
        }
        report(x.offset);
    }

    void pairs() {
        const std::uint32_t P = sizes_.page;
        const std::uint32_t L = sizes_.align;
        const Block x = push(1, 1);
        pop(x);
        push(1, L);
        pop(x);
        push(2, P / 2);
        pop(x);
        push(P / L, L);
        pop(x);
        push(1, P);
        pop(x);
    }

    std::uint32_t aligned(std::uint64_t top) const {
        return static_cast<std::uint32_t>(alignment_ != 1 ? round_up(top, alignment_) : top);
    }

    void report(std::uint32_t offset) {
        Report r{};
        const std::uint32_t record[8] = {
            sizes_.page, sizes_.max_alloc,          alignment_,      header_, top_,
            chunk_size_, chunks_.empty() ? 0u : 1u, spare_ ? 1u : 0u};
        std::memcpy(r.record, record, sizeof record);
        r.chunks = static_cast<std::uint32_t>(chunks_.size());
        r.length = chunks_.empty() ? 0 : chunks_.back().size;
        r.offset = offset;
        reports_.push_back(r);
    }

    Sizes sizes_;
    std::uint32_t alignment_ = 1;
    std::uint32_t header_ = 0;
    std::uint32_t chunk_size_ = 0;
    std::uint32_t top_ = 0;
    std::vector<Chunk> chunks_;
    std::optional<Chunk> spare_;
    int next_id_ = 0;
    std::vector<Report> reports_;
};

// Each report against the model's, field by field, named by its step.
void check_steps(const std::vector<Report>& got) {
    const std::vector<Report> want = ScriptModel(system_sizes()).play();
    ASSERT_EQ(got.size(), want.size());
    static const char* const kFields[] = {"page size", "maximum allocation", "alignment", "header size",
                                          "top",       "chunk size",         "a chunk",   "a spare chunk"};
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("report " + std::to_string(i));
        for (std::size_t f = 0; f < 8; ++f) EXPECT_EQ(got[i].record[f], want[i].record[f]) << kFields[f];
        EXPECT_EQ(got[i].chunks, want[i].chunks) << "chunks";
        EXPECT_EQ(got[i].length, want[i].length) << "current chunk length";
        EXPECT_EQ(got[i].offset, want[i].offset) << "block offset";
    }
}

constexpr std::size_t kReports = 53;  // 11 + 11 + 11 + 7 + 11 + 2

TEST(MemStackTest, AnswersSizesReportsChecksAndTheEnd) {
    HostThread host;
    ASSERT_NE(host.port(), 0);
    {
        Client c(host.port());
        ASSERT_EQ(c.request(CVN_REQ_MEM_STACK_TEST), 0);
        const auto reports = read_answer(c, kReports);
        ASSERT_EQ(reports.size(), kReports);
        check_reports(reports);
        check_steps(reports);
        // Round 1 opens with the create's report: no chunk, offset 0.
        EXPECT_EQ(reports[0].chunks, 0u);
        EXPECT_EQ(reports[0].offset, 0u);
        // Round 6: 100,000 blocks of 147 bytes in chunks of ten pages.
        const Sizes s = system_sizes();
        const Report& last = reports.back();
        const std::uint32_t header = last.record[3];
        const std::uint32_t chunk = last.record[5];
        EXPECT_GE(chunk, 10 * s.page) << "ten pages at least";
        const std::uint32_t per_chunk = (chunk - header) / 147;
        EXPECT_EQ(last.record[2], 1u) << "round 6 has no alignment";
        EXPECT_EQ(last.length, chunk);
        EXPECT_EQ(last.chunks, (100000 + per_chunk - 1) / per_chunk);
        const std::uint32_t in_last = 100000 - (last.chunks - 1) * per_chunk;
        EXPECT_EQ(last.record[4], header + in_last * 147);
        EXPECT_EQ(last.offset, header + (in_last - 1) * 147);

        // Another code: refused with 1013011 and its text, no data.
        EXPECT_EQ(c.request(16000), CVN_REQ_BAD_REQUEST);
        std::string text;
        for (const auto& m : c.capture().messages())
            if (m.number == CVN_REQ_BAD_REQUEST) text = m.text;
        EXPECT_EQ(text, "Request 16000 is not supported by this handler");
    }
    const HostResult r = host.result();
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.requests, 2u);
    // The handler answers the refusal's number, as the transport sent it.
    EXPECT_EQ(r.last_handler, CVN_REQ_BAD_REQUEST);
    // The statistics entry of the built driver, found by name as a server
    // finds it (the program does not link the driver).
    void* driver = ::dlopen(CVNREQDRV_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(driver, nullptr) << ::dlerror();
    const auto stats =
        reinterpret_cast<decltype(&nxReqCalcStatsDispatch)>(::dlsym(driver, "nxReqCalcStatsDispatch"));
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats(), 0);
    ::dlclose(driver);
}

// The memory-stack calls with one failure injected.
struct Injected {
    static inline std::atomic<std::uint32_t> fail_size{0};
    static inline std::atomic<int> fail_create{0};
    static inline std::atomic<int> creates{0};
    static std::int32_t push(CvnSdStatus* st, CvnSdMemStack* s, std::uint32_t size, void** out) {
        // The first system push of that size fails, the later ones do not.
        std::uint32_t want = size;
        if (s != nullptr && out != nullptr && fail_size.compare_exchange_strong(want, 0)) return 1130203;
        return CvnSdMemStackAllocAndPush(st, s, size, out);
    }
    static std::int32_t create(CvnSdStatus* st, CvnSdMemStack** out, std::uint32_t a, std::uint32_t c) {
        if (++creates == fail_create) return 1130203;
        return CvnSdMemStackCreate(st, out, a, c);
    }
    Injected() {
        cvn::reqdrv::testing::stack_calls().push = &Injected::push;
        cvn::reqdrv::testing::stack_calls().create = &Injected::create;
        creates = 0;
    }
    ~Injected() {
        cvn::reqdrv::testing::restore_stack_calls();
        fail_size = 0;
        fail_create = 0;
    }
};

TEST(MemStackTest, AFailingPushEndsItsStepWithoutAReportAndItsPopStillRuns) {
    struct Case {
        const char* name;
        std::uint32_t size;
        std::size_t reports;
    };
    const Sizes sizes = system_sizes();
    const Case kCases[] = {
        // Round 2's kept block: that step's report is missing.
        {"the kept push of round 2", 100, kReports - 1},
        // Round 1's first block: there is no block X, so the round's five
        // pops to X fail and report nothing; the pushes between them still
        // run and report.
        {"the first push of round 1", 1, kReports - 6},
        // Round 1's last push (one page, the first push of that size to
        // reach the system): its report is missing, and the pop to X that
        // follows it still runs and reports.
        {"the page push of round 1", sizes.page, kReports - 1},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        Injected inject;
        Injected::fail_size = k.size;
        HostThread host;
        ASSERT_NE(host.port(), 0);
        {
            Client c(host.port());
            ASSERT_EQ(c.request(CVN_REQ_MEM_STACK_TEST), 0);
            const auto reports = read_answer(c, k.reports);
            EXPECT_EQ(reports.size(), k.reports);
            check_reports(reports);
        }
        EXPECT_EQ(host.result().last_handler, 0);
    }
}

TEST(MemStackTest, AFailingCreateEndsTheScriptWithItsNumber) {
    Injected inject;
    Injected::fail_create = 2;  // round 2's
    HostThread host;
    ASSERT_NE(host.port(), 0);
    {
        Client c(host.port());
        ASSERT_EQ(c.request(CVN_REQ_MEM_STACK_TEST), 0);
        for (int i = 0; i < 3; ++i) (void)c.u32(6);
        for (int i = 0; i < 11; ++i) {
            Report r{};
            EXPECT_TRUE(read_report(c, r)) << i;
        }
        EXPECT_TRUE(c.at_end()) << "the stopped script still ends its answer";
    }
    EXPECT_EQ(host.result().last_handler, 1130203);
}

TEST(MemStackTest, AClientGoneMidAnswerLeavesTheHostServingNothingElse) {
    HostThread host;
    ASSERT_NE(host.port(), 0);
    {
        Client c(host.port());
        ASSERT_EQ(c.request(CVN_REQ_MEM_STACK_TEST), 0);
        (void)c.u32(6);
    }
    // The handler runs its script to the end (its stacks deleted): the
    // connection takes what it sends until the client's reset arrives, so
    // it answers 0, or the transport's number of the first send that met
    // the reset; nothing else. The host's loop ends with it.
    const HostResult r = host.result();
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.requests, 1u);
    EXPECT_TRUE(r.last_handler == 0 || (r.last_handler >= 1040000 && r.last_handler < 1050000))
        << r.last_handler;
}

// Loading the driver enters it in the process's module list; unloading it
// takes it out again.
TEST(MemStackModule, TheDriverLeavesTheModuleListWhenUnloaded) {
    const auto entries_of_driver = [] {
        std::uint32_t count = 0;
        nxGetModCnt(0, &count);
        std::vector<NxModuleInfo> entries(count + 4);
        (void)nxGetModInfoArr(0, static_cast<std::int32_t>(entries.size()), entries.data());
        std::string file = CVNREQDRV_FILE;
        file = file.substr(file.rfind('/') + 1);
        for (char& ch : file) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        int n = 0;
        for (const NxModuleInfo& e : entries) {
            const std::string path(e.path);
            if (e.version.module_number == NX_MODULE_REQDRV && path.size() >= file.size() &&
                path.compare(path.size() - file.size(), file.size(), file) == 0)
                ++n;
        }
        return n;
    };
    ASSERT_EQ(entries_of_driver(), 0);
    {
        cvn::reqdrv::LoadedDriver driver;
        std::string error;
        ASSERT_TRUE(driver.load(CVNREQDRV_FILE, error)) << error;
        EXPECT_EQ(entries_of_driver(), 1);
    }
    EXPECT_EQ(entries_of_driver(), 0);
}

TEST(MemStackHost, LoadsOnlyATrustedDriverNamedByAnAbsolutePath) {
    struct Case {
        const char* name;
        std::string driver;
    };
    cvn::test::TempDir dir;
    const std::string open_copy = dir.file("libcvnreqdrv.so");
    {
        std::FILE* in = std::fopen(CVNREQDRV_FILE, "rb");
        std::FILE* out = std::fopen(open_copy.c_str(), "wb");
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) std::fwrite(buf, 1, n, out);
        std::fclose(in);
        std::fclose(out);
        ASSERT_EQ(::chmod(open_copy.c_str(), 0775), 0);
        // Its group has other members than its owner (the system's
        // unprivileged group): the owner's own group writing is allowed.
        (void)::chown(open_copy.c_str(), static_cast<uid_t>(-1), 65534);
    }
    const Case kCases[] = {
        {"no driver named", ""},
        {"a relative path", "libcvnreqdrv.so"},
        {"a group-writable file", open_copy},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HostOptions o;
        o.driver = c.driver;
        o.message_db = CVN_MDB_FILE;
        bool listened = false;
        o.on_port = [&](std::uint16_t) { listened = true; };
        const HostResult r = cvn::reqdrv::run_host(o);
        EXPECT_FALSE(r.started);
        EXPECT_FALSE(r.error.empty());
        EXPECT_FALSE(listened);
    }
    // The host program says why it refuses.
    const int rc = cvn::test::run_program({CVNREQDRV_HOST, "--driver", "libcvnreqdrv.so"});
    EXPECT_EQ(rc, 2);
}

}  // namespace

namespace {

TEST(MemStackModule, TheLoadedDriverIsModule24WithItsBuildText) {
    // The built driver, loaded as the host loads it.
    cvn::reqdrv::LoadedDriver driver;
    std::string error;
    ASSERT_TRUE(driver.load(CVNREQDRV_FILE, error)) << error;
    std::uint32_t count = 0;
    nxGetModCnt(0, &count);
    std::vector<NxModuleInfo> entries(count + 4);
    (void)nxGetModInfoArr(0, static_cast<std::int32_t>(entries.size()), entries.data());
    bool found = false;
    for (const NxModuleInfo& e : entries) {
        if (e.version.module_number != NX_MODULE_REQDRV) continue;
        const std::string path(e.path);
        if (path.find("LIBCVNREQDRV") == std::string::npos) continue;
        found = true;
        EXPECT_EQ(std::string(e.version.text), std::string(NX_BUILD_STRING_REQDRV) + ".24");
    }
    EXPECT_TRUE(found) << "cvnreqdrv is in the process's module list while loaded";
}

}  // namespace
