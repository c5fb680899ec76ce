// A 20,000-row x 5-column drill-through report read through CvnDTAPIGetData
// in blocks of 500 rows from the drill-through test service on 127.0.0.1,
// next to a raw client on the test server's framing that fetches the same
// blocks from the same service in the same run: each block a request on its
// own connection followed by the closing request, as the client sends them,
// its reply read into items. After the runs the program prints the ratio of
// the two.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_sandbox.hpp"
#include "cvn/drillsvc/service.hpp"
#include "cvn/testserver/framing.hpp"
#include "cvndtapi.h"
#include "ratio_reporter.hpp"

namespace {

namespace ds = cvn::drillsvc;
namespace ts = cvn::testserver;

// Times two ways of reading the same report to its end. World holds what both need: the running
// service, an API handle with the report executed, and the raw client's session key and first
// request. Its start must succeed before either benchmark runs, since both reach it through
// g_world. Each iteration reads until a block without rows and checks that kRows rows came, so a
// short read gives an error and not a fast time.
constexpr std::int64_t kRows = 20000;
constexpr std::int64_t kColumns = 5;
// Full blocks make 20,000 / 500 = 40 replies with rows; the readers below then ask once more and
// get the empty one that ends the report.
constexpr std::size_t kBlockRows = 500;
constexpr std::uint32_t kReportId = 201;

// One report of kRows rows: two character columns, two numeric ones and a
// longer character one, every column displayed in catalogue order.
ds::Catalogue bench_catalogue(const std::string& password) {
    ds::DrillReport r;
    r.entry = {kReportId, "Bench rows", 1, 0x0B0E0001, 0x0B0E0002};
    const char* names[kColumns] = {"region", "product", "units", "amount", "remark"};
    const char* kinds[kColumns] = {"<C>", "<C>", "<N>", "<N>", "<C>"};
    for (std::int32_t c = 0; c < kColumns; ++c) {
        ds::ColumnDescriptor d;
        d.opaque[0] = 2010 + static_cast<std::uint32_t>(c);
        d.table = "ROWS";
        d.column = names[c];
        d.kind = kinds[c];
        d.display_order = c + 1;
        r.columns.push_back(d);
    }
    const char* regions[] = {"East", "West", "North", "South"};
    const char* products[] = {"Cola", "Root Beer", "Cream Soda", "Lemonade", "Iced Tea"};
    r.rows.reserve(kRows);
    for (std::int64_t i = 0; i < kRows; ++i) {
        // The values follow from i alone, so each run reads the same data: row 7 is South, Cream
        // Soda, 8, 91.25 and "row remark number 7".
        r.rows.push_back({regions[i % 4], products[i % 5], std::to_string(i % 997 + 1),
                          std::to_string(i * 13 % 100000) + ".25", "row remark number " + std::to_string(i)});
    }
    ds::Catalogue cat;
    cat.hosts = {"127.0.0.1"};
    cat.users = {{"drill", password}};
    cat.reports = {std::move(r)};
    return cat;
}

// A raw client of the service: requests written with the test server's
// message writer, replies read with its message reader.
class RawClient {
public:
    explicit RawClient(std::uint16_t port) : port_(port) {}

    // One request on its own connection, then the closing request and its
    // empty answer. False when the connection or a reply fails.
    bool exchange(std::uint16_t code, std::uint32_t key, const std::vector<ts::Item>& items,
                  ts::Message& reply) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // From here ok gates each step, so a failure skips the rest and falls through to the one
        // close at the end.
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        Source src(fd);
        std::string error;
        if (ok) ok = send(fd, code, key, items);
        // Success means only that the reply could be read; a status inside it is left for the
        // caller to check.
        if (ok) ok = ts::read_message(src, false, reply, error) == ts::ReadStatus::Ok;
        if (ok) ok = send(fd, ds::kReqClosing, 0, {});
        ts::Message closing;
        if (ok) ok = ts::read_message(src, false, closing, error) == ts::ReadStatus::Ok;
        ::close(fd);
        return ok;
    }

private:
    class Source final : public ts::ByteSource {
    public:
        explicit Source(int fd) : fd_(fd) {}
        // recv may hand over fewer bytes than asked, so this loops until n have come. A result
        // below n tells the reader that the connection ended or recv failed.
        std::size_t read_full(std::uint8_t* dst, std::size_t n) override {
            std::size_t got = 0;
            while (got < n) {
                const ssize_t r = ::recv(fd_, dst + got, n - got, 0);
                if (r <= 0) break;
                got += static_cast<std::size_t>(r);
            }
            return got;
        }

