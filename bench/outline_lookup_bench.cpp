// Outline name lookup and sorting against the standard library, in one run:
// nxShrOtlFindMember of every name of 10,000- and 100,000-member outlines
// (case-insensitive, probes shuffled) next to an unordered_map of the same
// names folded to upper case, each probe folded the same way; match table
// building over 100,000 members and the sibling sort of 16,383 children
// next to std::sort of the same names from the same starting order with
// the same ordering. After the runs the program prints the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "cvn/session.hpp"
#include "cvnoutshr.h"
#include "ratio_reporter.hpp"

namespace {

// Names of 5 to 12 letters and digits, mixed case, all distinct without case.
std::vector<std::string> make_names(std::size_t n, std::uint32_t seed) {
    // The array also holds the terminating zero, which the sizeof minus one below keeps out of the
    // draw: 62 characters, indexes 0 to 61.
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937 rng(seed);
    std::vector<std::string> out;
    std::unordered_map<std::string, int> seen;
    while (out.size() < n) {
        std::string s(5 + rng() % 8, ' ');
        for (char& c : s) c = kChars[rng() % (sizeof kChars - 1)];
        std::string upper = s;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // A name that differs from an earlier one in case alone, as "abC12" after "ABc12", fails
        // to insert and is drawn again, so the result has exactly n names.
        if (seen.emplace(upper, 0).second) out.push_back(s);
    }
    return out;
}

// Three-way comparison in the order of lower-case ASCII: "Zed" against "apple" compares 0x7A with
// 0x61 and gives 1, though plain byte order puts 'Z' first. When one name is a prefix of the other
// the shorter comes first, so "ab" against "abc" gives -1.
int nocase(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x += 0x20;
        if (y >= 'A' && y <= 'Z') y += 0x20;
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// One dimension "Dim" over parents of up to 1,000 members each, every name
// in the hash.
struct World {
    // The library is given the address of this block, so a World has to stay where it was built.
    // The destructor body closes the outline while the block is still alive.
    CvnSessionBlock session{};
    CVN_HOUTLINE outline = nullptr;
    CvnOtlItem* dimension = nullptr;
    std::vector<std::string> names;
    // Holds only the generated names' members, so items[i] belongs to names[i]; the dimension and
    // the group parents are left out.
    std::vector<CvnOtlItem*> items;
    // World(100000) makes 100 parents, Group0 to Group99, while a fan of n or more makes none and
    // puts every name directly under the dimension. fan must not be zero, as the index is divided
    // by it.
    explicit World(std::size_t n, std::size_t fan = 1000) {
        cvn::net::use_builtin_allocator(session);
        CvnOutlineInfo info{};
        (void)nxShrOtlNewOutline(&session, &info, &outline);
        dimension = add(outline->root, "Dim");
        names = make_names(n, static_cast<std::uint32_t>(n));
        CvnOtlItem* parent = dimension;
        for (std::size_t i = 0; i < n; ++i) {
            if (fan < n && i % fan == 0) parent = add(dimension, ("Group" + std::to_string(i / fan)).c_str());
            items.push_back(add(parent, names[i].c_str()));
        }
    }
    ~World() { (void)nxShrOtlCloseOutline(outline); }
    CvnOtlItem* add(CvnOtlItem* parent, const char* name) {
        CvnOtlItem* item = nullptr;
        (void)otlNewItem(&session, &item);
        // The name has to be in the item before otlHashAddItem gets it. snprintf cuts a name too
        // long for the field and still terminates it.
        std::snprintf(item->info.name, sizeof item->info.name, "%s", name);
        (void)otlAddChildItem(parent, item, 1);
        (void)otlHashAddItem(&session, outline, item);
        return item;
    }
};

// Worlds are built on first use and kept until the program ends, because the library may call a
// benchmark function several times while it settles the iteration count. Benchmarks with the same
// sizes share one outline, so links changed by one are seen by the next.
World& world(std::size_t n, std::size_t fan = 1000) {
    static std::map<std::pair<std::size_t, std::size_t>, std::unique_ptr<World>> worlds;
    auto& w = worlds[{n, fan}];
    if (!w) w = std::make_unique<World>(n, fan);
    return *w;
}

// The fixed seed gives both lookup benchmarks the same probe order, which differs from the order
// the items were created in.
std::vector<std::string> shuffled(std::vector<std::string> v) {
    std::shuffle(v.begin(), v.end(), std::mt19937(42));
    return v;
}

void BM_FindMember(benchmark::State& state) {
    World& w = world(static_cast<std::size_t>(state.range(0)));
    const std::vector<std::string> probes = shuffled(w.names);
    for (auto _ : state) {
        for (const std::string& p : probes) {
            CVN_HMEMBER m = nullptr;
            (void)nxShrOtlFindMember(w.outline, p.c_str(), &m);
            benchmark::DoNotOptimize(m);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * probes.size()));
}

void BM_UnorderedMapFind(benchmark::State& state) {
    World& w = world(static_cast<std::size_t>(state.range(0)));
    auto fold = [](const std::string& s, std::string& out) {
        out.assign(s);
        for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    };
    std::unordered_map<std::string, void*> map;
    std::string key;
    for (std::size_t i = 0; i < w.names.size(); ++i) {
        fold(w.names[i], key);
        map.emplace(key, w.items[i]);
    }
    const std::vector<std::string> probes = shuffled(w.names);
    for (auto _ : state) {
        for (const std::string& p : probes) {
            fold(p, key);
            auto it = map.find(key);
            benchmark::DoNotOptimize(it);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * probes.size()));
}

// The names in the order the match table collects them (pre-order).
std::vector<std::string> preorder_names(const World& w) {
    std::vector<std::string> out;
    out.push_back("Dim");
    // Two nested loops are enough, as a World is at most three levels deep. For 100,000 members in
    // groups of 1,000 the result has 1 + 100 + 100,000 names.
    for (const CvnOtlItem* g = w.dimension->child.item; g != nullptr; g = g->next.item) {
        out.push_back(g->info.name);
        for (const CvnOtlItem* c = g->child.item; c != nullptr; c = c->next.item) out.push_back(c->info.name);
    }
    return out;
}

void BM_SetMatchDim(benchmark::State& state) {
    World& w = world(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(nxShrOtlSetMatchDim(w.outline, "Dim"));
    (void)nxShrOtlCleanMatch(w.outline);
}

void BM_StdSortMatchNames(benchmark::State& state) {
    const std::vector<std::string> start = preorder_names(world(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        // The copy is part of the timing here, since building the match table includes collecting
        // the names.
        std::vector<std::string> v = start;
        std::sort(v.begin(), v.end(),
                  [](const std::string& a, const std::string& b) { return nocase(a, b) < 0; });
        benchmark::DoNotOptimize(v.data());
    }
}

// Children relinked in one shuffled order before each timed sort.
void relink(CvnOtlItem* parent, const std::vector<CvnOtlItem*>& order) {
    // order must hold at least one item, since front and back of an empty vector are undefined.
    // For the order c, a, b the item a gets prev c and next b, and the outer links of the two ends
    // are null.
    parent->child.item = order.front();
    parent->last_child = order.back();
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i]->prev.item = i > 0 ? order[i - 1] : nullptr;
        order[i]->next.item = i + 1 < order.size() ? order[i + 1] : nullptr;
    }
}

void BM_SortChildren(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    World& w = world(n, n);  // all children of the dimension
    std::vector<CvnOtlItem*> order = w.items;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (auto _ : state) {
        state.PauseTiming();
        // Sorting changes the links, so without this each iteration after the first would sort
        // children already in order.
        relink(w.dimension, order);
        state.ResumeTiming();
        benchmark::DoNotOptimize(nxShrOtlSortChildren(w.outline, w.dimension, 0, nullptr, nullptr));
    }
}

void BM_StdSortChildNames(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    World& w = world(n, n);
    std::vector<CvnOtlItem*> order = w.items;
    // The same seed over the same items gives the starting order of BM_SortChildren. It is taken
    // from items and not from the sibling links, which an earlier sort of this shared world may
    // have changed.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::vector<std::string> start;
    for (const CvnOtlItem* i : order) start.push_back(i->info.name);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> v = start;
        state.ResumeTiming();
        std::sort(v.begin(), v.end(),
                  [](const std::string& a, const std::string& b) { return nocase(a, b) < 0; });
        benchmark::DoNotOptimize(v.data());
    }
}

// The library names a run after its function and argument, as BM_FindMember/10000, and main looks
// the times up by these strings. Both runs of a ratio need the same unit, because the stored times
// are already converted to it.
BENCHMARK(BM_FindMember)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapFind)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetMatchDim)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortMatchNames)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortChildren)->Arg(16383)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortChildNames)->Arg(16383)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    cvn::bench::RatioReporter reporter(cvn::bench::RatioReporter::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Printed after the runs, which fill the reporter. A value below 1 means the outline code took
    // less time: 3 ms against 6 ms prints 0.50. A pair with a run missing, for instance filtered
    // out on the command line, prints nothing.
    reporter.print_ratio("find member / unordered_map, 10,000 members", "BM_FindMember/10000",
                         "BM_UnorderedMapFind/10000");
    reporter.print_ratio("find member / unordered_map, 100,000 members", "BM_FindMember/100000",
                         "BM_UnorderedMapFind/100000");
    reporter.print_ratio("match table / std::sort, 100,000 members", "BM_SetMatchDim/100000",
                         "BM_StdSortMatchNames/100000");
    reporter.print_ratio("sibling sort / std::sort, 16,383 children", "BM_SortChildren/16383",
                         "BM_StdSortChildNames/16383");
    benchmark::Shutdown();
    return 0;
}
