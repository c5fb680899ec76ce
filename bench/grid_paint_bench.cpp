// Painting the object grid: a 100,000-row text grid scrolled to its middle
// next to a 100-row grid in the same run. Painting follows the visible
// rows, so the ratio printed at the end stays near 1 (at most 2).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "cvn/winui/window.hpp"
#include "ratio_reporter.hpp"
#include "text_grid.hpp"

namespace {

using namespace cvn;

struct World {
    explicit World(int rows) {
        winui::reset();
        anx::register_grid_class();
        winui::register_class({"BenchParent", &winui::def_window_proc, 0, 0});
        parent = winui::create_window("BenchParent", "", winui::WS_VISIBLE, 0, 0, 800, 600, nullptr, 0);
        grid = std::make_unique<anx::TextGrid>(rows, 5, 1, 0);
        grid->create({0, 0, 600, 400}, parent, 1004, winui::WS_CHILD | winui::WS_VISIBLE);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 5; ++c)
                grid->set_cell_text(r, c, "row " + std::to_string(r) + " col " + std::to_string(c), false);
        grid->set_row_selection(true);
        grid->select_row(rows / 2 + 1);
        winui::send_message(grid->hwnd(), winui::WM_VSCROLL,
                            winui::make_wparam(winui::SB_THUMBPOSITION, static_cast<std::uint32_t>(rows / 2)),
                            0);
    }
    ~World() {
        grid.reset();
        winui::reset();
    }
    winui::Hwnd parent = nullptr;
    std::unique_ptr<anx::TextGrid> grid;
};

void paint_rows(benchmark::State& state, int rows) {
    World w(rows);
    std::vector<winui::DrawOp> ops;
    for (auto _ : state) {
        ops.clear();
        winui::DrawContext dc(&ops);
        w.grid->paint(dc, anx::PaintTarget{{0, 0, 600, 400}, 0});
        benchmark::DoNotOptimize(ops.data());
    }
}

void BM_PaintHugeGrid(benchmark::State& state) {
    paint_rows(state, 100'000);
}
BENCHMARK(BM_PaintHugeGrid);

void BM_PaintSmallGrid(benchmark::State& state) {
    paint_rows(state, 100);
}
BENCHMARK(BM_PaintSmallGrid);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    cvn::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // At most 2: painting does not grow with the rows off screen.
    reporter.print_ratio("paint 100,000 rows / paint 100 rows", "BM_PaintHugeGrid", "BM_PaintSmallGrid");
    benchmark::Shutdown();
    return 0;
}
