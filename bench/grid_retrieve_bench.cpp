// The retrieve cycle of the grid API on a 10,000-row x 20-column grid (the
// rows sent in 500-row blocks, the answer read in 500-row windows) next to
// the same retrieve through the spreadsheet layer with the minimal adapter
// of the retrieve benchmark, both against the in-process test server on the
// same generated database in the same run. After the runs the program
// prints the ratio of the two; the grid API's goal is at most 1.25.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "bench_sandbox.hpp"
#include "cvn/testserver/server.hpp"
#include "cvngrid.h"
#include "cvnsheet.h"
#include "minimal_adapter.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace cvn::bench::minimal;

constexpr const char* kSheet = "[Bench]Grid";
constexpr std::int32_t kBlock = 500;
constexpr CslRange kWhole{0, 0, kRows + 1, kColumns + 1};

std::int32_t quiet(std::int32_t, std::int32_t, std::int32_t, const char*, const char*) {
    return 0;
}

class World {
public:
    bool start(std::string& error) {
        if (!sandbox_.make("cvngridretrieve", CVN_MDB_FILE, error)) return false;
        const std::string data_file = std::string(std::getenv("PEVRAPATH")) + "/grid.txt";
        std::ofstream(data_file) << generated_database();
        password_ = cvn::bench::run_password("Bench-");
        cvn::testserver::ServerOptions options;
        options.data_file = data_file;
        options.passwords.passwords = {{"admin", password_}};
        server_ = std::make_unique<cvn::testserver::Server>(options);
        if (!server_->start(error)) return false;
        sandbox_.set_agent_port(server_->agent_port());
        make_names();
        return start_grid(error) && start_layer(error) && make_rows(error);
    }
    ~World() {
        if (rows_ != nullptr) (void)CSLFreeSSInfo(rows_, &kWhole, CSL_OP_QUIET);
        if (instance_ != nullptr) (void)CvnGTerm(instance_);
        if (number_ != 0) (void)cslTerminate(number_);
        if (server_) server_->stop();
    }
    CVNG_HGRID grid() const { return grid_; }
    std::uint16_t number() const { return number_; }
    CslCellTable rows() const { return rows_; }

private:
    bool start_grid(std::string& error) {
        const CvnGInitRec init{CVNG_VERSION, 65536, 256, &quiet, 0};
        if (const std::int32_t rc = CvnGInit(&init, &instance_); rc != 0) {
            error = "CvnGInit failed with " + std::to_string(rc);
            return false;
        }
        if (CvnGNewGrid(instance_, &grid_) != 0) return false;
        std::string server = "127.0.0.1", user = "admin", app = "Bench", db = "Grid";
        std::string password = password_;
        if (const std::int32_t rc = CvnGConnect(grid_, server.data(), user.data(), password.data(),
                                                app.data(), db.data(), CVNG_CONNECT_QUIET);
            rc != 0) {
            error = "CvnGConnect failed with " + std::to_string(rc);
            return false;
        }
        return true;
    }
    // The reference: the minimal adapter's sheet on a layer instance of its own.
    bool start_layer(std::string& error) {
        return cvn::bench::minimal::start_layer(kSheet, password_, number_, error);
    }
    // The grid's rows as the caller holds them: the same sheet the adapter reads.
    bool make_rows(std::string& error) {
        CslRange read = kWhole;
        if (read_range(kSheet, &read, &rows_, nullptr, 0, 1) != 0 || rows_ == nullptr) {
            error = "no rows";
            return false;
        }
        return true;
    }

    cvn::bench::Sandbox sandbox_;
    std::string password_;
    std::unique_ptr<cvn::testserver::Server> server_;
    CVNG_HINSTANCE instance_ = nullptr;
    CVNG_HGRID grid_ = nullptr;
    std::uint16_t number_ = 0;
    CslCellTable rows_ = nullptr;
};

World* g_world = nullptr;

// One whole cycle: Begin, the rows in blocks, Perform, the answer in
// windows (each copy freed), End.
bool grid_cycle(CVNG_HGRID grid, CslCellTable rows) {
    if (CvnGBeginRetrieve(grid, CVNG_RETRIEVE) != 0) return false;
    for (std::int32_t first = 0; first < kWhole.rows; first += kBlock) {
        const CslRange block{first, 0, std::min(kBlock, kWhole.rows - first), kWhole.columns};
        if (CvnGSendRows(grid, &block, rows + first) != 0) return false;
    }
    CslRange result{};
    std::int16_t has_rows = 0;
    if (CvnGPerformOperation(grid, 0) != 0 || CvnGGetResults(grid, 0, &result, &has_rows) != 0) return false;
    for (std::int32_t first = result.first_row; first < result.first_row + result.rows; first += kBlock) {
        const CslRange want{first, result.first_column, kBlock, result.columns};
        CslRange got{};
        CslCellTable window = nullptr;
        if (CvnGGetRows(grid, 0, &want, &got, &window) != 0) return false;
        benchmark::DoNotOptimize(window[0][0].type);
        (void)CvnGFreeRows(grid, &got, window);
    }
    return CvnGEndOperation(grid, 0) == 0;
}

void BM_GridRetrieve(benchmark::State& state) {
    for (auto _ : state) {
        if (!grid_cycle(g_world->grid(), g_world->rows())) {
            state.SkipWithError("the grid cycle failed");
            break;
        }
    }
}

void BM_LayerRetrieve(benchmark::State& state) {
    for (auto _ : state) {
        if (cslRetrieve(g_world->number(), kSheet, &kWhole, CSL_OP_RETRIEVE | CSL_OP_MACRO) != 0) {
            state.SkipWithError("the retrieve failed");
            break;
        }
    }
}

BENCHMARK(BM_GridRetrieve)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LayerRetrieve)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return cvn::bench::run_in_world(
        argc, argv, "bench_grid_retrieve", g_world, [](const cvn::bench::RatioReporter& r) {
            r.print_ratio("grid API retrieve cycle / layer retrieve (goal 1.25)", "BM_GridRetrieve/real_time",
                          "BM_LayerRetrieve/real_time");
        });
}
