// vicApplyStyles for member cells with a dimension base and a kind style,
// against copying the same cell style record and face name with CSLAlloc
// in the same run; the ratio of the two times is printed at the end.
#include <benchmark/benchmark.h>

#include <cstring>

#include "cvnclues.h"
#include "ratio_reporter.hpp"

namespace {

CslCellStyle make_style(char* face, std::int32_t height) {
    CslCellStyle s{};
    s.font_name = face;
    std::memcpy(reinterpret_cast<char*>(&s) + offsetof(CslCellStyle, reserved4), &height, sizeof height);
    s.border = 1;
    return s;
}

// A set with a parent style and one enabled dimension style, made by the
// store's own copy from records on the stack.
struct Styles {
    Styles() {
        char kind_face[] = "Arial";
        char dim_face[] = "Courier New";
        CslCellStyle kind = make_style(kind_face, -16);
        CslCellStyle dim = make_style(dim_face, -13);
        VicStyleEntry kinds[11]{};
        for (VicStyleEntry& e : kinds) e.style = &kind;
        char name[] = "Market";
        VicStyleEntry market{name, 1, &dim};
        VicStyleEntry* dims[] = {&market};
        VicStyleSet src{};
        src.mask = VIC_PARENT;
        VicStyleEntry** slots[] = {&src.parent,    &src.child,      &src.shared,      &src.readOnly,
                                   &src.readWrite, &src.formula,    &src.dynamic,     &src.remote,
                                   &src.annexed,   &src.replicated, &src.drillThrough};
        for (int i = 0; i < 11; ++i) {
            VicStyleEntry* e = &kinds[i];
            std::memcpy(slots[i], &e, sizeof e);
        }
        src.dimensionCount = 1;
        src.dimensions = dims;
        (void)vicCopyWorkingStyles(&src, &set);
        (void)vicFindDimStyle("Market", set, &entry);
    }
    ~Styles() { vicFreeStyles(&set); }
    void* set = nullptr;
    void* entry = nullptr;
};

void BM_ApplyMemberCell(benchmark::State& state) {
    Styles s;
    for (auto _ : state) {
        CslCellStyle* out = nullptr;
        vicApplyStyles(VIC_PARENT | VIC_CHILD, s.set, s.entry, &out);
        benchmark::DoNotOptimize(out);
        vicFreeCellStyle(&out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ApplyMemberCell);

// The baseline: the same record and face name copied with CSLAlloc.
void BM_CopyRecordBaseline(benchmark::State& state) {
    char face[] = "Arial";
    const CslCellStyle src = make_style(face, -16);
    for (auto _ : state) {
        void* rec = nullptr;
        void* name = nullptr;
        CSLAlloc(sizeof(CslCellStyle), &rec);
        std::memcpy(rec, &src, sizeof src);
        const std::size_t n = std::strlen(src.font_name) + 1;
        CSLAlloc(static_cast<std::int32_t>(n), &name);
        std::memcpy(name, src.font_name, n);
        static_cast<CslCellStyle*>(rec)->font_name = static_cast<char*>(name);
        benchmark::DoNotOptimize(rec);
        CSLFree(name);
        CSLFree(rec);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyRecordBaseline);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    cvn::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // At most 2: at least half the baseline's rate.
    reporter.print_ratio("apply member cell / copy with CSLAlloc", "BM_ApplyMemberCell",
                         "BM_CopyRecordBaseline");
    benchmark::Shutdown();
    return 0;
}
