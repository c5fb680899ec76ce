// Opening an outline file of 100,000 members (names, an alias on every
// fifth, a formula on every tenth) against a raw read of the same file into
// memory with a copy of it, and against that raw read with one zeroed
// item-sized block per member from the same session allocator (the floor
// one block per item sets). Its own main prints both ratios after the runs;
// the target is an open no slower than three raw reads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cvn/session.hpp"
#include "cvnoutshr.h"
#include "ratio_reporter.hpp"

namespace {

constexpr std::uint32_t kDimensions = 10;
constexpr std::uint32_t kParents = 100;  // per dimension
constexpr std::uint32_t kLeaves = 99;    // per parent: 10 + 1,000 + 99,000 members

CvnSessionBlock& session() {
    static CvnSessionBlock sb = [] {
        CvnSessionBlock s{};
        cvn::net::use_builtin_allocator(s);
        return s;
    }();
    return sb;
}

char* text(const std::string& s) {
    void* block = nullptr;
    if (cvn::net::session_alloc(session(), static_cast<std::uint32_t>(s.size() + 1), &block) != 0)
        std::abort();
    std::memcpy(block, s.c_str(), s.size() + 1);
    return static_cast<char*>(block);
}

CvnOtlItem* add(CVN_HOUTLINE outline, CvnOtlItem* parent, CvnOtlItem* prev, std::uint32_t n) {
    CvnOtlItem* item = nullptr;
    if (otlNewItem(&session(), &item) != 0) std::abort();
    std::snprintf(item->info.name, sizeof item->info.name, "Member %06u", n);
    if (n % 5 == 0) item->aliases[0].alias = text("Alias of member " + std::to_string(n));
    if (n % 10 == 0) item->formula = text("\"Member " + std::to_string(n + 1) + "\" * 1.05;");
    if (prev != nullptr) {
        (void)otlAddSiblingItem(prev, item, 1);
    } else {
        (void)otlAddChildItem(parent, item, 1);
    }
    if (otlHashAddItem(&session(), outline, item) != 0) std::abort();
    return item;
}

struct World {
    std::string path;
    std::uint32_t members = 0;
    World() {
        char folder[] = "/tmp/cvnbench.XXXXXX";
        if (mkdtemp(folder) == nullptr) std::abort();
        path = std::string(folder) + "/big.otl";
        CvnOutlineInfo info{};
        CVN_HOUTLINE outline = nullptr;
        if (nxShrOtlNewOutline(&session(), &info, &outline) != 0) std::abort();
        CvnOtlItem* dim = nullptr;
        for (std::uint32_t d = 0; d < kDimensions; ++d) {
            dim = add(outline, outline->root, dim, members++);
            CvnOtlItem* parent = nullptr;
            for (std::uint32_t p = 0; p < kParents; ++p) {
                parent = add(outline, dim, parent, members++);
                CvnOtlItem* leaf = nullptr;
                for (std::uint32_t l = 0; l < kLeaves; ++l) leaf = add(outline, parent, leaf, members++);
            }
        }
        if (nxShrOtlWriteOutline(outline, path.c_str(), 1) != 0) std::abort();
        (void)nxShrOtlCloseOutline(outline);
    }
    ~World() {
        std::remove(path.c_str());
        std::remove(path.substr(0, path.rfind('/')).c_str());
    }
};

World& world() {
    static World w;
    return w;
}

std::vector<char> read_whole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    std::vector<char> bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
    if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
    return bytes;
}

void BM_OpenOutline(benchmark::State& state) {
    const World& w = world();
    for (auto _ : state) {
        CVN_HOUTLINE outline = nullptr;
        if (nxShrOtlOpenOutline(&session(), w.path.c_str(), 0, &outline) != 0)
            state.SkipWithError("open failed");
        state.PauseTiming();
        (void)nxShrOtlCloseOutline(outline);
        state.ResumeTiming();
    }
    state.counters["members"] = w.members;
}

void BM_RawReadAndCopy(benchmark::State& state) {
    const World& w = world();
    for (auto _ : state) {
        std::vector<char> bytes = read_whole(w.path);
        std::vector<char> copy(bytes.size());
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_RawReadAndItemBlocks(benchmark::State& state) {
    const World& w = world();
    std::vector<void*> blocks(w.members);
    for (auto _ : state) {
        std::vector<char> bytes = read_whole(w.path);
        benchmark::DoNotOptimize(bytes.data());
        for (void*& b : blocks) {
            if (cvn::net::session_alloc(session(), sizeof(CvnOtlItem), &b) != 0) std::abort();
            std::memset(b, 0, sizeof(CvnOtlItem));
        }
        state.PauseTiming();
        for (void* b : blocks) (void)cvn::net::session_free(session(), b);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_OpenOutline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadAndCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadAndItemBlocks)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    cvn::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio("open / raw read and copy, 100,010 members (target at most 3)", "BM_OpenOutline",
                         "BM_RawReadAndCopy");
    reporter.print_ratio("open / raw read and one item block per member", "BM_OpenOutline",
                         "BM_RawReadAndItemBlocks");
    benchmark::Shutdown();
    return 0;
}
