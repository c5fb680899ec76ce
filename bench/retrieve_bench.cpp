// A retrieve of a 10,000-row x 20-column grid through the spreadsheet layer
// (a minimal adapter that reads the grid from memory and takes the answer
// without keeping it, the client API, the transport) next to a raw loopback
// exchange of the same bytes in the same run. The layer's retrieve is first
// recorded once against the in-process test server's grid engine on a
// generated database; then a replaying peer (replay_peer.hpp) serves the
// recorded answers byte for byte, to the layer's retrieve and to the raw
// exchange alike (a client that connects as the layer does, writes the
// recorded request bytes and reads the answer's), so the ratio is the
// client's own cost (also measured with the allocator keeping the pages it
// frees). After the runs the program prints those ratios, the shares of the
// layer's request building and answer decoding, the share of a retrieve
// against the test server that is the server's work, and the floor that the
// cell table layout sets (two tables of the grid's size made, filled and
// freed cell by cell as the adapter and the layer must).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <algorithm>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_sandbox.hpp"
#include "cvn/table_blocks.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi.h"
#include "cvnapi_table.h"
#include "cvnsheet.h"
#include "minimal_adapter.hpp"
#include "cvnnet_transport.h"
#include "ratio_reporter.hpp"
#include "replay_peer.hpp"
#include "table_answer.hpp"
#include "table_request.hpp"

namespace {

using namespace cvn::bench::minimal;

constexpr const char* kSheet = "[Bench]Grid";
constexpr const char* kAgentService = "CORVANE0";
constexpr const char* kApplication = "Bench";

// One connection of the recorded retrieve: the peer that serves it and what
// it carried.
struct RecordedConnection {
    std::uint16_t port = 0;
    const cvn::bench::Conversation* conversation = nullptr;
};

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
        CslInstance* inst = nullptr;
        if (cslGetInfo(number_, kSheet, &inst, &sheet_) != 0 || sheet_ == nullptr ||
            sheet_->context == nullptr) {
            error = "the sheet is not connected";
            return false;
        }
        return capture(error) && record(error);
    }
    ~World() {
        // The logout goes to the test server again.
        if (sheet_ != nullptr) (void)use_test_server();
        agent_peer_.stop();
        app_peer_.stop();
        if (number_ != 0) (void)cslTerminate(number_);
        if (server_) server_->stop();
    }
    std::uint16_t number() const { return number_; }
    const std::vector<std::uint8_t>& request() const { return request_; }
    const std::vector<std::uint8_t>& answer() const { return answer_; }
    const std::vector<RecordedConnection>& connections() const { return connections_; }
    std::size_t wire_bytes() const { return wire_bytes_; }

    // Points the client's agent and application services at the test
    // server, or at the replaying peers.
    bool use_test_server() {
        return point_at(server_->agent_port(), server_->application_port(kApplication));
    }
    bool use_replay() { return point_at(agent_peer_.port(), app_peer_.port()); }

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
            cvn::api::get_table_block(sheet->context, &answer, &length, 0, UINT32_MAX) != 0 ||
            answer == nullptr) {
            error = "the table exchange failed";
            return false;
        }
        answer_.assign(static_cast<std::uint8_t*>(answer), static_cast<std::uint8_t*>(answer) + length);
        (void)CSLHFree(answer);
        return true;
    }

    bool point_at(std::uint16_t agent, std::uint16_t app) {
        CvnSessionBlock* session = sheet_->context->session;
        return nxNetSetName(session, session->server, kAgentService, &agent, 0) == 0 &&
               nxNetSetName(session, session->server, kApplication, &app, 0) == 0;
    }

    // One retrieve through the layer recorded on its way to the test server,
    // then one through the replaying peers with the client's bytes checked
    // against the recording.
    bool record(std::string& error) {
        if (!agent_peer_.listen(error) || !app_peer_.listen(error)) return false;
        const std::uint16_t app_port = server_->application_port(kApplication);
        if (app_port == 0) {
            error = "the test server has no service for the application";
            return false;
        }
        agent_peer_.record(server_->agent_port());
        app_peer_.record(app_port);
        const CslRange range{0, 0, kRows + 1, kColumns + 1};
        if (!use_replay() || cslRetrieve(number_, kSheet, &range, CSL_OP_RETRIEVE | CSL_OP_MACRO) != 0) {
            error = "the recorded retrieve failed";
            return false;
        }
        agent_peer_.replay(true);
        app_peer_.replay(true);
        if (agent_peer_.overlapped() || app_peer_.overlapped()) {
            error = "the client held two connections at once";
            return false;
        }
        agent_recorded_ = agent_peer_.recorded();
        app_recorded_ = app_peer_.recorded();
        std::vector<std::pair<long, RecordedConnection>> all;
        const auto agent_order = agent_peer_.sequences();
        const auto app_order = app_peer_.sequences();
        for (std::size_t i = 0; i < agent_recorded_.size(); ++i)
            all.push_back({agent_order[i], {agent_peer_.port(), &agent_recorded_[i]}});
        for (std::size_t i = 0; i < app_recorded_.size(); ++i)
            all.push_back({app_order[i], {app_peer_.port(), &app_recorded_[i]}});
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::size_t turns = 0;
        for (const auto& [order, c] : all) {
            connections_.push_back(c);
            turns += c.conversation->size();
            for (const cvn::bench::Turn& t : *c.conversation) wire_bytes_ += t.bytes.size();
        }
        if (cslRetrieve(number_, kSheet, &range, CSL_OP_RETRIEVE | CSL_OP_MACRO) != 0 ||
            agent_peer_.mismatches() + app_peer_.mismatches() != 0) {
            error = "the replayed retrieve failed or sent other bytes";
            return false;
        }
        agent_peer_.set_verify(false);
        app_peer_.set_verify(false);
        std::printf("recorded retrieve: %zu connections, %zu turns, %zu bytes on the wire\n",
                    connections_.size(), turns, wire_bytes_);
        return true;
    }

    cvn::bench::Sandbox sandbox_;
    std::string data_file_;
    std::unique_ptr<cvn::testserver::Server> server_;
    std::uint16_t number_ = 0;
    CslSheetConnection* sheet_ = nullptr;
    std::vector<std::uint8_t> request_, answer_;
    cvn::bench::ReplayPeer agent_peer_, app_peer_;
    std::vector<cvn::bench::Conversation> agent_recorded_, app_recorded_;
    std::vector<RecordedConnection> connections_;
    std::size_t wire_bytes_ = 0;
};

