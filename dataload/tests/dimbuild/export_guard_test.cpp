// The dimension build's exports under the library's guard: an allocation
// failure thrown inside a build (here by the record source the build calls)
// answers the session allocator's out-of-memory number instead of ending the
// caller, and the build keeps nothing: its blocks are freed, its files closed,
// an empty error file removed and no unknown member list handed over. The
// outline keeps the changes of the records built before the throw.
#include <gtest/gtest.h>

#include <new>

#include "build_support.hpp"
#include "cvnsys_base.h"

namespace cvn::share::test {
namespace {

// A chunk source whose n-th call of one operation throws std::bad_alloc.
struct ThrowingSource : ChunkSource {
    int throw_op = 0;
    int throw_at = 0;  // 1-based among the calls of throw_op
    int seen = 0;
    static std::int32_t call(CvnShrRecordSource* block, char** out) {
        auto* self = static_cast<ThrowingSource*>(block->state);
        if (block->operation == self->throw_op && ++self->seen == self->throw_at) throw std::bad_alloc();
        return ChunkSource::call(block, out);
    }
};

TEST_F(BuildTest, AnAllocationThrownInsideTheBuildAnswersOutOfMemoryAndKeepsNothing) {
    const struct {
        const char* name;
        int op;
        int at;
        const char* result;  // Product's children after the build
    } kCases[] = {
        {"opening the source", CVNSHR_SOURCE_OPEN, 1, "  Cola\n  Tea\n"},
        {"the first read", CVNSHR_SOURCE_READ, 1, "  Cola\n  Tea\n"},
        {"a read after two records", CVNSHR_SOURCE_READ, 3, "  Cola\n  Tea\n  Juice\n  Milk\n"},
    };
    const std::size_t fds = open_descriptors();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto o = outline(kStart);
        ThrowingSource source;
        source.chunks = {"Product,Juice\n", "Product,Milk\n", "Product,Water\n"};
        source.throw_op = c.op;
        source.throw_at = c.at;
        CvnShrMbrUnknown* list = nullptr;
        EXPECT_EQ(nxShrScanObject(session.get(), o.get(),
                                  write_rules(parent_child_rules(pc_dim("Product"))).c_str(), 0,
                                  &ThrowingSource::call, &source, &list, error_path().c_str()),
                  CVNSD_NO_MEMORY);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(open_descriptors(), fds);
        EXPECT_FALSE(error_file_exists());
        EXPECT_EQ(tree(o.get()), expected(std::string("Product\n") + c.result + "Market\n  East\n  West\n"));
        o.reset();
        EXPECT_EQ(heap.live_blocks(), 0u) << "the build left a block";
    }
}

// Installing the engine's table runs under the guard too; a table given
// twice, then taken away, leaves the build failing as without an engine.
TEST_F(BuildTest, AnEngineTableTakenAwayFailsTheBuildAsTheOutlineCannotBeRead) {
    auto o = outline(kStart);
    CvnOtlEngine engine{};
    cVNGetOutlineEngine(&engine);
    nxShrSetOutlineEngine(&engine);
    nxShrSetOutlineEngine(nullptr);
    ChunkSource source;
    source.chunks = {"Product,Juice\n"};
    EXPECT_EQ(run(o.get(), write_rules(parent_child_rules(pc_dim("Product"))), source, error_path().c_str()),
              1090012);
}

}  // namespace
}  // namespace cvn::share::test
