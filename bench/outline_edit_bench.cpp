// Outline edits whose cost must follow the members they touch, not the
// outline: the dimension build's "remove unspecified" pass
// (nxShrOtlDeleteMarked of every second leaf of a dimension of groups, and
// of a flat dimension whose one group comes after its leaves) and a
// dimension moved among the dimensions (nxShrOtlMoveMember of a dimension
// holding half of the outline), each at 8,000, 32,000 and 128,000 members.
// Also a member holding half of the outline moved into the other dimension
// (whose shared-member check walks the subtree, not the outline); every
// second leaf of the flat dimension deleted one nxShrOtlDeleteMember call at
// a time; a member whose leaves have shared members under one flat parent
// deleted with them, by one call and by the delete pass; and a member
// shared under many sibling parents renamed with its shared members.
// After the runs the program prints each run's time per member and, per
// edit, the ratio of the time per member at the largest size to that at the
// smallest (1.00 is linear), on the process's CPU time: the edits are single-
// threaded and do no waiting, and a machine busy with other work then does
// not move the figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cvn/session.hpp"
#include "cvnoutshr.h"
#include "ratio_reporter.hpp"

namespace {

constexpr std::int64_t kSizes[] = {8000, 32000, 128000};
constexpr std::size_t kFan = 1000;
constexpr std::uint16_t kShared = 3;

struct Outline {
    CvnSessionBlock session{};
    CVN_HOUTLINE outline = nullptr;
    Outline() {
        cvn::net::use_builtin_allocator(session);
        CvnOutlineInfo info{};
        (void)nxShrOtlNewOutline(&session, &info, &outline);
    }
    ~Outline() { (void)nxShrOtlCloseOutline(outline); }
    Outline(const Outline&) = delete;
    Outline& operator=(const Outline&) = delete;

    // A member linked as the last child of parent (after prev when given)
    // and entered in the name hash.
    CvnOtlItem* add(CvnOtlItem* parent, CvnOtlItem* prev, const std::string& name,
                    std::uint16_t storage = 0) {
        CvnOtlItem* item = nullptr;
        (void)otlNewItem(&session, &item);
        std::snprintf(item->info.name, sizeof item->info.name, "%s", name.c_str());
        item->info.storage = storage;
        if (prev != nullptr) {
            (void)otlAddSiblingItem(prev, item, 1);
        } else {
            (void)otlAddChildItem(parent, item, 1);
        }
        (void)otlHashAddItem(&session, outline, item);
        return item;
    }
    // A dimension of `members` members: groups of up to 1,000 leaves,
    // below one member "<name>All" when `one_top`. Answers the leaves.
    std::vector<CvnOtlItem*> dimension(CvnOtlItem* prev, const std::string& name, std::size_t members,
                                       bool one_top = false) {
        CvnOtlItem* dim = add(outline->root, prev, name);
        if (one_top) {
            dim = add(dim, nullptr, name + "All");
            --members;
        }
        std::vector<CvnOtlItem*> leaves;
        CvnOtlItem* group = nullptr;
        CvnOtlItem* last = nullptr;
        for (std::size_t i = 1; i < members; ++i) {
            if (group == nullptr || (i - 1) % (kFan + 1) == 0) {
                group = add(dim, group, name + "G" + std::to_string(i));
                last = nullptr;
                continue;
            }
            last = add(group, last, name + "M" + std::to_string(i));
            leaves.push_back(last);
        }
        return leaves;
    }
};

// One delete pass per iteration over an outline that make(o, n) builds
// (untimed), marking every second of the leaves it answers, on the
// dimension named `dimension`.
template <class Make>
void delete_marked(benchmark::State& state, const char* dimension, Make&& make) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::size_t deleted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto o = std::make_unique<Outline>();
        const std::vector<CvnOtlItem*> leaves = make(*o, n);
        deleted = 0;
        for (std::size_t i = 0; i < leaves.size(); i += 2, ++deleted) leaves[i]->mark = 1;
        state.ResumeTiming();
        if (nxShrOtlDeleteMarked(o->outline, dimension) != 0) state.SkipWithError("delete marked failed");
        state.PauseTiming();
        o.reset();
        state.ResumeTiming();
    }
    state.counters["deleted"] = static_cast<double>(deleted);
}

// The remove-unspecified pass: dimension "Dim" of n members less a few
// shared members in dimension "Alt", every second leaf of Dim marked; one
// leaf in 500 has a shared member in Alt, so that the namesakes go too.
void BM_DeleteMarked(benchmark::State& state) {
    delete_marked(state, "Dim", [](Outline& o, std::size_t n) {
        const std::size_t shared = n / 500;
        std::vector<CvnOtlItem*> leaves = o.dimension(nullptr, "Dim", n - shared - 1);
        CvnOtlItem* alt = o.add(o.outline->root, o.outline->root->child.item, "Alt");
        CvnOtlItem* last = nullptr;
        for (std::size_t i = 0; i < shared && i * 500 < leaves.size(); ++i)
            last = o.add(alt, last, leaves[i * 500]->info.name, kShared);
        return leaves;
    });
}
BENCHMARK(BM_DeleteMarked)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);

