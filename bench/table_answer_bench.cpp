// The spreadsheet layer's table answers and requests, next to a memcpy of
// the same bytes in the same run: a 10,000-row x 20-column answer of
// number runs only, the same with a member column, a string-heavy answer,
// each decoded into a new cell table (the table's freeing is not timed);
// and the number grid encoded into its request. After the runs the program
// prints each ratio to its memcpy (decoding number runs: at most 8x).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cvnsheet.h"
#include "ratio_reporter.hpp"
#include "table_answer.hpp"
#include "table_request.hpp"

namespace {

constexpr std::int32_t kRows = 10000;
constexpr std::int32_t kColumns = 20;

void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void put32(std::vector<std::uint8_t>& v, std::int32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(x) >> (8 * i)));
}

enum class Shape { Numbers, MemberColumn, Strings };

// An answer as the server writes it: runs of one code as long as they may
// grow, any other cell ending them.
std::vector<std::uint8_t> make_answer(Shape shape) {
    std::vector<std::uint8_t> v;
    put16(v, 20050);
    put16(v, 18);
    put16(v, 4);
    put32(v, 0);
    put32(v, 0);
    put32(v, kColumns);
    put32(v, kRows);
    put16(v, 17);
    put16(v, 0);
    std::size_t record = 0;
    std::uint16_t code = 0;
    auto start = [&](std::uint16_t c) {
        code = c;
        record = v.size();
        put16(v, c);
        put16(v, 0);
    };
    auto grow = [&](std::size_t n) {
        const std::uint16_t len = static_cast<std::uint16_t>(v[record + 2] | v[record + 3] << 8);
        const auto now = static_cast<std::uint16_t>(len + n);
        v[record + 2] = static_cast<std::uint8_t>(now);
        v[record + 3] = static_cast<std::uint8_t>(now >> 8);
    };
    auto length = [&]() { return static_cast<std::size_t>(v[record + 2] | v[record + 3] << 8); };
    for (std::int32_t r = 0; r < kRows; ++r) {
        for (std::int32_t c = 0; c < kColumns; ++c) {
            if (shape == Shape::Strings || (shape == Shape::MemberColumn && c == 0)) {
                const bool member = shape == Shape::MemberColumn;
                char text[16];
                const int n = std::snprintf(text, sizeof text, member ? "Member%05d" : "Text%04d", r % 10000);
                const std::uint16_t want = member ? 18 : 8;
                const std::size_t entry = (member ? 3u : 1u) + static_cast<std::size_t>(n);
                if (code != want || length() + entry >= 64000) start(want);
                if (member) {
                    v.push_back(0x20);
                    v.push_back(0);
                }
                v.push_back(static_cast<std::uint8_t>(n));
                v.insert(v.end(), text, text + n);
                grow(entry);
            } else {
                if (code != 16 || length() + 8 >= 64000) start(16);
                const double d = r * 0.5 + c;
                const auto* b = reinterpret_cast<const std::uint8_t*>(&d);
                v.insert(v.end(), b, b + 8);
                grow(8);
            }
        }
    }
    return v;
}

const std::vector<std::uint8_t>& answer(Shape shape) {
    static const std::vector<std::uint8_t> answers[] = {
        make_answer(Shape::Numbers), make_answer(Shape::MemberColumn), make_answer(Shape::Strings)};
    return answers[static_cast<int>(shape)];
}

