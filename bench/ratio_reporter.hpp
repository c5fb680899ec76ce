// The console report of a benchmark program that keeps the time per
// iteration of every run, so that its main can print ratios of two runs
// after them all (ours against a reference measured in the same run).
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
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
                const double t = clock_ == Clock::Real ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
                times_[r.benchmark_name()] = t;
                // Each repetition (--benchmark_repetitions) at its index,
                // so that two runs' repetitions pair up by index.
                std::vector<double>& each = repetitions_[r.benchmark_name()];
                const auto at = static_cast<std::size_t>(r.repetition_index < 0 ? 0 : r.repetition_index);
                if (each.size() <= at) each.resize(at + 1, -1);
                each[at] = t;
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
    // Prints "what: ours / reference" when both ran (of their last
    // repetitions); when both ran repeatedly, a second line gives the
    // least, the median and the greatest ratio of repetitions of the same
    // index.
    void print_ratio(const std::string& what, const std::string& ours, const std::string& reference) const {
        const auto a = times_.find(ours);
        const auto b = times_.find(reference);
        if (a == times_.end() || b == times_.end() || b->second <= 0) return;
        std::printf("%s: %.2f\n", what.c_str(), a->second / b->second);
        const std::vector<double> ratios = paired_ratios(ours, reference);
        if (ratios.size() < 2) return;
        const std::size_t n = ratios.size();
        const double median = n % 2 != 0 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
        std::printf("%s, %zu repetitions: min %.2f, median %.2f, max %.2f\n", what.c_str(), n, ratios.front(),
                    median, ratios.back());
    }

private:
    // Ratios of the repetitions of ours to those of reference with the
    // same index, ascending.
    std::vector<double> paired_ratios(const std::string& ours, const std::string& reference) const {
        std::vector<double> ratios;
        const auto a = repetitions_.find(ours);
        const auto b = repetitions_.find(reference);
        if (a == repetitions_.end() || b == repetitions_.end()) return ratios;
        for (std::size_t i = 0; i < a->second.size() && i < b->second.size(); ++i) {
            if (a->second[i] > 0 && b->second[i] > 0) ratios.push_back(a->second[i] / b->second[i]);
        }
        std::sort(ratios.begin(), ratios.end());
        return ratios;
    }

    Clock clock_;
    std::map<std::string, double> times_;
    std::map<std::string, std::vector<double>> repetitions_;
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
