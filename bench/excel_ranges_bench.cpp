// The Excel add-in's readRange then writeRange of a 5,000 x 20 range on the
// host stand-in, with the spreadsheet layer's own allocator, against the
// same number of raw 0x4002 and 0x4003 calls with row arrays built before
// the run; the ratio of the two times is printed at the end (the add-in's
// pair should stay within three times the raw calls).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "addin_state.hpp"
#include "cvn/excel/host.hpp"
#include "cvn/excel/xlcall.h"
#include "layer_imports.hpp"
#include "ranges.hpp"
#include "ratio_reporter.hpp"

namespace {

// Both benchmarks work on one Fixture: a host with a filled sheet, the bound layer and row arrays
// that stay unchanged once built. The add-in side reads the range into a table, writes that table
// back and frees it. The raw side coerces each row and frees the result, then sets every row from
// the prepared arrays. main looks up the two times by benchmark name and prints their ratio.
constexpr int kRows = 5000;
constexpr int kColumns = 20;
const char* const kSheet = "[Book1]Sheet1";

// One host for the program (only one may live), its sheet filled with
// numbers and texts, and the layer bound.
struct Fixture {
    Fixture() {
        setenv("CVN_SHEET_LIBRARY", CVNSHEET_FILE, 1);
        if (!cvn::excel::bind_layer()) std::abort();
        auto& s = cvn::excel::state();
        s.version = 5;
        s.last_row = static_cast<std::uint16_t>(host.row_limit() - 1);
        s.last_column = 255;
        host.set_calculation(3);
        texts.reserve(kColumns);
        for (int c = 0; c < kColumns; ++c)
            texts.push_back(
                "\x06"
                "text" +
                std::to_string(c % 10));
        rows.resize(kRows);
        for (int r = 0; r < kRows; ++r) {
            rows[r].resize(kColumns);
            for (int c = 0; c < kColumns; ++c) {
                XlValue& v = rows[r][c];
                // Columns 3, 7, 11, 15 and 19 hold texts, the other fifteen numbers; row 12,
                // column 5 gets 12 * 100 + 5 = 1205.
                if (c % 4 == 3) {
                    v.kind = XLK_STR;
                    // This points into texts without copying, so texts must not be altered or
                    // grown while rows is in use.
                    v.val.str = reinterpret_cast<unsigned char*>(texts[c].data());
                } else {
                    v.kind = XLK_NUM;
                    v.val.num = r * 100.0 + c;
                }
            }
            set_row(r);
        }
    }
    // The destructor body runs before the members are destroyed, so the layer is unbound while
    // host still exists.
    ~Fixture() { cvn::excel::unbind_layer(); }

    // The returned reference points at the shared member area, so the next call redirects earlier
    // references to its own row. Use each one before asking for another.
    XlValue row_ref(int r) {
        area.count = 1;
        // Bounds are inclusive and count from 0: row 7 gives rows 7 to 7 and columns 0 to 19.
        area.areas[0] = XlArea{static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(r), 0, kColumns - 1};
        XlValue ref{};
        ref.kind = XLK_REF;
        ref.val.ref.areas = &area;
        ref.val.ref.sheet_id = host.sheet_id(kSheet);
        return ref;
    }
    void set_row(int r) {
        XlValue ref = row_ref(r);
        XlValue array{};
        array.kind = XLK_MULTI;
        array.val.array.items = rows[r].data();
        array.val.array.rows = 1;
        array.val.array.columns = kColumns;
        XlValue result{};
        if (XlCallHost(XLS_SET, &result, 2, &ref, &array) != XLR_OK) std::abort();
    }

    cvn::excel::Host host;
    std::vector<std::string> texts;
    std::vector<std::vector<XlValue>> rows;
    XlAreaList area{};
};

Fixture& fixture() {
    // Built on first use and kept until the program exits. The benchmarks call this before their
    // loops, so filling the sheet is not timed.
    static Fixture f;
    return f;
}

void BM_AddinReadThenWrite(benchmark::State& state) {
    Fixture& f = fixture();
    CslRange range{0, 0, kRows, kColumns};
    for (auto _ : state) {
        CslCellTable table = nullptr;
        char* labels[4] = {};
        if (cvn::excel::read_range(kSheet, &range, &table, labels, 0, 0) != 0)
            state.SkipWithError("readRange");
        if (cvn::excel::write_range(kSheet, &range, table, nullptr, nullptr, 0, 0, 0, 0, nullptr) != 0)
            state.SkipWithError("writeRange");
        cvn::excel::free_cell_table(table, kRows, kColumns);
    }
    (void)f;
    state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}
BENCHMARK(BM_AddinReadThenWrite)->Unit(benchmark::kMillisecond);

void BM_RawCoerceThenSet(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        for (int r = 0; r < kRows; ++r) {
            XlValue ref = f.row_ref(r);
            XlValue got{};
            // Each result is given back before the next row is read, so the loop holds at most one
            // row's array.
            if (XlCallHost(XLS_COERCE, &got, 1, &ref) != XLR_OK) state.SkipWithError("0x4002");
            benchmark::DoNotOptimize(got.val.array.items);
            (void)XlCallHost(XLS_FREE, nullptr, 1, &got);
        }
        for (int r = 0; r < kRows; ++r) f.set_row(r);
    }
    state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}
BENCHMARK(BM_RawCoerceThenSet)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    cvn::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio("readRange + writeRange / raw 0x4002 + 0x4003 (at most 3)", "BM_AddinReadThenWrite",
                         "BM_RawCoerceThenSet");
    benchmark::Shutdown();
    return 0;
}
