// The 1-2-3 add-in's readRange then writeRange of a 5,000 x 20 range in the
// stand-in 1-2-3, with the spreadsheet layer's own allocator, against the
// same number of raw value-array reads, give-backs and writes per row
// through the product class control (readRange without formulas reads the
// number and the label array of each row, writeRange writes one number
// array per row); the ratio of the two times is
// printed at the end (the add-in's pair should stay within three times the
// raw calls). The stand-in's log of engine calls is emptied before each
// iteration of either side, and each side runs once untimed first, so that
// neither pays for pages the other faulted in.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "addin.hpp"
#include "cvn/lotus/app.hpp"
#include "cvnsheet.h"
#include "documents.hpp"
#include "layer.hpp"
#include "ratio_reporter.hpp"
#include "sheet_callbacks.hpp"

namespace {

using namespace cvn::lotus32;

constexpr int kRows = 5000;
constexpr int kColumns = 20;
const char* const kSheet = "<<BENCH.123>>A";

std::string bench_folder() {
    const std::string folder = (std::filesystem::temp_directory_path() / "cvn_lotus_bench").string();
    std::filesystem::create_directories(folder);
    return folder;
}

// One stand-in 1-2-3 for the program (only one may live), its sheet filled
// with numbers and texts, the layer bound and an add-in object that the
// callbacks find.
struct Fixture {
    Fixture() : app(bench_folder()) {
        setenv("CVN_SHEET_LIBRARY", CVNSHEET_FILE, 1);
        if (!bind_layer()) std::abort();
        extension().services = app.engine().services();
        Context* c = context_for(app.instance());
        if (c == nullptr) std::abort();
        o = create_addin(*c);
        o->application = app.application();
        o->recalc_probe_pending = 0;
        extension().addin = o;
        app.new_document("BENCH.123");
        for (int r = 0; r < kRows; ++r) {
            for (int col = 0; col < kColumns; ++col) {
                const std::string cell =
                    column_letters(static_cast<std::uint32_t>(col)) + std::to_string(r + 1);
                app.type(cell, col % 4 == 3 ? "'text" + std::to_string(col % 10)
                                            : std::to_string(r * 100 + col + 1));
            }
        }
        // The raw side's row ranges and number arrays, built before the run.
        Ref document;
        Ref sheet;
        if (find_document(*o, kSheet, document) != 0 || find_sheet(*o, document, kSheet, sheet) != 0)
            std::abort();
        rows.resize(kRows);
        for (int r = 0; r < kRows; ++r) {
            if (build_range(*o, document, &sheet, {r, 0, 1, kColumns}, rows[r]) != 0) std::abort();
        }
        arrays.assign(kRows,
                      std::vector<unsigned char>(sizeof(LsxValueArray) + kColumns * sizeof(double), 0));
        for (int r = 0; r < kRows; ++r) {
            const LsxValueArray h{sizeof(LsxValueArray), LSX_ARRAY_NUMBER, kColumns, 1, kColumns, 1};
            std::memcpy(arrays[r].data(), &h, sizeof h);
        }
    }
    ~Fixture() {
        rows.clear();
        extension().addin = nullptr;
        delete_context(app.instance());
        extension().services = nullptr;
    }

    // One call of the range's product class control, untrapped.
    std::int32_t raw(const Ref& range, std::uint32_t member, LsxArg* args, std::uint16_t count,
                     LsxArg* result) {
        const LsxObjectRef ref = range.get();
        LsxMemberCall call{};
        call.size = sizeof call;
        call.member_id = member;
        call.arg_count = count;
        call.args = args;
        LsxClassControlRecord record{};
        record.size = sizeof record;
        record.self = ref;
        const std::int32_t rc =
            app.engine().services()->product_control(ref)(app.instance(), LSX_CM_CALL, &record, &call);
        if (result != nullptr) *result = call.result;
        return rc;
    }

    cvn::lotus::Lotus123 app;
    AddinObject* o = nullptr;
    std::vector<Ref> rows;
    std::vector<std::vector<unsigned char>> arrays;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_AddinReadThenWrite(benchmark::State& state) {
    Fixture& f = fixture();
    CslRange range{0, 0, kRows, kColumns};
    for (auto _ : state) {
        f.app.engine().clear_log();
        CslCellTable table = nullptr;
        char* labels[4] = {};
        if (read_range(kSheet, &range, &table, labels, 0, 0) != 0) state.SkipWithError("readRange");
        if (write_range(kSheet, &range, table, nullptr, nullptr, 0, 0, 0, 0, nullptr) != 0)
            state.SkipWithError("writeRange");
        for (int r = 0; table != nullptr && r < kRows; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                const std::uint16_t type = table[r][c].type;
                if (type == 1 || (type >= 10 && type <= 17)) layer_free(table[r][c].value.block);
            }
        }
        if (table != nullptr)
            (void)call_layer<decltype(CSLFree2Dim)>(105, 0u, static_cast<std::uint32_t>(kRows), table);
    }
    state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}
BENCHMARK(BM_AddinReadThenWrite)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.01);

void BM_RawArrayReadThenWrite(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        f.app.engine().clear_log();
        for (int r = 0; r < kRows; ++r) {
            for (const std::int32_t content : {885, 883}) {
                LsxArg kind{};
                kind.type = LSX_T_LONG;
                kind.value.i32 = content;
                LsxArg got{};
                if (f.raw(f.rows[r], 0x01300907, &kind, 1, &got) != 0) state.SkipWithError("read");
                benchmark::DoNotOptimize(got.value.ptr);
                LsxArg back{};
                back.type = LSX_T_ARRAY;
                back.value.ptr = got.value.ptr;
                (void)f.raw(f.rows[r], 0x01300909, &back, 1, nullptr);
            }
        }
        for (int r = 0; r < kRows; ++r) {
            LsxArg array{};
            array.type = LSX_T_ARRAY;
            array.value.ptr = f.arrays[r].data();
            if (f.raw(f.rows[r], 0x01300908, &array, 1, nullptr) != 0) state.SkipWithError("write");
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}
BENCHMARK(BM_RawArrayReadThenWrite)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.01);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    cvn::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio("readRange + writeRange / raw value-array calls (at most 3)",
                         "BM_AddinReadThenWrite/min_warmup_time:0.010",
                         "BM_RawArrayReadThenWrite/min_warmup_time:0.010");
    benchmark::Shutdown();
    return 0;
}