// The same pass over a flat dimension: "Flat" holds n leaves and, after
// them, one member with a child (the one child of Flat that holds its
// level), every second leaf marked: the shape of a large dimension of
// customers beside a few groups.
void BM_DeleteMarkedFlat(benchmark::State& state) {
    delete_marked(state, "Flat", [](Outline& o, std::size_t n) {
        CvnOtlItem* flat = o.add(o.outline->root, nullptr, "Flat");
        CvnOtlItem* last = nullptr;
        std::vector<CvnOtlItem*> leaves;
        leaves.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            last = o.add(flat, last, "Customer" + std::to_string(i));
            leaves.push_back(last);
        }
        CvnOtlItem* group = o.add(flat, last, "Group");
        (void)o.add(group, nullptr, "GroupMember");
        return leaves;
    });
}
BENCHMARK(BM_DeleteMarkedFlat)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);

// A flat dimension of n leaves whose one group comes after them (the shape
// above), every second leaf deleted with its own nxShrOtlDeleteMember call,
// as a program that loops over the delete call does it.
void BM_DeleteOneByOneFlat(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto o = std::make_unique<Outline>();
        CvnOtlItem* flat = o->add(o->outline->root, nullptr, "Flat");
        CvnOtlItem* last = nullptr;
        std::vector<CvnOtlItem*> doomed;
        doomed.reserve(n / 2);
        for (std::size_t i = 0; i < n; ++i) {
            last = o->add(flat, last, "Customer" + std::to_string(i));
            if (i % 2 == 0) doomed.push_back(last);
        }
        CvnOtlItem* group = o->add(flat, last, "Group");
        (void)o->add(group, nullptr, "GroupMember");
        state.ResumeTiming();
        for (CvnOtlItem* item : doomed) {
            if (nxShrOtlDeleteMember(o->outline, item, 0) != 0) {
                state.SkipWithError("delete failed");
                break;
            }
        }
        state.PauseTiming();
        o.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteOneByOneFlat)
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Arg(kSizes[2])
    ->Unit(benchmark::kMillisecond);

// An outline where member "Region" of dimension "Dim" holds n / 2 leaves
// and the flat dimension "Alt" a shared member of each, in the reverse
// order: deleting Region takes every shared member with it.
std::unique_ptr<Outline> shared_region(std::size_t n) {
    auto o = std::make_unique<Outline>();
    CvnOtlItem* dim = o->add(o->outline->root, nullptr, "Dim");
    CvnOtlItem* region = o->add(dim, nullptr, "Region");
    (void)o->add(dim, region, "Other");
    CvnOtlItem* alt = o->add(o->outline->root, dim, "Alt");
    CvnOtlItem* last = nullptr;
    for (std::size_t i = 0; i < n / 2; ++i) last = o->add(region, last, "Customer" + std::to_string(i));
    last = nullptr;
    for (std::size_t i = n / 2; i-- > 0;) last = o->add(alt, last, "Customer" + std::to_string(i), kShared);
    return o;
}

// Region deleted with one nxShrOtlDeleteMember call.
void BM_DeleteSharedRegion(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Outline> o = shared_region(n);
        CvnOtlItem* region = o->outline->root->child.item->child.item;
        state.ResumeTiming();
        if (nxShrOtlDeleteMember(o->outline, region, 0) != 0) state.SkipWithError("delete failed");
        state.PauseTiming();
        o.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteSharedRegion)
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Arg(kSizes[2])
    ->Unit(benchmark::kMillisecond);

// The same region removed by the dimension build's pass: Dim marked, the
// mark of Dim and of Other cleared.
void BM_DeleteMarkedSharedRegion(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Outline> o = shared_region(n);
        (void)nxShrOtlMarkDim(o->outline, "Dim");
        (void)nxShrOtlMarkMbr(o->outline, "Dim", 0);
        (void)nxShrOtlMarkMbr(o->outline, "Other", 0);
        state.ResumeTiming();
        if (nxShrOtlDeleteMarked(o->outline, "Dim") != 0) state.SkipWithError("delete marked failed");
        state.PauseTiming();
        o.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteMarkedSharedRegion)
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Arg(kSizes[2])
    ->Unit(benchmark::kMillisecond);

