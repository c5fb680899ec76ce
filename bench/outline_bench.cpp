// Outline tree building: adding members at the front of a dimension (each
// becomes the first child, ahead of all the siblings added before) and
// closing the outline; and appending each member after the dimension's
// last child as asked of the last-child call. The time per member must not
// grow with the number of siblings already there: linking walks only the
// new item's subtree, and the last child is the parent's tail link.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "cvn/session.hpp"
#include "cvnoutshr.h"

namespace {

// Builds an outline of one dimension with count members linked by
// link(outline, dimension, item), and closes it, once per iteration.
template <class Link>
void build_members(benchmark::State& state, Link link) {
    const auto count = static_cast<std::uint32_t>(state.range(0));
    CvnSessionBlock session{};
    cvn::net::use_builtin_allocator(session);
    for (auto _ : state) {
        CvnOutlineInfo info{};
        CVN_HOUTLINE outline = nullptr;
        if (nxShrOtlNewOutline(&session, &info, &outline) != 0) state.SkipWithError("no outline");
        CvnOtlItem* dimension = nullptr;
        (void)otlNewItem(&session, &dimension);
        (void)otlAddChildItem(outline->root, dimension, 1);
        for (std::uint32_t i = 0; i < count; ++i) {
            CvnOtlItem* item = nullptr;
            if (otlNewItem(&session, &item) != 0) {
                state.SkipWithError("no item");
                break;
            }
            std::snprintf(item->info.name, sizeof item->info.name, "M%u", i);
            link(outline, dimension, item);
        }
        (void)nxShrOtlCloseOutline(outline);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}

void BM_AddFirstChildren(benchmark::State& state) {
    build_members(state, [](CVN_HOUTLINE, CvnOtlItem* dimension, CvnOtlItem* item) {
        (void)otlAddChildItem(dimension, item, 1);
    });
}
BENCHMARK(BM_AddFirstChildren)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_AppendAfterLastChild(benchmark::State& state) {
    build_members(state, [](CVN_HOUTLINE outline, CvnOtlItem* dimension, CvnOtlItem* item) {
        CVN_HMEMBER last = nullptr;
        (void)nxShrOtlGetLastChild(outline, dimension, &last);
        if (last != nullptr) {
            (void)otlAddSiblingItem(last, item, 1);
        } else {
            (void)otlAddChildItem(dimension, item, 1);
        }
    });
}
BENCHMARK(BM_AppendAfterLastChild)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