void decode(benchmark::State& state, Shape shape) {
    const std::vector<std::uint8_t>& bytes = answer(shape);
    CslInstance instance{};  // interactive, no callbacks: no break checks
    auto sheet = std::make_unique<CslSheetConnection>();
    for (auto _ : state) {
        cvn::sheet::AnswerReader reader;
        CslRange range{};
        CslCellTable table = nullptr;
        if (cvn::sheet::start_answer(bytes.data(), static_cast<std::uint32_t>(bytes.size()), kRows, kColumns,
                                     reader, range) != 0 ||
            cvn::sheet::decode_answer(instance, *sheet, reader, range, &table, 0, 0) != 0) {
            state.SkipWithError("the answer did not decode");
            break;
        }
        benchmark::DoNotOptimize(table);
        state.PauseTiming();
        (void)CSLFreeSSInfo(table, &range, 0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void copy(benchmark::State& state, std::size_t size) {
    std::vector<std::uint8_t> from(size, 0x5a), to(size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_DecodeNumbers(benchmark::State& state) {
    decode(state, Shape::Numbers);
}
void BM_MemcpyNumbers(benchmark::State& state) {
    copy(state, answer(Shape::Numbers).size());
}
void BM_DecodeMemberColumn(benchmark::State& state) {
    decode(state, Shape::MemberColumn);
}
void BM_MemcpyMemberColumn(benchmark::State& state) {
    copy(state, answer(Shape::MemberColumn).size());
}
void BM_DecodeStrings(benchmark::State& state) {
    decode(state, Shape::Strings);
}
void BM_MemcpyStrings(benchmark::State& state) {
    copy(state, answer(Shape::Strings).size());
}

// The zero-filled table alone (what every decode must make first).
void BM_AllocTable(benchmark::State& state) {
    for (auto _ : state) {
        CslCellTable table = nullptr;
        (void)CSLAlloc2Dim(kRows, kColumns, &table);
        benchmark::DoNotOptimize(table);
        state.PauseTiming();
        (void)CSLFree2Dim(0, kRows, table);
        state.ResumeTiming();
    }
}

// The number grid encoded into its request (header, command and runs).
std::size_t g_request_size = 0;
void BM_EncodeNumbers(benchmark::State& state) {
    CslInstance instance{};
    const CslRange range{0, 0, kRows, kColumns};
    CslCellTable table = nullptr;
    (void)CSLAlloc2Dim(kRows, kColumns, &table);
    for (std::int32_t r = 0; r < kRows; ++r)
        for (std::int32_t c = 0; c < kColumns; ++c) {
            table[r][c].type = CSL_CELL_NUMBER;
            table[r][c].value.number = r * 0.5 + c;
        }
    for (auto _ : state) {
        if (cvn::sheet::begin_request(instance, range, kRows, kColumns) != 0 ||
            cvn::sheet::add_command(instance, CSL_CMD_RETRIEVE, 0) != 0 ||
            cvn::sheet::encode_cells(instance, range, table) != 0) {
            state.SkipWithError("the grid did not encode");
            break;
        }
        g_request_size = cvn::sheet::request_bytes(instance).size();
        benchmark::DoNotOptimize(g_request_size);
        cvn::sheet::discard_request(instance);
    }
    (void)CSLFree2Dim(0, kRows, table);
    (void)CSLFree(instance.builder);
}
void BM_MemcpyRequest(benchmark::State& state) {
    copy(state, g_request_size);
}

BENCHMARK(BM_DecodeNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMemberColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyMemberColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllocTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRequest)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The heap of a host that has run for a while: the blocks a freed table
    // gives back stay with the process instead of going back to the kernel
    // at every iteration (which would time page faults, not decoding).
    (void)mallopt(M_TRIM_THRESHOLD, 512 << 20);
    (void)mallopt(M_TOP_PAD, 64 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    cvn::bench::RatioReporter reporter(cvn::bench::RatioReporter::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio("decode / memcpy, 10,000 x 20 number runs (goal: at most 8)", "BM_DecodeNumbers",
                         "BM_MemcpyNumbers");
    reporter.print_ratio("of which the zero-filled table alone / memcpy", "BM_AllocTable",
                         "BM_MemcpyNumbers");
    reporter.print_ratio("decode / memcpy, with a member column", "BM_DecodeMemberColumn",
                         "BM_MemcpyMemberColumn");
    reporter.print_ratio("decode / memcpy, string-heavy", "BM_DecodeStrings", "BM_MemcpyStrings");
    reporter.print_ratio("encode / memcpy of the request, 10,000 x 20 numbers", "BM_EncodeNumbers",
                         "BM_MemcpyRequest");
    benchmark::Shutdown();
    return 0;
}
