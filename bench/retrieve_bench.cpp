// A retrieve of a 10,000-row x 20-column grid through the spreadsheet layer
// (a minimal adapter that reads the grid from memory and takes the answer
// without keeping it, the client API, the transport, the in-process test
// server's grid engine on a generated database) next to a raw loopback
// exchange of the same request and answer bytes in the same run: the client
// writes the request's bytes, a thread reads them and writes the answer's
// bytes back. After the runs the program prints the ratio of the two, and
// the shares of the layer's own request building and answer decoding.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_sandbox.hpp"
#include "cvn/table_blocks.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi.h"
#include "cvnapi_table.h"
#include "cvnsheet.h"
#include "loopback_pair.hpp"
#include "minimal_adapter.hpp"
#include "ratio_reporter.hpp"
#include "table_answer.hpp"
#include "table_request.hpp"

namespace {

using namespace cvn::bench::minimal;

constexpr const char* kSheet = "[Bench]Grid";

class World {
public:
    bool start(std::string& error) {
        if (!sandbox_.make("cvnretrieve", CVN_MDB_FILE, error)) return false;
        data_file_ = std::string(std::getenv("PEVRAPATH")) + "/grid.txt";
        std::ofstream(data_file_) << generated_database();
        const std::string password = cvn::bench::run_password("Bench-");
        cvn::testserver::ServerOptions options;
        options.data_file = data_file_;
        options.passwords.passwords = {{"admin", password}};
        server_ = std::make_unique<cvn::testserver::Server>(options);
        if (!server_->start(error)) return false;
        sandbox_.set_agent_port(server_->agent_port());

        make_names();
        CSLLibMain();
        if (!cvn::bench::minimal::start_layer(kSheet, password, number_, error)) return false;
        return capture(error);
    }
    ~World() {
        if (number_ != 0) (void)cslTerminate(number_);
        if (server_) server_->stop();
    }
    std::uint16_t number() const { return number_; }
    const std::vector<std::uint8_t>& request() const { return request_; }
    const std::vector<std::uint8_t>& answer() const { return answer_; }

private:
    // The request the layer sends for the grid and the server's answer.
    bool capture(std::string& error) {
        using namespace cvn::sheet;
        CslInstance* inst = nullptr;
        CslSheetConnection* sheet = nullptr;
        if (cslGetInfo(number_, kSheet, &inst, &sheet) != 0) return false;
        const CslRange range{0, 0, kRows + 1, kColumns + 1};
        CslCellTable table = nullptr;
        CslRange read = range;
        (void)read_range(kSheet, &read, &table, nullptr, 0, 1);
        bool ok = begin_request(*inst, range, inst->maxRows, inst->maxColumns) == 0 &&
                  add_command(*inst, CSL_CMD_RETRIEVE, common_attributes(*inst, *sheet, 0)) == 0 &&
                  add_sheet_settings(*inst, sheet->options) == 0 && encode_cells(*inst, range, table) == 0;
        (void)CSLFreeSSInfo(table, &range, 0);
        if (!ok) return false;
        const auto bytes = request_bytes(*inst);
        request_.assign(bytes.begin(), bytes.end());
        discard_request(*inst);
        void* answer = nullptr;
        std::uint32_t length = 0;
        if (cVNSendTable(sheet->context, request_.data(), static_cast<std::uint32_t>(request_.size()), 0) !=
                0 ||
            cvn::api::get_table_block(sheet->context, &answer, &length, 0) != 0 || answer == nullptr) {
            error = "the table exchange failed";
            return false;
        }
        answer_.assign(static_cast<std::uint8_t*>(answer), static_cast<std::uint8_t*>(answer) + length);
        (void)CSLHFree(answer);
        return true;
    }

