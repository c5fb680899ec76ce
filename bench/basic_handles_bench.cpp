// The Basic bindings' handle table when an outline ends: closing an outline
// with N numbered members (next to another outline with as many, which
// stays) against ending the same N member numbers one by one, from 1,000
// to 100,000 members. Both drop N numbers from a table of 2N, so a cost in
// proportion to what is dropped keeps the ratio flat; after the runs the
// program prints it for each N.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cvn/basic_handles.hpp"
#include "ratio_reporter.hpp"

namespace {

using cvn::api::HandleKind;

// Two outlines of n members each under one context; the members are the
// bytes of a block of their own (the table reads no pointer).
struct Outlines {
    explicit Outlines(std::size_t n) : members(2 * n) {}
    void number() {
        (void)cvn::api::handle_number(&closed, HandleKind::Outline, &context);
        (void)cvn::api::handle_number(&kept, HandleKind::Outline, &context);
        const std::size_t n = members.size() / 2;
        for (std::size_t i = 0; i < n; ++i) {
            (void)cvn::api::handle_number(&members[i], HandleKind::Member, &closed);
            (void)cvn::api::handle_number(&members[n + i], HandleKind::Member, &kept);
        }
    }
    void end_all() {
        cvn::api::drop_handle_numbers(&closed);
        cvn::api::drop_handle_numbers(&kept);
    }
    char context = 0;
    char closed = 0;
    char kept = 0;
    std::vector<char> members;
};

void BM_CloseOutline(benchmark::State& state) {
    Outlines o(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        o.number();
        state.ResumeTiming();
        cvn::api::drop_handle_numbers(&o.closed);
        state.PauseTiming();
        o.end_all();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CloseOutline)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_DropEachNumber(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Outlines o(n);
    for (auto _ : state) {
        state.PauseTiming();
        o.number();
        state.ResumeTiming();
        for (std::size_t i = 0; i < n; ++i) cvn::api::drop_handle_numbers(&o.members[i]);
        state.PauseTiming();
        o.end_all();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DropEachNumber)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    cvn::bench::RatioReporter reporter(cvn::bench::RatioReporter::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* n : {"1000", "10000", "100000"})
        reporter.print_ratio(std::string("close outline / each number dropped, ") + n + " members",
                             std::string("BM_CloseOutline/") + n, std::string("BM_DropEachNumber/") + n);
    benchmark::Shutdown();
    return 0;
}
