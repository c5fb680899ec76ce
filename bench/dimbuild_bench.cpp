// The dimension build against its floor: parent-child text of 10,000 and
// 100,000 members in three shapes (one parent with every child; 100
// parents; a three-level tree of 10 groups of 10 parents), and the
// three-level tree as generation records (GEN 2 to 4) and as level records
// (LEVEL 0 to 2), built with
// nxShrScanObject from 4096-byte chunks into an outline that holds only the
// dimension, next to the same members added directly with
// nxShrOtlAddMember under parents held by handle. Its main prints the
// ratio of each shape and size after the runs; a ratio that grows with
// the size is a step that is quadratic somewhere. Every timed build, and
// every floor, starts with cold memory: the C library's heap gives its free
// pages back first, so each one faults in the pages it needs, as a build in
// a busy process does, and neither side profits from pages the other
// faulted in. The ratios are of CPU time. The per-record cost of each shape from the smallest to the
// largest size follows the ratios.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "cvn/test/rules_file_builder.hpp"
#include "cvnapi_otl_engine.h"
#include "cvnoutshr.h"
#include "cvnshare_build.h"
#include "cvn/test/malloc_session.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace rules = cvn::test::rules;
using cvn::test::Bytes;

constexpr std::size_t kChunk = 4096;

enum Shape : int { kFlat = 0, kHundredParents = 1, kThreeLevels = 2, kGenerations = 3, kLevels = 4 };
const char* const kShapeNames[] = {"flat", "100 parents", "three levels", "generations 2-4", "levels 0-2"};
constexpr int kShapes[] = {kFlat, kHundredParents, kThreeLevels, kGenerations, kLevels};

// The rules file of each kind of record: parent-child, generation, level.
std::string g_rules[3];

int rules_of(Shape shape) {
    return shape == kGenerations ? 1 : shape == kLevels ? 2 : 0;
}

// The C library's heap in the caller's form, with member information
// records of the long form.
CvnSessionBlock session() {
    CvnSessionBlock s = cvn::test::malloc_session();
    s.api_version = 0x50200;
    return s;
}

// The members of a shape as {parent index, name}: index -1 is the
// dimension, else an earlier member.
struct Member {
    int parent;
    std::string name;
};

std::vector<Member> members(Shape shape, int n) {
    std::vector<Member> out;
    out.reserve(static_cast<std::size_t>(n));
    int leaves_from = 0;
    int parents = 0;
    if (shape == kHundredParents) {
        for (int i = 0; i < 100; ++i) out.push_back({-1, "P" + std::to_string(i)});
        leaves_from = 0;
        parents = 100;
    } else if (shape == kThreeLevels || shape == kGenerations || shape == kLevels) {
        for (int i = 0; i < 10; ++i) out.push_back({-1, "G" + std::to_string(i)});
        for (int i = 0; i < 100; ++i) out.push_back({i % 10, "P" + std::to_string(i)});
        leaves_from = 10;
        parents = 100;
    }
    for (int i = static_cast<int>(out.size()); i < n; ++i) {
        const int parent = parents == 0 ? -1 : leaves_from + i % parents;
        out.push_back({parent, "M" + std::to_string(i)});
    }
    return out;
}

std::string records(Shape shape, const std::vector<Member>& list) {
    std::string text;
    if (shape == kGenerations || shape == kLevels) {
        // One record per leaf: its path from the group down, or up from
        // the leaf.
        for (const Member& m : list) {
            if (m.parent < 10) continue;
            const Member& parent = list[static_cast<std::size_t>(m.parent)];
            const std::string& group = list[static_cast<std::size_t>(parent.parent)].name;
            text += shape == kGenerations ? group + ',' + parent.name + ',' + m.name + '\n'
                                          : m.name + ',' + parent.name + ',' + group + '\n';
        }
        return text;
    }
    for (const Member& m : list) {
        text += m.parent < 0 ? std::string("Product") : list[static_cast<std::size_t>(m.parent)].name;
        text += ',';
        text += m.name;
        text += '\n';
    }
    return text;
}

