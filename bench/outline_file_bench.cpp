// Opening outline files of 10,000, 100,000 and 1,000,000 members (names, an
// alias on every fifth, a formula on every tenth; 10 dimensions of 100
// parents each) against a raw read of the same file into memory with a copy
// of it, and against that raw read with one zeroed item-sized block per
// member from the same session allocator (the floor that the items of the
// outline set). Its own main prints after the runs, per size, the ratio of
// the open to each of them, how the cost per member grows from the smallest
// to the largest file, and, from one open in a fresh process per size (cold
// memory, every page faulted in for the first time), its time per member
// and its peak memory against the file's size. The open and its floor run
// once more with the C heap in a state the runs set, both on fresh pages and
// both on reused ones, and their ratio is printed for each state: as the
// program's history leaves the heap, the floor may get pages already
// faulted in while the open gets new ones, and the plain ratio then moves
// from one run of the program to the next with the open unchanged.
//
// --benchmark_filter selects the runs as usual; the fresh-process opens run
// for the sizes whose BM_OpenOutline ran.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arena.hpp"
#include "cvn/session.hpp"
#include "cvnoutshr.h"
#include "ratio_reporter.hpp"

namespace {

constexpr std::uint32_t kDimensions = 10;
constexpr std::uint32_t kParents = 100;  // per dimension
constexpr std::int64_t kSizes[] = {10'000, 100'000, 1'000'000};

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
    std::snprintf(item->info.name, sizeof item->info.name, "Member %07u", n);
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

std::string& folder() {
    static std::string f = [] {
        char name[] = "/tmp/cvnbench.XXXXXX";
        if (mkdtemp(name) == nullptr) std::abort();
        return std::string(name);
    }();
    return f;
}

// An outline file of about `size` members: 10 dimensions, 100 parents in
// each, size / 1,000 - 1 leaves under each parent.
struct World {
    std::string path;
    std::uint32_t members = 0;
    std::size_t bytes = 0;
    explicit World(std::int64_t size) {
        path = folder() + "/big" + std::to_string(size) + ".otl";
        const auto leaves = static_cast<std::uint32_t>(size / (kDimensions * kParents) - 1);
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
                for (std::uint32_t l = 0; l < leaves; ++l) leaf = add(outline, parent, leaf, members++);
            }
        }
        if (nxShrOtlWriteOutline(outline, path.c_str(), 1) != 0) std::abort();
        (void)nxShrOtlCloseOutline(outline);
        const int fd = ::open(path.c_str(), O_RDONLY);
        bytes = static_cast<std::size_t>(::lseek(fd, 0, SEEK_END));
        ::close(fd);
    }
    ~World() { std::remove(path.c_str()); }
};

std::map<std::int64_t, std::unique_ptr<World>>& worlds() {
    static std::map<std::int64_t, std::unique_ptr<World>> w;
    return w;
}

World& world(std::int64_t size) {
    auto& w = worlds()[size];
    if (!w) w = std::make_unique<World>(size);
    return *w;
}

std::vector<char> read_whole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    std::vector<char> bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
    if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
    return bytes;
}

// One open and close of w's file; the close outside the timing.
void open_and_close(benchmark::State* state, const World& w) {
    CVN_HOUTLINE outline = nullptr;
    if (nxShrOtlOpenOutline(&session(), w.path.c_str(), 0, &outline) != 0 && state != nullptr)
        state->SkipWithError("open failed");
    if (state != nullptr) state->PauseTiming();
    (void)nxShrOtlCloseOutline(outline);
}

void BM_OpenOutline(benchmark::State& state) {
    const World& w = world(state.range(0));
    for (auto _ : state) {
        open_and_close(&state, w);
        state.ResumeTiming();
    }
    state.counters["members"] = w.members;
    state.counters["file MB"] = static_cast<double>(w.bytes) / 1e6;
}