    cvn::bench::Sandbox sandbox_;
    std::string data_file_;
    std::unique_ptr<cvn::testserver::Server> server_;
    std::uint16_t number_ = 0;
    std::vector<std::uint8_t> request_, answer_;
};

World* g_world = nullptr;

void BM_LayerRetrieve(benchmark::State& state) {
    const CslRange range{0, 0, kRows + 1, kColumns + 1};
    for (auto _ : state) {
        if (cslRetrieve(g_world->number(), kSheet, &range, CSL_OP_RETRIEVE | CSL_OP_MACRO) != 0) {
            state.SkipWithError("the retrieve failed");
            break;
        }
    }
    state.counters["request_KB"] = static_cast<double>(g_world->request().size()) / 1024;
    state.counters["answer_KB"] = static_cast<double>(g_world->answer().size()) / 1024;
}

// Reads `in` bytes, then writes the answer; until the other side closes.
void responder(int fd, std::size_t in, const std::vector<std::uint8_t>* out) {
    std::vector<std::uint8_t> buf(64 << 10);
    for (;;) {
        std::size_t got = 0;
        while (got < in) {
            const ssize_t n = ::recv(fd, buf.data(), std::min(buf.size(), in - got), 0);
            if (n <= 0) return;
            got += static_cast<std::size_t>(n);
        }
        std::size_t sent = 0;
        while (sent < out->size()) {
            const ssize_t n = ::send(fd, out->data() + sent, out->size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }
}

void BM_RawExchange(benchmark::State& state) {
    const std::vector<std::uint8_t>& request = g_world->request();
    std::vector<std::uint8_t> back(g_world->answer().size());
    cvn::bench::LoopbackPair pair;
    if (!pair.ok()) {
        state.SkipWithError("no loopback pair");
        return;
    }
    std::thread server(responder, pair.server, request.size(), &g_world->answer());
    for (auto _ : state) {
        std::size_t sent = 0;
        while (sent < request.size()) {
            const ssize_t n = ::send(pair.client, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        std::size_t got = 0;
        while (got < back.size()) {
            const ssize_t n = ::recv(pair.client, back.data() + got, back.size() - got, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got != back.size()) {
            state.SkipWithError("the exchange did not come back");
            break;
        }
    }
    ::shutdown(pair.client, SHUT_WR);
    server.join();
}

// The layer's own parts: building the request, decoding the answer.
void BM_LayerEncodeOnly(benchmark::State& state) {
    CslInstance* inst = nullptr;
    CslSheetConnection* sheet = nullptr;
    (void)cslGetInfo(g_world->number(), kSheet, &inst, &sheet);
    const CslRange range{0, 0, kRows + 1, kColumns + 1};
    for (auto _ : state) {
        CslCellTable table = nullptr;
        CslRange read = range;
        (void)read_range(kSheet, &read, &table, nullptr, 0, 1);
        (void)cvn::sheet::begin_request(*inst, range, inst->maxRows, inst->maxColumns);
        (void)cvn::sheet::add_command(*inst, CSL_CMD_RETRIEVE, 0);
        (void)cvn::sheet::encode_cells(*inst, range, table);
        (void)CSLFreeSSInfo(table, &range, 0);
        cvn::sheet::discard_request(*inst);
    }
}

void BM_LayerDecodeOnly(benchmark::State& state) {
    CslInstance* inst = nullptr;
    CslSheetConnection* sheet = nullptr;
    (void)cslGetInfo(g_world->number(), kSheet, &inst, &sheet);
    const std::vector<std::uint8_t>& answer = g_world->answer();
    for (auto _ : state) {
        cvn::sheet::AnswerReader reader;
        CslRange range{};
        CslCellTable table = nullptr;
        if (cvn::sheet::start_answer(answer.data(), static_cast<std::uint32_t>(answer.size()), inst->maxRows,
                                     inst->maxColumns, reader, range) != 0 ||
            cvn::sheet::decode_answer(*inst, *sheet, reader, range, &table, 0, 0) != 0) {
            state.SkipWithError("the answer did not decode");
            break;
        }
        (void)CSLFreeSSInfo(table, &range, 0);
    }
}

BENCHMARK(BM_LayerRetrieve)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawExchange)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LayerEncodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LayerDecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return cvn::bench::run_in_world(
        argc, argv, "bench_retrieve", g_world, [](const cvn::bench::RatioReporter& r) {
            r.print_ratio("layer retrieve / raw exchange of its bytes", "BM_LayerRetrieve/real_time",
                          "BM_RawExchange/real_time");
            r.print_ratio("request building / raw exchange", "BM_LayerEncodeOnly/real_time",
                          "BM_RawExchange/real_time");
            r.print_ratio("answer decoding / raw exchange", "BM_LayerDecodeOnly/real_time",
                          "BM_RawExchange/real_time");
        });
}