    private:
        int fd_;
    };

    static bool send(int fd, std::uint16_t code, std::uint32_t key, const std::vector<ts::Item>& items) {
        ts::MessageWriter w;
        // The item count goes out ahead of the items, in 16 bits, so a request can hold at most
        // 65,535 of them.
        w.open_request(code, static_cast<std::uint16_t>(items.size()), key);
        for (const ts::Item& i : items) w.add(i);
        w.end();
        const ts::Bytes bytes = w.take_stream();
        return ts::send_all(fd, bytes.data(), bytes.size());
    }

    std::uint16_t port_;
};

class World {
public:
    bool start(std::string& error) {
        if (!sandbox_.make("cvndrill", CVN_MDB_FILE, error)) return false;
        const std::string password = cvn::bench::run_password("Drill-");
        ds::ServiceOptions options;
        options.catalogue = bench_catalogue(password);
        options.rows_per_block = kBlockRows;
        service_ = std::make_unique<ds::Service>(std::move(options));
        if (!service_->start(error)) return false;
        const char* pevra = std::getenv("PEVRAPATH");
        std::filesystem::copy_file(CVN_MDB_FILE, std::string(pevra) + "/bin/corvane.mdb");
        // The port is taken from the started service. The temporary stream closes at the end of
        // the statement, so the file is written out before the first API call.
        std::ofstream(std::string(std::getenv("WINDIR")) + "/win.ini")
            << "[DRILLSVC]\r\nPORT=" << service_->port() << "\r\n";

        // The exports: a context connected with the report executed.
        if (CvnDTAPIInit(0, &handle_) != 0) return fail("CvnDTAPIInit", error);
        const char* members[] = {"Bench"};
        const std::string link = "Bench\n@@SYSSERVER=DSN=127.0.0.1;UID=drill;PWD=" + password;
        if (CvnDTAPISetConnection(handle_, members, 1, link.c_str()) != 0)
            return fail("SetConnection", error);
        if (CvnDTAPIConnect(handle_) != 0) return fail("Connect", error);
        if (CvnDTAPIExecuteReport(handle_, 0) != 0) return fail("ExecuteReport", error);

        // The raw client: its own login, and the report's descriptors as
        // the service sends them (every column displayed).
        raw_ = std::make_unique<RawClient>(service_->port());
        ts::Message reply;
        // No key exists yet, hence kNoSession. The answer is a status, 0 for success, then the
        // session key; the item count is tested before either is indexed.
        if (!raw_->exchange(ds::kReqLogin, ds::kNoSession,
                            {ts::make_string("DSN=127.0.0.1;UID=drill;PWD=" + password)}, reply) ||
            reply.items.size() != 2 || reply.items[0].u32() != 0) {
            error = "the raw login failed";
            return false;
        }
        raw_key_ = reply.items[1].u32();
        ds::ReportEntry entry;
        // The catalogue has one report, so the answer is a leading item and one encoded entry,
        // which the next request sends back to ask for the columns.
        if (!raw_->exchange(ds::kReqListReports, raw_key_,
                            {ts::make_string("@@SYSSERVER=DSN=127.0.0.1"), ts::make_string("Bench")},
                            reply) ||
            reply.items.size() != 2 || !ds::decode_entry(reply.items[1].data, entry)) {
            error = "the raw report list failed";
            return false;
        }
        if (!raw_->exchange(ds::kReqReportColumns, raw_key_,
                            {ts::make_item(ts::kRecord50, ds::encode_entry(entry))}, reply) ||
            reply.items.size() != kColumns + 1) {
            error = "the raw report columns failed";
            return false;
        }
        // The report id fills the first two bytes, low byte first: 201 gives C9 00. An id above
        // 65535 would lose its upper bits here.
        ts::Bytes head(ds::kDescriptorBytes, 0);
        head[0] = static_cast<std::uint8_t>(kReportId);
        head[1] = static_cast<std::uint8_t>(kReportId >> 8);
        first_call_ = {ts::make_item(ts::kRecord50, head)};
        for (std::size_t i = 1; i < reply.items.size(); ++i) first_call_.push_back(reply.items[i]);
        return true;
    }
    // Both sessions end before the service stops, because the logout needs a service that still
    // answers. Each part is tested first, so a World whose start failed halfway can be destroyed
    // too; raw_key_ is still 0 when no login succeeded.
    ~World() {
        if (handle_ != nullptr) (void)CvnDTAPIExit(handle_);
        if (raw_ && raw_key_ != 0) {
            ts::Message reply;
            (void)raw_->exchange(ds::kReqLogout, raw_key_, {}, reply);
        }
        if (service_) service_->stop();
    }

