// The SQL drill-down's rule matcher: a twelve-star pattern against an
// 80-byte member that fails only at its last byte, beside a one-star match
// of the same member. The plain recursion is exponential in the stars; the
// matcher remembers failed sub-matches and must stay within 1000 times the
// one-star match.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "matcher.hpp"
#include "ratio_reporter.hpp"

namespace {

const std::string kMember = std::string(79, 'a') + "b";
const std::string kTwelveStars = "*a*a*a*a*a*a*a*a*a*a*a*c";
const std::string kOneStar = "*b";

void BM_TwelveStarsFailing(benchmark::State& state) {
    for (auto _ : state) {
        cvn::sqlx::Captures c;
        std::string hold;
        benchmark::DoNotOptimize(cvn::sqlx::MatchRule(kMember, kTwelveStars, c, hold));
    }
}
BENCHMARK(BM_TwelveStarsFailing);

void BM_OneStarMatching(benchmark::State& state) {
    for (auto _ : state) {
        cvn::sqlx::Captures c;
        std::string hold;
        benchmark::DoNotOptimize(cvn::sqlx::MatchRule(kMember, kOneStar, c, hold));
    }
}
BENCHMARK(BM_OneStarMatching);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    cvn::sqlx::Captures c;
    std::string hold;
    if (cvn::sqlx::MatchRule(kMember, kTwelveStars, c, hold) != 0 ||
        cvn::sqlx::MatchRule(kMember, kOneStar, c, hold) != 1) {
        std::fprintf(stderr, "the matcher's results are wrong\n");
        return 1;
    }
    cvn::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio("twelve stars failing / one star matching (at most 1000)", "BM_TwelveStarsFailing",
                         "BM_OneStarMatching");
    benchmark::Shutdown();
    return 0;
}
