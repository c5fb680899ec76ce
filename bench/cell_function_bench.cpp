// A sheet of 500 CvnCell formulas recalculated on the host stand-in (the
// add-in loaded by name, the real spreadsheet layer with FastCvnCell on, the
// client API, the in-process test server) next to 500 cell-table exchanges
// of the same request on one kept connection through the client API alone
// (cVNSendCellTable, cVNGetCellTable) in the same run. After the runs the
// program prints the ratio of the two times per cell: the sheet should stay
// within three times the bare exchanges.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api_login.hpp"
#include "bench_sandbox.hpp"
#include "cvn/excel/host.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi.h"
#include "cvnapi_table.h"
#include "cvnsheet.h"
#include "ratio_reporter.hpp"
#include "table_request.hpp"

namespace {

constexpr int kFormulas = 500;
constexpr const char* kSheet = "[Book1]Sheet1";
const char* const kMembers[] = {"Jan", "Revenue", "Boston", "Tools", "Actual"};

class World {
public:
    bool start(std::string& error) {
        if (!sandbox_.make("cvncell", CVN_MDB_FILE, error)) return false;
        ::setenv("CVN_SHEET_LIBRARY", CVNSHEET_FILE, 1);
        password_ = cvn::bench::run_password("Bench-");
        cvn::testserver::ServerOptions options;
        options.passwords.passwords = {{"admin", password_}};
        server_ = std::make_unique<cvn::testserver::Server>(options);
        if (!server_->start(error)) return false;
        sandbox_.set_agent_port(server_->agent_port());

        // The sheet: member names in A1:E1, 500 formulas below them.
        host_ = std::make_unique<cvn::excel::Host>();
        host_->set_version("8.0");
        if (host_->load_addin(CVNEXCEL_FILE) != 1) {
            error = "the add-in did not open";
            return false;
        }
        host_->set_calculation(3);
        const char* columns = "ABCDE";
        for (int i = 0; i < 5; ++i) host_->type(std::string(1, columns[i]) + "1", kMembers[i]);
        using Arg = cvn::excel::Arg;
        using Value = cvn::excel::Value;
        const auto connected =
            host_->call("CvnConnect", {Arg::missing(), Arg::of(Value::str("admin")),
                                       Arg::of(Value::str(password_)), Arg::of(Value::str("127.0.0.1")),
                                       Arg::of(Value::str("Acme")), Arg::of(Value::str("Plan"))});
        if (!(connected.value == Value::number(0))) {
            error = "CvnConnect answered " + connected.value.show();
            return false;
        }
        for (int r = 2; r < 2 + kFormulas; ++r) {
            std::string cell(1, 'G');
            cell += std::to_string(r);
            host_->type(cell, "=CvnCell($A$1,$B$1,$C$1,$D$1,$E$1)");
        }
        host_->recalc();
        if (!(host_->value("G2") == Value::number(120))) {
            error = "the formula shows " + host_->value("G2").show();
            return false;
        }
        return capture(error) && login(error);
    }
    ~World() {
        if (ctx_ != nullptr) {
            (void)cVNCellEnd(ctx_);
            (void)CvnLogout(ctx_);
        }
        if (instance_ != nullptr) (void)CvnTerm(instance_);
        if (host_) (void)host_->close_addin(CVNEXCEL_FILE);
        host_.reset();
        if (server_) server_->stop();
    }