    CVNDT_HANDLE handle() const { return handle_; }

    // The raw client's reading of the whole report: the rows it received,
    // -1 when an exchange failed.
    std::int64_t raw_read() {
        std::int64_t rows = 0;
        // Only the first request names the report and its columns; the later ones carry no items
        // and rely on the session key to get the next block.
        for (bool first = true;; first = false) {
            ts::Message reply;
            if (!raw_->exchange(ds::kReqReportData, raw_key_, first ? first_call_ : std::vector<ts::Item>{},
                                reply) ||
                reply.items.size() < 2 || reply.items[0].u32() != 0)
                return -1;
            // n counts the items after it: the column count and the cells. A full block has n = 1
            // + 500 * 5 = 2501, so the reply holds 2503 items and (2501 - 1) / 5 adds 500 rows.
            const std::uint32_t n = reply.items[1].u32();
            if (n == 0) return rows;
            const std::uint32_t c = reply.items.size() > 2 ? reply.items[2].u32() : 0;
            // A column count of zero is refused here, ahead of the division.
            if (c == 0 || reply.items.size() != n + 2) return -1;
            rows += (n - 1) / c;
        }
    }

private:
    // The result is false in every case, so callers can return it directly. Without a handle the
    // message carries number 0 and an empty text.
    bool fail(const char* what, std::string& error) {
        std::int32_t number = 0;
        char text[300] = "";
        if (handle_ != nullptr) (void)CvnDTAPIGetError(handle_, &number, text, sizeof text);
        error = std::string(what) + " failed: " + std::to_string(number) + " " + text;
        return false;
    }

    cvn::bench::Sandbox sandbox_;
    std::unique_ptr<ds::Service> service_;
    CVNDT_HANDLE handle_ = nullptr;
    std::unique_ptr<RawClient> raw_;
    std::uint32_t raw_key_ = 0;
    std::vector<ts::Item> first_call_;
};

World* g_world = nullptr;

void BM_DrillGetData(benchmark::State& state) {
    for (auto _ : state) {
        std::int64_t total = 0;
        // The report is not executed again between iterations, so each later one relies on the
        // call after the empty block starting over at the first row.
        for (;;) {
            CvnDTDataCell** cells = nullptr;
            std::int32_t rows = 0;
            std::int32_t columns = 0;
            if (CvnDTAPIGetData(g_world->handle(), &cells, &rows, &columns) != 0) {
                total = -1;
                break;
            }
            // Leaving here also keeps the index below valid, as it would be -1 with no rows. For a
            // full block it is 500 * 5 - 1 = 2499, the last cell.
            if (rows == 0) break;
            benchmark::DoNotOptimize(cells[rows * columns - 1]->text[0]);
            total += rows;
        }
        if (total != kRows) {
            state.SkipWithError("the report did not come whole");
            break;
        }
    }
    state.counters["rows"] = static_cast<double>(kRows);
}

void BM_RawBlocks(benchmark::State& state) {
    for (auto _ : state) {
        if (g_world->raw_read() != kRows) {
            state.SkipWithError("the raw read did not come whole");
            break;
        }
    }
    state.counters["rows"] = static_cast<double>(kRows);
}

// Waiting for the service's replies does not count as CPU time, so wall time is measured.
// UseRealTime also adds the /real_time ending to the names that main looks up.
BENCHMARK(BM_DrillGetData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return cvn::bench::run_in_world(argc, argv, "bench_drill_data", g_world,
                                    [](const cvn::bench::RatioReporter& r) {
                                        r.print_ratio("CvnDTAPIGetData report read / raw client",
                                                      "BM_DrillGetData/real_time", "BM_RawBlocks/real_time");
                                    });
}
