// The marks of the dimension build: a dimension with its subtree, a member
// with the siblings that follow it, one member's low byte, unknown names,
// and a read-only outline marked all the same.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine_world.hpp"

namespace cvn::outline::test {
namespace {

using cvn::test::TestHeap;
using cvn::test::TestSession;

constexpr std::string_view kTree =
    "Product\n"
    "  A\n"
    "    A1\n"
    "  B\n"
    "    B1\n"
    "  C\n"
    "Market\n"
    "  East\n";

// The names of the marked members in pre-order, each with its mark.
std::string marked(const CvnOtlData* o) {
    std::string out;
    for (const char* name : {"Product", "A", "A1", "B", "B1", "C", "Market", "East"}) {
        const CvnOtlItem* i = find(o, name);
        if (i->mark != 0) out += std::string(name) + "=" + std::to_string(i->mark) + " ";
    }
    return out;
}

TEST(Marks, DimensionsMembersAndValues) {
    TestHeap heap;
    TestSession session;
    const struct {
        const char* name;
        std::function<std::int32_t(CVN_HOUTLINE)> call;
        const char* want;
    } kCases[] = {
        {"a dimension and its subtree", [](CVN_HOUTLINE x) { return nxShrOtlMarkDim(x, "product"); },
         "Product=1 A=1 A1=1 B=1 B1=1 C=1 "},
        {"a member with the siblings after it", [](CVN_HOUTLINE x) { return nxShrOtlMarkDim(x, "B"); },
         "B=1 B1=1 C=1 "},
        {"an unknown name", [](CVN_HOUTLINE x) { return nxShrOtlMarkDim(x, "Nowhere"); }, ""},
        {"one member's low byte", [](CVN_HOUTLINE x) { return nxShrOtlMarkMbr(x, "A1", 0x1FE); }, "A1=254 "},
        {"an unknown member", [](CVN_HOUTLINE x) { return nxShrOtlMarkMbr(x, "Nowhere", 1); }, ""},
        {"by handle", [](CVN_HOUTLINE x) { return nxShrOtlMarkMbrByHandle(x, find(x, "East"), 0x102); },
         "East=2 "},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        OutlinePtr o = build(*session, std::string("outline read-only\n") + std::string(kTree));
        o->verified = 1;
        EXPECT_EQ(c.call(o.get()), 0);
        EXPECT_EQ(marked(o.get()), c.want);
        EXPECT_EQ(o->verified, 1);
    }
    EXPECT_EQ(nxShrOtlMarkMbrByHandle(nullptr, nullptr, 1), CVNOTL_NO_OUTLINE);
}

}  // namespace
}  // namespace cvn::outline::test
