// The console report of a benchmark program that keeps the time per
// iteration of every run, so that its main can print ratios of two runs
// after them all (ours against a reference measured in the same run).
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace cvn::bench {

class RatioReporter final : public benchmark::ConsoleReporter {
public:
    enum class Clock { Real, Cpu };
    // Colours only on a terminal, as the library's own console report.
    explicit RatioReporter(Clock clock = Clock::Real)
        : ConsoleReporter(::isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular), clock_(clock) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                times_[r.benchmark_name()] =
                    clock_ == Clock::Real ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The time per iteration of a run, or a negative number when it did not
    // run.
    double time_of(const std::string& name) const {
        const auto t = times_.find(name);
        return t == times_.end() ? -1 : t->second;
    }
    // Prints "what: ours / reference" when both ran.
    void print_ratio(const std::string& what, const std::string& ours, const std::string& reference) const {
        const auto a = times_.find(ours);
        const auto b = times_.find(reference);
        if (a == times_.end() || b == times_.end() || b->second <= 0) return;
        std::printf("%s: %.2f\n", what.c_str(), a->second / b->second);
    }

private:
    Clock clock_;
    std::map<std::string, double> times_;
};

// The main of a benchmark program that starts a world of its own first:
// starts it (a failure is printed with the program's name), points `global`
// at it for the runs, runs the benchmarks and hands the report to `ratios`
// to print its ratio lines.
template <typename World, typename Ratios>
int run_in_world(int argc, char** argv, const char* program, World*& global, Ratios ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    World world;
    std::string error;
    if (!world.start(error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 1;
    }
    global = &world;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    ratios(reporter);
    benchmark::Shutdown();
    global = nullptr;
    return 0;
}

}  // namespace cvn::bench