    cvn::excel::Host& host() { return *host_; }
    CVN_HCTX context() const { return ctx_; }
    const std::vector<std::uint8_t>& request() const { return request_; }

private:
    // The cell table request the layer sends for the five names, built by
    // the layer's own request encoder with the add-in's sheet options. The
    // encoder is the layer's part in this program (the layer exports none of
    // its internals), run on an instance of the program's own; the options
    // are read through the loaded layer's listed cslGetInfo.
    bool capture(std::string& error) {
        using namespace cvn::sheet;
        CslInstance* addin_inst = nullptr;
        CslSheetConnection* sheet = nullptr;
        void* layer = ::dlopen(CVNSHEET_FILE, RTLD_NOW | RTLD_NOLOAD);
        const auto get_info = layer != nullptr
                                  ? reinterpret_cast<decltype(&cslGetInfo)>(::dlsym(layer, "cslGetInfo"))
                                  : nullptr;
        const bool connected =
            get_info != nullptr && get_info(1, kSheet, &addin_inst, &sheet) == 0 && sheet != nullptr;
        if (layer != nullptr) ::dlclose(layer);  // the add-in holds it
        if (!connected) {
            error = "the add-in's sheet is not connected";
            return false;
        }
        CslInstance own{};
        CslInstance* inst = &own;
        const CslRange range{0, 0, 1, 5};
        CslCellTable table = nullptr;
        if (CSLAlloc2Dim(1, 5, &table) != 0) return false;
        for (int c = 0; c < 5; ++c) {
            const std::string name = kMembers[c];
            void* block = nullptr;
            if (CSLAlloc(static_cast<std::int32_t>(name.size() + 2), &block) != 0) return false;
            auto* p = static_cast<unsigned char*>(block);
            p[0] = static_cast<unsigned char>(name.size());
            std::memcpy(p + 1, name.c_str(), name.size() + 1);
            table[0][c].type = CSL_CELL_STRING;
            table[0][c].value.counted = p;
        }
        const bool ok =
            begin_request(*inst, range, 1, 1) == 0 && add_command(*inst, CSL_CMD_CELL_VALUE, 0) == 0 &&
            add_sheet_settings(*inst, sheet->options) == 0 && encode_cells(*inst, range, table) == 0;
        (void)CSLFreeSSInfo(table, &range, 0);
        if (ok) {
            const auto bytes = request_bytes(*inst);
            request_.assign(bytes.begin(), bytes.end());
        }
        discard_request(*inst);
        (void)CSLFree(own.builder);
        if (!ok) error = "the cell request did not build";
        return ok;
    }
    // A login of its own with Acme/Plan active for the bare exchanges.
    bool login(std::string& error) { return cvn::bench::login_acme_plan(password_, instance_, ctx_, error); }

    cvn::bench::Sandbox sandbox_;
    std::string password_;
    std::unique_ptr<cvn::testserver::Server> server_;
    std::unique_ptr<cvn::excel::Host> host_;
    std::vector<std::uint8_t> request_;
    CVN_HINSTANCE instance_ = nullptr;
    CVN_HCTX ctx_ = nullptr;
};

World* g_world = nullptr;

void BM_SheetRecalc(benchmark::State& state) {
    cvn::excel::Host& host = g_world->host();
    for (auto _ : state) {
        host.recalc();
        if (!(host.value("G501") == cvn::excel::Value::number(120))) {
            state.SkipWithError("a formula lost its value");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFormulas);
}

void BM_BareCellTables(benchmark::State& state) {
    CVN_HCTX ctx = g_world->context();
    const std::vector<std::uint8_t>& request = g_world->request();
    for (auto _ : state) {
        for (int i = 0; i < kFormulas; ++i) {
            void* answer = nullptr;
            if (cVNSendCellTable(ctx, request.data(), static_cast<std::uint32_t>(request.size())) != 0 ||
                cVNGetCellTable(ctx, &answer) != 0 || answer == nullptr) {
                state.SkipWithError("the cell table exchange failed");
                return;
            }
            (void)CSLHFree(answer);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFormulas);
}

BENCHMARK(BM_SheetRecalc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCellTables)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return cvn::bench::run_in_world(
        argc, argv, "bench_cell_function", g_world, [](const cvn::bench::RatioReporter& r) {
            r.print_ratio("500 CvnCell formulas / 500 bare cell tables (at most 3)",
                          "BM_SheetRecalc/real_time", "BM_BareCellTables/real_time");
        });
}