// Member "Item" of dimension "Dim" with a shared member under each of
// n / 2 sibling parents of dimension "Alt", renamed to "Renamed" and back,
// one rename per iteration: each takes every shared member with it.
void BM_RenameSharedUnderSiblings(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Outline o;
    CvnOtlItem* dim = o.add(o.outline->root, nullptr, "Dim");
    CvnOtlItem* item = o.add(dim, nullptr, "Item");
    CvnOtlItem* alt = o.add(o.outline->root, dim, "Alt");
    CvnOtlItem* parent = nullptr;
    for (std::size_t i = 0; i < n / 2; ++i) {
        parent = o.add(alt, parent, "Parent" + std::to_string(i));
        (void)o.add(parent, nullptr, "Item", kShared);
    }
    bool renamed = false;
    for (auto _ : state) {
        if (nxShrOtlRenameMember(o.outline, item, renamed ? "Item" : "Renamed") != 0)
            state.SkipWithError("rename failed");
        renamed = !renamed;
    }
}
BENCHMARK(BM_RenameSharedUnderSiblings)
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Arg(kSizes[2])
    ->Unit(benchmark::kMillisecond);

// A dimension of half the outline's members moved after the other
// dimension and back, one move per iteration.
void BM_ReorderDimension(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Outline o;
    (void)o.dimension(nullptr, "Big", n / 2);
    CvnOtlItem* big = o.outline->root->child.item;
    (void)o.dimension(big, "Small", n - n / 2);
    CvnOtlItem* small = big->next.item;
    bool after = false;
    for (auto _ : state) {
        const std::int32_t rc = after ? nxShrOtlMoveMember(o.outline, big, nullptr, nullptr)
                                      : nxShrOtlMoveMember(o.outline, big, nullptr, small);
        if (rc != 0) state.SkipWithError("move failed");
        after = !after;
    }
}
BENCHMARK(BM_ReorderDimension)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Unit(benchmark::kMillisecond);

// A member holding half of the outline's members moved into the other
// dimension and back, one move per iteration: the shared-member check of a
// change of dimension over its whole subtree.
void BM_MoveToOtherDimension(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Outline o;
    (void)o.dimension(nullptr, "Big", n / 2 + 1, true);
    CvnOtlItem* big = o.outline->root->child.item;
    CvnOtlItem* all = big->child.item;
    (void)o.dimension(big, "Small", n - n / 2 - 1);
    CvnOtlItem* small = big->next.item;
    bool moved = false;
    for (auto _ : state) {
        if (nxShrOtlMoveMember(o.outline, all, moved ? big : small, nullptr) != 0)
            state.SkipWithError("move failed");
        moved = !moved;
    }
}
BENCHMARK(BM_MoveToOtherDimension)
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Arg(kSizes[2])
    ->Unit(benchmark::kMillisecond);

// Prints the time per member of each size (nanoseconds) and the ratio of
// the largest size's to the smallest's.
void print_per_member(const cvn::bench::RatioReporter& r, const char* what, const std::string& run,
                      double share) {
    double first = -1;
    double last = -1;
    for (const std::int64_t size : kSizes) {
        const double t = r.time_of(run + "/" + std::to_string(size));
        if (t < 0) continue;
        // Reported in milliseconds; per member in nanoseconds.
        const double per_member = t * 1e6 / (static_cast<double>(size) * share);
        std::printf("%s, ns per member, %lld members: %.4f\n", what, static_cast<long long>(size),
                    per_member);
        if (first < 0) first = per_member;
        last = per_member;
    }
    if (first > 0 && last > 0)
        std::printf("%s per member, largest / smallest outline: %.2f\n", what, last / first);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    cvn::bench::RatioReporter reporter(cvn::bench::RatioReporter::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Every second leaf of Dim is deleted: about half of the members.
    print_per_member(reporter, "remove unspecified (delete marked)", "BM_DeleteMarked", 0.5);
    // Every second leaf of Flat: half of its leaves.
    print_per_member(reporter, "remove unspecified, flat dimension", "BM_DeleteMarkedFlat", 0.5);
    // Every second leaf of Flat, one call each.
    print_per_member(reporter, "delete one call at a time, flat dimension", "BM_DeleteOneByOneFlat", 0.5);
    // Half of the members are the region's leaves, the other half their
    // shared members: all go.
    print_per_member(reporter, "delete of a region with shared members", "BM_DeleteSharedRegion", 1.0);
    print_per_member(reporter, "remove unspecified, region with shared members",
                     "BM_DeleteMarkedSharedRegion", 1.0);
    // A reorder touches no member below the dimension: its time per member
    // falls as the outline grows.
    print_per_member(reporter, "dimension reorder", "BM_ReorderDimension", 1.0);
    // Half of the members move.
    print_per_member(reporter, "move into another dimension", "BM_MoveToOtherDimension", 0.5);
    // Half of the members are shared members of the renamed one: all are
    // renamed with it.
    print_per_member(reporter, "rename of a member shared under sibling parents",
                     "BM_RenameSharedUnderSiblings", 0.5);
    benchmark::Shutdown();
    return 0;
}