void BM_RawReadAndCopy(benchmark::State& state) {
    const World& w = world(state.range(0));
    for (auto _ : state) {
        std::vector<char> bytes = read_whole(w.path);
        std::vector<char> copy(bytes.size());
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_RawReadAndItemBlocks(benchmark::State& state) {
    const World& w = world(state.range(0));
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

// The floor of the item layout: the raw read, then for every member an item
// from the outline's own item blocks (zeroed as it is carved), its name
// copied in from the file's bytes and its parent, sibling and last-child
// links set, as the open does for each member; no hash, no texts, no
// checks. Then its release, outside the timing.
void floor_and_release(benchmark::State* state, const World& w) {
    std::vector<char> bytes = read_whole(w.path);
    CvnOtlData* outline = nullptr;
    if (otlCreateOutlineData(&session(), &outline) != 0) std::abort();
    CvnOtlItem* parent = nullptr;
    CvnOtlItem* prev = nullptr;
    std::size_t at = 0;
    for (std::uint32_t m = 0; m < w.members; ++m) {
        CvnOtlItem* item = nullptr;
        if (!cvn::outline::arena_new_item(*outline, &item).ok()) std::abort();
        constexpr std::size_t kName = 14;  // "Member nnnnnnn"
        if (at + kName > bytes.size()) at = 0;
        std::memcpy(item->info.name, bytes.data() + at, kName);
        at += 54;  // the file's bytes a member
        if (parent == nullptr || m % 1000 == 0) {
            parent = item;
            prev = nullptr;
            continue;
        }
        item->parent.item = parent;
        item->prev.item = prev;
        if (prev != nullptr) {
            prev->next.item = item;
        } else {
            parent->child.item = item;
        }
        parent->last_child = item;
        prev = item;
    }
    benchmark::DoNotOptimize(prev);
    if (state != nullptr) state->PauseTiming();
    (void)cvn::outline::arena_free(session(), *outline);
    (void)otlFreeOutlineData(&session(), outline);
    bytes = std::vector<char>();
}

void BM_RawReadAndArenaItems(benchmark::State& state) {
    const World& w = world(state.range(0));
    for (auto _ : state) {
        floor_and_release(&state, w);
        state.ResumeTiming();
    }
}

// The memory an iteration's blocks come from. The C heap hands a block
// either pages already used and kept (from a block freed before) or new
// ones, each faulted in and cleared by the system on its first touch, and
// which of the two it does follows its own thresholds and the program's
// history: a floor that gets kept pages while the open it divides gets new
// ones makes their ratio say nothing about the open. These runs set the
// state themselves, for the open and its floor alike:
//   fresh: every block the iteration frees goes back to the system (a
//     large block is mapped and unmapped, the rest trimmed), so that each
//     iteration faults in all its pages, as the first open of a process does;
//   reused: nothing goes back (no block mapped on its own, no trim) and one
//     untimed iteration runs first, so that every iteration reuses pages
//     already faulted in, as an open after a close of the same size does.
enum class Pages { Fresh, Reused };

void set_pages(Pages pages) {
    if (pages == Pages::Fresh) {
        (void)mallopt(M_MMAP_MAX, 65536);
        (void)mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        (void)mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    } else {
        (void)mallopt(M_MMAP_MAX, 0);
        (void)mallopt(M_TRIM_THRESHOLD, INT_MAX);
    }
}

// The open or the floor with the C heap in the given state.
void in_pages(benchmark::State& state, Pages pages, void (*work)(benchmark::State*, const World&)) {
    const World& w = world(state.range(0));
    set_pages(pages);
    if (pages == Pages::Reused) work(nullptr, w);
    for (auto _ : state) {
        work(&state, w);
        if (pages == Pages::Fresh) (void)malloc_trim(0);
        state.ResumeTiming();
    }
}

// The runs of one size follow each other, the open first: an open and the
// floors it is divided by then meet the allocator as the same run of the
// program left it. (Run by kind, the floors of a size would run after the
// largest opens, whose freed blocks leave the allocator's thresholds where
// a block of the smaller sizes is no longer a fresh mapping, while that
// size's open ran before them.)
void register_runs() {
    const std::pair<const char*, void (*)(benchmark::State&)> runs[] = {
        {"BM_OpenOutline", BM_OpenOutline},
        {"BM_RawReadAndCopy", BM_RawReadAndCopy},
        {"BM_RawReadAndItemBlocks", BM_RawReadAndItemBlocks},
        {"BM_RawReadAndArenaItems", BM_RawReadAndArenaItems},
    };
    for (std::int64_t n : kSizes) {
        for (const auto& [name, run] : runs)
            benchmark::RegisterBenchmark(name, run)->Arg(n)->Unit(benchmark::kMillisecond);
    }
    // Last, as they leave the heap in a state of their own: the open and
    // its floor on fresh pages, then both on reused ones.
    for (const Pages pages : {Pages::Fresh, Pages::Reused}) {
        const std::string state = pages == Pages::Fresh ? "/fresh_pages" : "/reused_pages";
        for (std::int64_t n : kSizes) {
            benchmark::RegisterBenchmark(("BM_OpenOutline" + state).c_str(),
                                         [pages](benchmark::State& s) { in_pages(s, pages, open_and_close); })
                ->Arg(n)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(
                ("BM_RawReadAndArenaItems" + state).c_str(),
                [pages](benchmark::State& s) { in_pages(s, pages, floor_and_release); })
                ->Arg(n)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

// A kB figure of /proc/self/status ("VmHWM:", "VmRSS:") in bytes.
std::size_t status_bytes(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    std::size_t kb = 0;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, field, n) == 0) kb = std::strtoull(line + n, nullptr, 10);
    }
    std::fclose(f);
    return kb * 1024;
}

// The child's side of a fresh-process open: one open of path, then
// "<seconds> <peak bytes above the resident size before the open>".
int open_once(const char* path) {
    const std::size_t before = status_bytes("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    CVN_HOUTLINE outline = nullptr;
    if (nxShrOtlOpenOutline(&session(), path, 0, &outline) != 0) return 1;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const std::size_t peak = status_bytes("VmHWM:");
    (void)nxShrOtlCloseOutline(outline);
    std::printf("%.6f %zu\n", took.count(), peak > before ? peak - before : 0);
    return 0;
}

struct FreshOpen {
    double seconds = 0;
    double peak = 0;
};

// One open in a new process of this program; median of three.
bool fresh_open(const World& w, FreshOpen& out) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    self[n] = '\0';
    std::vector<FreshOpen> runs;
    for (int i = 0; i < 3; ++i) {
        const std::string command = std::string("'") + self + "' --open-once '" + w.path + "'";
        FILE* p = ::popen(command.c_str(), "r");
        if (p == nullptr) return false;
        FreshOpen r;
        const int got = std::fscanf(p, "%lf %lf", &r.seconds, &r.peak);
        if (::pclose(p) != 0 || got != 2) return false;
        runs.push_back(r);
    }
    std::sort(runs.begin(), runs.end(),
              [](const FreshOpen& a, const FreshOpen& b) { return a.seconds < b.seconds; });
    out.seconds = runs[1].seconds;
    std::sort(runs.begin(), runs.end(),
              [](const FreshOpen& a, const FreshOpen& b) { return a.peak < b.peak; });
    out.peak = runs[1].peak;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--open-once") == 0) return open_once(argv[2]);
    register_runs();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    cvn::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto members = [](std::int64_t n) {
        return n >= 1'000'000 ? std::to_string(n / 1'000'000) + ",000,000"
                              : std::to_string(n / 1000) + ",000";
    };
    for (std::int64_t n : kSizes) {
        const std::string arg = "/" + std::to_string(n);
        const char* target = n >= 1'000'000 ? "4" : n >= 100'000 ? "3" : "-";
        reporter.print_ratio(
            "open / raw read and copy, " + members(n) + " members (target at most " + target + ")",
            "BM_OpenOutline" + arg, "BM_RawReadAndCopy" + arg);
        reporter.print_ratio("open / raw read and one item block per member, " + members(n) + " members",
                             "BM_OpenOutline" + arg, "BM_RawReadAndItemBlocks" + arg);
        reporter.print_ratio(
            "floor of the item layout: raw read and one " + std::to_string(sizeof(CvnOtlItem)) +
                "-byte item per member from the item blocks / raw read and copy, " + members(n) + " members",
            "BM_RawReadAndArenaItems" + arg, "BM_RawReadAndCopy" + arg);
        reporter.print_ratio("open / its floor of the item layout, " + members(n) + " members",
                             "BM_OpenOutline" + arg, "BM_RawReadAndArenaItems" + arg);
        for (const char* pages : {"fresh", "reused"}) {
            const std::string state = std::string("/") + pages + "_pages" + arg;
            reporter.print_ratio("open / its floor of the item layout, both on " + std::string(pages) +
                                     " pages, " + members(n) + " members",
                                 "BM_OpenOutline" + state, "BM_RawReadAndArenaItems" + state);
        }
    }
    // Cost per member, largest against smallest file.
    const std::string small = "BM_OpenOutline/" + std::to_string(kSizes[0]);
    const std::string large = "BM_OpenOutline/" + std::to_string(kSizes[2]);
    if (reporter.time_of(small) > 0 && reporter.time_of(large) > 0) {
        const double per_small = reporter.time_of(small) / static_cast<double>(world(kSizes[0]).members);
        const double per_large = reporter.time_of(large) / static_cast<double>(world(kSizes[2]).members);
        std::printf("open per member, 1,000,000 / 10,000 members (target at most 1.5): %.2f\n",
                    per_large / per_small);
    }
    std::vector<std::pair<std::int64_t, FreshOpen>> fresh;
    for (std::int64_t n : kSizes) {
        if (reporter.time_of("BM_OpenOutline/" + std::to_string(n)) <= 0) continue;
        FreshOpen r;
        if (!fresh_open(world(n), r)) {
            std::printf("fresh-process open of %s members failed\n", members(n).c_str());
            continue;
        }
        const World& w = world(n);
        std::printf("fresh-process open, %s members: %.3f s, %.2f us per member\n", members(n).c_str(),
                    r.seconds, r.seconds * 1e6 / w.members);
        std::printf("peak memory of a fresh-process open / file size, %s members (target at most 4): %.2f\n",
                    members(n).c_str(), r.peak / static_cast<double>(w.bytes));
        std::printf(
            "peak memory of a fresh-process open per member, %s members: %.0f bytes (items alone: %zu)\n",
            members(n).c_str(), r.peak / w.members, sizeof(CvnOtlItem));
        fresh.emplace_back(n, r);
    }
    if (fresh.size() >= 2) {
        const auto per = [](const std::pair<std::int64_t, FreshOpen>& f) {
            return f.second.seconds / static_cast<double>(world(f.first).members);
        };
        std::printf("fresh-process open per member, %s / %s members (target at most 1.5): %.2f\n",
                    members(fresh.back().first).c_str(), members(fresh.front().first).c_str(),
                    per(fresh.back()) / per(fresh.front()));
    }
    worlds().clear();
    ::rmdir(folder().c_str());
    benchmark::Shutdown();
    return 0;
}