World* g_world = nullptr;

void retrieve(benchmark::State& state) {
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

// Against the test server's grid engine (how much of it is the server's).
void BM_LayerRetrieveOnTestServer(benchmark::State& state) {
    if (!g_world->use_test_server()) {
        state.SkipWithError("the services cannot be set");
        return;
    }
    retrieve(state);
    (void)g_world->use_replay();
}

// Against the replaying peers.
void BM_LayerRetrieve(benchmark::State& state) {
    retrieve(state);
}

// The same after the allocator stops giving freed memory back to the system
// (runs last: the setting stays). With the default setting every retrieve
// faults in fresh pages for the adapter's cell table and the answer's,
// which glibc trims away again when they are freed.
void BM_LayerRetrieveKeptPages(benchmark::State& state) {
    (void)::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    retrieve(state);
}

// The recorded connections again, without the client: the same connects,
// the same bytes written and read.
void BM_RawExchange(benchmark::State& state) {
    std::vector<std::uint8_t> scratch;
    for (auto _ : state) {
        for (const RecordedConnection& c : g_world->connections()) {
            if (!cvn::bench::play_client(c.port, *c.conversation, scratch)) {
                state.SkipWithError("the exchange did not come back");
                return;
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_world->wire_bytes()));
}

// The layer's own parts: building the request from the cell table the
// adapter read (the read itself is the sheet's work and not timed),
// decoding the answer into a new cell table (its freeing, the caller's
// work, is not timed either).
void BM_LayerEncodeOnly(benchmark::State& state) {
    CslInstance* inst = nullptr;
    CslSheetConnection* sheet = nullptr;
    (void)cslGetInfo(g_world->number(), kSheet, &inst, &sheet);
    const CslRange range{0, 0, kRows + 1, kColumns + 1};
    CslCellTable table = nullptr;
    CslRange read = range;
    (void)read_range(kSheet, &read, &table, nullptr, 0, 1);
    for (auto _ : state) {
        if (cvn::sheet::begin_request(*inst, range, inst->maxRows, inst->maxColumns) != 0 ||
            cvn::sheet::add_command(*inst, CSL_CMD_RETRIEVE,
                                    cvn::sheet::common_attributes(*inst, *sheet, 0)) != 0 ||
            cvn::sheet::add_sheet_settings(*inst, sheet->options) != 0 ||
            cvn::sheet::encode_cells(*inst, range, table) != 0 ||
            cvn::sheet::request_bytes(*inst).size() != g_world->request().size()) {
            state.SkipWithError("the request was not built");
            break;
        }
        cvn::sheet::discard_request(*inst);
    }
    (void)CSLFreeSSInfo(table, &range, 0);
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
        state.PauseTiming();
        (void)CSLFreeSSInfo(table, &range, 0);
        state.ResumeTiming();
    }
}

// The work the cell table layout itself asks of one retrieve, without the
// layer: the adapter's table read as the adapter reads it, and a second one
// of the same shape with a block for each member name where the decoded
// answer holds them (row 0 and column 0), both freed with CSLFreeSSInfo.
void BM_TableLayoutFloor(benchmark::State& state) {
    const CslRange range{0, 0, kRows + 1, kColumns + 1};
    for (auto _ : state) {
        CslCellTable tables[2] = {};
        for (CslCellTable& t : tables) {
            CslRange read = range;
            if (read_range(kSheet, &read, &t, nullptr, 0, 1) != 0) {
                state.SkipWithError("the table was not made");
                return;
            }
        }
        for (CslCellTable t : tables) (void)CSLFreeSSInfo(t, &range, 0);
    }
}

BENCHMARK(BM_LayerRetrieveOnTestServer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LayerRetrieve)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawExchange)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LayerEncodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LayerDecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TableLayoutFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LayerRetrieveKeptPages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return cvn::bench::run_in_world(
        argc, argv, "bench_retrieve", g_world, [](const cvn::bench::RatioReporter& r) {
            r.print_ratio("layer retrieve / raw exchange of its bytes", "BM_LayerRetrieve/real_time",
                          "BM_RawExchange/real_time");
            r.print_ratio("layer retrieve, freed pages kept / raw exchange",
                          "BM_LayerRetrieveKeptPages/real_time", "BM_RawExchange/real_time");
            const double on_server = r.time_of("BM_LayerRetrieveOnTestServer/real_time");
            const double replayed = r.time_of("BM_LayerRetrieve/real_time");
            if (on_server > 0 && replayed > 0)
                std::printf("test server's share of a retrieve against it: %.0f%%\n",
                            100 * (on_server - replayed) / on_server);
            r.print_ratio("request building / raw exchange", "BM_LayerEncodeOnly/real_time",
                          "BM_RawExchange/real_time");
            r.print_ratio("answer decoding / raw exchange", "BM_LayerDecodeOnly/real_time",
                          "BM_RawExchange/real_time");
            r.print_ratio("table layout floor (two tables made and freed cell by cell) / raw exchange",
                          "BM_TableLayoutFloor/real_time", "BM_RawExchange/real_time");
            const double raw = r.time_of("BM_RawExchange/real_time");
            const double floor = r.time_of("BM_TableLayoutFloor/real_time");
            if (raw > 0 && floor > 0 && replayed > 0)
                std::printf("layer retrieve / (raw exchange + table layout floor): %.2f\n",
                            replayed / (raw + floor));
        });
}