// An outline holding only the dimension.
CvnOtlData* dimension_outline(CvnSessionBlock& s, CvnOtlItem** dimension) {
    CvnOutlineInfo info{};
    CvnOtlData* o = nullptr;
    if (nxShrOtlNewOutline(&s, &info, &o) != 0) std::abort();
    CvnMemberInfo product{};
    std::strcpy(product.head.name, "Product");
    if (nxShrOtlAddMember(o, &product, nullptr, nullptr, dimension, 0) != 0) std::abort();
    return o;
}

struct Source {
    const std::string* text = nullptr;
    std::size_t at = 0;
    char buffer[kChunk + 1];

    static std::int32_t call(CvnShrRecordSource* block, char** out) {
        auto* self = static_cast<Source*>(block->state);
        if (block->operation == CVNSHR_SOURCE_READ) {
            const std::size_t n = std::min(kChunk, self->text->size() - self->at);
            std::memcpy(self->buffer, self->text->data() + self->at, n);
            self->buffer[n] = '\0';
            self->at += n;
            block->length = static_cast<std::int16_t>(n);
            *out = self->buffer;
        }
        return 0;
    }
};

void BM_DimBuild(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    const std::string text = records(shape, members(shape, n));
    CvnSessionBlock s = session();
    for (auto _ : state) {
        state.PauseTiming();
        CvnOtlItem* dimension = nullptr;
        CvnOtlData* o = dimension_outline(s, &dimension);
        Source source;
        source.text = &text;
        CvnShrMbrUnknown* unknown = nullptr;
        (void)::malloc_trim(0);
        state.ResumeTiming();
        const std::int32_t rc = nxShrScanObject(&s, o, g_rules[rules_of(shape)].c_str(), 0, &Source::call,
                                                &source, &unknown, nullptr);
        state.PauseTiming();
        if (rc != 0) state.SkipWithError("the build failed");
        std::uint32_t count = 0;
        (void)nxShrFreeMbrUnknown(&s, unknown);
        CvnOtlItem* first = nullptr;
        (void)nxShrOtlGetChild(o, dimension, &first);
        for (CvnOtlItem* m = first; m != nullptr; (void)nxShrOtlGetNextSibling(o, m, &m)) ++count;
        if (count == 0) state.SkipWithError("nothing was built");
        (void)nxShrOtlCloseOutline(o);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Floor(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    const std::vector<Member> list = members(shape, n);
    CvnSessionBlock s = session();
    std::vector<CvnOtlItem*> handle(list.size()), last(list.size() + 1);
    for (auto _ : state) {
        state.PauseTiming();
        CvnOtlItem* dimension = nullptr;
        CvnOtlData* o = dimension_outline(s, &dimension);
        std::fill(last.begin(), last.end(), nullptr);
        (void)::malloc_trim(0);
        state.ResumeTiming();
        for (std::size_t i = 0; i < list.size(); ++i) {
            const int p = list[i].parent;
            CvnMemberInfo info{};
            std::memcpy(info.head.name, list[i].name.c_str(), list[i].name.size() + 1);
            CvnOtlItem* parent = p < 0 ? dimension : handle[static_cast<std::size_t>(p)];
            CvnOtlItem*& previous = last[static_cast<std::size_t>(p + 1)];
            if (nxShrOtlAddMember(o, &info, parent, previous, &handle[i], 0) != 0) {
                state.SkipWithError("an add failed");
                break;
            }
            previous = handle[i];
        }
        state.PauseTiming();
        (void)nxShrOtlCloseOutline(o);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void shapes(benchmark::internal::Benchmark* b) {
    for (int shape : kShapes) {
        for (int n : {10000, 100000}) b->Args({shape, n});
    }
}

BENCHMARK(BM_DimBuild)->Apply(shapes)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Floor)->Apply(shapes)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Comma-separated fields of Product: PARENT and CHILD (method 6), GEN 2 to
// 4 (method 1) or LEVEL 0 to 2 (method 5).
std::string rules_file(int kind) {
    static const struct {
        std::int16_t method;
        std::int16_t types[3];
        std::int16_t numbers[3];
        int count;
    } kKinds[] = {{6, {CVNSHR_HDR_PARENT, CVNSHR_HDR_CHILD, 0}, {0, 0, 0}, 2},
                  {1, {CVNSHR_HDR_GEN, CVNSHR_HDR_GEN, CVNSHR_HDR_GEN}, {2, 3, 4}, 3},
                  {5, {CVNSHR_HDR_LEVEL, CVNSHR_HDR_LEVEL, CVNSHR_HDR_LEVEL}, {0, 1, 2}, 3}};
    const auto& k = kKinds[kind];
    rules::HeaderV2 h;
    h.field_count = static_cast<std::uint16_t>(k.count);
    rules::DimV2 d;
    d.name = "Product";
    d.method = k.method;
    d.dimension_type = -1;
    h.dims = {d};
    std::vector<Bytes> list;
    list.push_back(rules::rule_record(1, std::nullopt, {{CVNSHR_ITEM_DELIMITER, Bytes().u8(',')}}));
    for (int i = 0; i < k.count; ++i) {
        list.push_back(
            rules::rule_record(1, std::nullopt,
                               {{CVNSHR_ITEM_BUILD_DEFINITION, Bytes()
                                                                   .i16(static_cast<std::int16_t>(i + 1))
                                                                   .i16(k.types[i])
                                                                   .i16(k.numbers[i])
                                                                   .text("Product")}}));
    }
    Bytes b;
    b.raw(rules::container_start()).raw(rules::object_header(900, "s", "a", "d", "u", 0));
    b.raw(rules::opcode(rules::kRuleHeader, 2, rules::header_v2(h)));
    b.raw(rules::opcode(rules::kRuleList, 2, rules::rule_list(list)));
    b.raw(rules::opcode(rules::kEnd, 1, Bytes()));
    return std::string(b.data().begin(), b.data().end());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    char templ[] = "/tmp/cvnbench.XXXXXX";
    if (::mkdtemp(templ) == nullptr) return 1;
    const std::string dir = templ;
    for (int kind = 0; kind < 3; ++kind) {
        g_rules[kind] = dir + "/dimbuild" + std::to_string(kind) + ".rul";
        const std::string bytes = rules_file(kind);
        FILE* f = std::fopen(g_rules[kind].c_str(), "wb");
        if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
        std::fclose(f);
    }
    CvnOtlEngine engine{};
    cVNGetOutlineEngine(&engine);
    nxShrSetOutlineEngine(&engine);

    // Ratios of CPU time: on a shared machine the wall clock also counts the
    // time other programs hold the processor; page faults are CPU time.
    cvn::bench::RatioReporter reporter(cvn::bench::RatioReporter::Clock::Cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int shape : kShapes) {
        for (int n : {10000, 100000}) {
            const std::string args =
                "/" + std::to_string(shape) + "/" + std::to_string(n) + "/iterations:2/real_time";
            reporter.print_ratio(
                std::string("build / floor, ") + kShapeNames[shape] + ", " + std::to_string(n),
                "BM_DimBuild" + args, "BM_Floor" + args);
        }
    }
    for (int shape : kShapes) {
        const auto per_record = [&](int n) {
            return reporter.time_of("BM_DimBuild/" + std::to_string(shape) + "/" + std::to_string(n) +
                                    "/iterations:2/real_time") /
                   n;
        };
        if (per_record(10000) > 0 && per_record(100000) > 0)
            std::printf("build per record, %s, 100000 / 10000 (target at most 1.5): %.2f\n",
                        kShapeNames[shape], per_record(100000) / per_record(10000));
    }
    for (const std::string& path : g_rules) std::remove(path.c_str());
    ::rmdir(dir.c_str());
    benchmark::Shutdown();
    return 0;
}
