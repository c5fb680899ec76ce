// Verification: every single-bit member check in each mode with its
// message, the duplicate scan's layouts, whole-outline verification with
// its list and verified flag, and the refusal order of an outline
// information change.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_world.hpp"
#include "cvn/outline/hash_check.hpp"
#include "tree.hpp"

namespace cvn::outline::test {
namespace {

using cvn::test::TestHeap;
using cvn::test::TestSession;

// Flags are compared as hex text so that a failed check prints the bits. The longest result,
// 0xffffffff, takes 11 bytes with its NUL.
std::string hex32(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}

// Appends n children, C0 to C(n-1), indented by six spaces. The text passed in must therefore end
// with the line of a parent indented by four; it may hold the lines above that parent as well.
std::string many_children(const char* parent_line, int n) {
    std::string text = parent_line;
    for (int i = 0; i < n; ++i) text += "      C" + std::to_string(i) + "\n";
    return text;
}

// One faulty member and what it must report. group_a is the result of mode 1 and group_b that of
// mode 2. Some bits, such as 0x4 and 0x20000, turn up in either group, and their message is then
// the same.
struct BitCase {
    const char* name;
    // A std::string, because many_children puts one of the outlines together at run time.
    std::string outline;
    const char* member;
    std::uint32_t group_a;
    std::uint32_t group_b;
    // 0 stands for a flag that has no message, as with the 101 children warning.
    std::int32_t message;
    // Changes the built outline where its text cannot give the wanted state. The one use sets
    // level 2 on a member without children, a level that linking would not produce.
    std::function<void(CvnOtlData*)> tweak = nullptr;
};

// Each outline holds one fault, so a second bit from either mode makes the case fail, and a check
// that moves from one mode to the other does too.
TEST(VerifyItem, EachCheckInEachModeWithItsMessage) {
    const BitCase kCases[] = {
        {"0x1 name rule", "D\n  -bad\n", "-bad", 0x1, 0, 1060015},
        {"0x40000 dense/sparse of a dimension", "D ds=2\n", "D", 0x40000, 0, 1060033},
        {"0x80000 dimension type above 5", "D type=6\n", "D", 0x80000, 0, 1060021},
        {"0x80000 currency type in a normal outline", "D currency-type\n", "D", 0x80000, 0, 1060021},
        {"0x80000 currency partition in a currency outline", "outline currency\nD currency-partition\n", "D",
         0x80000, 0, 1060021},
        {"0x100000 dimension category above 11", "D category=12\n", "D", 0x100000, 0, 1060034},
        {"0x20000 storage kind above 5", "D\n  M storage=6\n", "M", 0x20000, 0, 1060032},
        {"0x4 currency conversion above 2", "A accounts\n  M cc=3\n", "M", 0x4, 0, 1060017},
        {"0x8000 time balance above 3", "A accounts\n  M tb=4\n", "M", 0x8000, 0, 1060030},
        {"0x10000 skip code above 3", "A accounts\n  M tb-first skip=4\nT time\n", "M", 0x10000, 0, 1060031},
        {"0x8 alias breaking the rule", "aliastable L\nD\n  M alias.L=-x\n", "M", 0x8, 0, 1060018},
        {"0x10 combination alias breaking the rule", "D\n  M combo.Default=-x=M\n", "M", 0x10, 0, 1060019},
        {"0x20 combination text that resolves no member", "D\n  M combo.Default=MX=Nowhere\n", "M", 0x20, 0,
         1060020},
        {"0x800000 shared member with attributes", "D\n  M\n  P\n    M shared uda=U\n", "M", 0x800000, 0,
         1060064},
        {"0x400000 formula on a label-only member", "D\n  L label-only formula=x\n    C\n", "L", 0x400000, 0,
         1060058},
        {"0x1000000 a generation name as member name (warning)", "D gen.2=Lev2\n  Lev2\n", "Lev2", 0x1000000,
         0, 1060066},
        {"0x4 currency name breaking the rule in a country dimension", "C country\n  M currency=-usd\n", "M",
         0, 0x4, 1060017},
        {"0x40 two dimensions of one type", "T1 time\nT2 time\n", "T2", 0, 0x40, 1060021},
        {"0x2000 label only without children", "D\n  L label-only\n", "L", 0, 0x2000, 1060028},
        {"0x80 time balance without a time dimension", "A accounts\n  M tb-last\n", "M", 0, 0x80, 1060022},
        {"0x400 shared member with children", "D\n  M\n  P\n    M shared\n      C\n", "M", 0, 0x400, 1060025},
        {"0x800 shared member without its member in the dimension", "E\n  M\nD\n  P\n    M shared\n", "M", 0,
         0x800, 1060026},
        {"0x20000 dynamic member without formula or children", "D\n  P dynamic-calc\n  Q\n", "P", 0, 0x20000,
         1060032},
        {"0x40000 dynamic only child of a stored parent", "D\n  P\n    X dynamic-calc formula=f\n", "X", 0,
         0x40000, 1060033},
        {"0x2000000 dynamic member with 101 children (warning)",
         many_children("D\n  P\n    Y\n    X dynamic-store\n", 101), "X", 0, 0x2000000, 0},
        {"0x100000 dynamic member at level 2 without children",
         "D\n  P\n    X dynamic-store formula=f\n    Y\n", "X", 0, 0x100000, 1060034,
         [](CvnOtlData* o) { find(o, "X")->info.level = 2; }},
    };
    for (const BitCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TestHeap heap;
        TestSession session;
        OutlinePtr o = build(*session, c.outline);
        ASSERT_TRUE(o);
        // Has to run after the build, which works out the levels itself, and before the checks
        // read them.
        if (c.tweak) c.tweak(o.get());
        // The faulty member is the last of its name in pre-order (a shared one
        // comes after its member in these outlines).
        CvnOtlItem* m = nullptr;
        // Later matches replace earlier ones, so for "M" the shared member below P is taken and
        // not the one it refers to.
        for (CvnOtlItem* i = o->root; i != nullptr; i = preorder_next(i, o->root, false)) {
            if (std::string(i->info.name) == c.member) m = i;
        }
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(hex32(otlVerifyItem(session.get(), o.get(), m, 1)), hex32(c.group_a));
        EXPECT_EQ(hex32(otlVerifyItem(session.get(), o.get(), m, 2)), hex32(c.group_b));
        // Mode 0 must give the bits of modes 1 and 2 together. Any other mode, such as 3 below, a
        // null member and the root all give 0.
        const std::uint32_t all = otlVerifyItem(session.get(), o.get(), m, 0);
        EXPECT_EQ(hex32(all), hex32(c.group_a | c.group_b));
        EXPECT_EQ(otlVerifyMessage(all), c.message);
        EXPECT_EQ(otlVerifyItem(session.get(), o.get(), m, 3), 0u);
        EXPECT_EQ(otlVerifyItem(session.get(), o.get(), o->root, 0), 0u) << "the root has no checks";
        EXPECT_EQ(otlVerifyItem(session.get(), o.get(), nullptr, 0), 0u);
    }
}

// Several bits give one message, the one of the lowest bit that has any. With 0x200 and 0x100 set,
// the answer 1060023 is that of 0x100.
TEST(VerifyItem, MessagesTakeTheLowestBitWithOne) {
    EXPECT_EQ(otlVerifyMessage(0), 0);
    // None of these three bits has a message, so flags other than 0 can still give 0. A caller
    // cannot take 0 to mean that nothing was found.
    EXPECT_EQ(otlVerifyMessage(0x1000 | 0x4000 | 0x2000000), 0);
    EXPECT_EQ(otlVerifyMessage(0x1000 | 0x2), 1060016);
    EXPECT_EQ(otlVerifyMessage(0x200000), 1060049);
    EXPECT_EQ(otlVerifyMessage(0x80000 | 0x1000000), 1060021);
    EXPECT_EQ(otlVerifyMessage(0x200 | 0x100), 1060023);
}

// The error list of a verification as "name=flags", shared members marked
// with "*".
std::vector<std::string> listed(CvnOtlVerifyEntry* list, std::uint32_t count) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        out.push_back(std::string(list[i].member->info.name) +
                      (list[i].member->info.storage == 3 ? "*" : "") + "=" + hex32(list[i].flags));
    }
    return out;
}

// Equal names need not be neighbours: in Abc, ABC, Abc with case, the first and third collide
// across a different name. Names report 0x2 and aliases 0x100, on both sides of a collision. A
// shared member may carry the name of its member and is not listed.
TEST(VerifyOutline, TheDuplicateScanComparesEveryPairOfARun) {
    const struct {
        const char* name;
        const char* outline;
        std::vector<std::string> want;
    } kCases[] = {
        {"a member, its shared member and a second member of the name",
         "D\n  A\n  P\n    A shared\n  Q\n    A\n",
         {"A=0x2", "A=0x2"}},
        {"with case: Abc, ABC, Abc",
         "outline case-sensitive\nD\n  Abc\n  P\n    ABC\n  Q\n    Abc\n",
         {"Abc=0x2", "Abc=0x2"}},
        {"siblings differing in case, without case", "D\n  Abc\n  ABC\n", {"Abc=0x2", "ABC=0x2"}},
        {"siblings differing in case, with case", "outline case-sensitive\nD\n  Abc\n  ABC\n", {}},
        {"a member and its shared namesake", "D\n  M\n  P\n    M shared\n", {}},
        {"an alias equal to another member's name", "D\n  X alias.Default=Y\n  Y\n", {"X=0x100", "Y=0x100"}},
        {"two aliases of one table", "D\n  X alias.Default=Z\n  Y alias.Default=z\n", {"X=0x100", "Y=0x100"}},
        {"one alias text in two tables", "aliastable L\nD\n  X alias.Default=Z\n  Y alias.L=Z\n", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TestHeap heap;
        TestSession session;
        OutlinePtr o = build(*session, c.outline);
        // Both start at 9 so that a call which leaves them unwritten is noticed, even where the
        // right answer is 0.
        std::uint32_t wide = 9;
        std::uint32_t count = 9;
        CvnOtlVerifyEntry* list = nullptr;
        ASSERT_EQ(nxShrOtlVerifyOutline(o.get(), &wide, &count, &list), 0);
        // Duplicates are faults of members, so they appear in the list and not in the flags of the
        // outline as a whole.
        EXPECT_EQ(wide, 0u);
        EXPECT_EQ(listed(list, count), c.want);
        EXPECT_EQ(o->verified, c.want.empty() ? 1 : 0);
        // The list belongs to the caller, who releases it. This also runs for the cases that
        // expect an empty list.
        EXPECT_EQ(TestHeap::release(list), 0);
    }
}

TEST(VerifyOutline, ListsEveryFaultyMemberAndSetsTheFlagOnlyWithoutErrors) {
    TestHeap heap;
    TestSession session;
    std::string text = "D\n";
    // Each of the 120 names begins with a dash and so breaks the name rule, flag 0x1. That many
    // entries make the list grow while it is filled.
    for (int i = 0; i < 120; ++i) text += "  -m" + std::to_string(i) + "\n";
    OutlinePtr o = build(*session, text);
    std::uint32_t wide = 0;
    std::uint32_t count = 0;
    CvnOtlVerifyEntry* list = nullptr;
    // Set beforehand, so that the 0 found afterwards must have been written by the verification.
    o->verified = 1;
    ASSERT_EQ(nxShrOtlVerifyOutline(o.get(), &wide, &count, &list), 0);
    ASSERT_EQ(count, 120u);
    // First and last entry show that the list follows the outline from -m0 to -m119 and that
    // growing it lost nothing.
    EXPECT_STREQ(list[0].member->info.name, "-m0");
    EXPECT_STREQ(list[119].member->info.name, "-m119");
    EXPECT_EQ(list[119].flags, 0x1u);
    EXPECT_EQ(o->verified, 0);
    EXPECT_EQ(TestHeap::release(list), 0);
    // An allocation failure while the list grows: no list, count 0, flag clear.
    for (std::size_t n : {1u, 2u, 3u}) {
        SCOPED_TRACE(n);
        // The three values of n place the refusal at different points, and the result must be the
        // same at each. The count still holds 120 from the first call when the loop starts, so the
        // 0 below has to be written.
        heap.fail_at(n, kHeapRefused);
        o->verified = 1;
        // Any pointer that is not null will do: it is not read, it only shows that the failing
        // call sets the list to null. A caller that releases the list after a failure would
        // otherwise free a stale pointer.
        list = reinterpret_cast<CvnOtlVerifyEntry*>(&heap);
        EXPECT_EQ(nxShrOtlVerifyOutline(o.get(), &wide, &count, &list), kHeapRefused);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(o->verified, 0);
    }
    // Ends the refusals before the outline and the session are torn down.
    heap.fail_at(0);
}

// A warning fills the list and yet leaves the outline verified. Callers must go by the verified
// flag, as a count above 0 does not mean that the verification failed.
TEST(VerifyOutline, AWarningIsListedAndTheOutlineStaysVerified) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, many_children("D\n  P\n    Y\n    X dynamic-store\n", 101));
    std::uint32_t wide = 0;
    std::uint32_t count = 0;
    CvnOtlVerifyEntry* list = nullptr;
    ASSERT_EQ(nxShrOtlVerifyOutline(o.get(), &wide, &count, &list), 0);
    EXPECT_EQ(listed(list, count), std::vector<std::string>{"X=0x2000000"});
    EXPECT_EQ(o->verified, 1);
    EXPECT_EQ(TestHeap::release(list), 0);
}

// The limit on dimensions is tested before the members. -D breaks the name rule and would be
// listed with 0x1 if the scan went on; the empty list and its clear flags show that it did not.
TEST(VerifyOutline, ACurrencyOutlineOfFiveDimensionsStopsAtTheOutlineFlag) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "outline currency\nA\nB\nC\n-D\nE\n");
    o->verified = 1;
    std::uint32_t wide = 0;
    std::uint32_t count = 7;
    CvnOtlVerifyEntry* list = nullptr;
    // The call succeeds with 0 although the outline is at fault. The fault is told by the flags of
    // the outline, 0x200000, so the status alone is not enough.
    EXPECT_EQ(nxShrOtlVerifyOutline(o.get(), &wide, &count, &list), 0);
    EXPECT_EQ(wide, 0x200000u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(o->verified, 1) << "the flag is left as it was";
    EXPECT_EQ(find(o.get(), "-D")->verify_flags, 0u) << "no member was checked";
    std::uint32_t flags = 0;
    EXPECT_EQ(otlCheckCurrencyDims(o.get(), &flags), 0);
    EXPECT_EQ(flags, 0x200000u);
    // Read-only is refused with a status before the dimensions are looked at, since the same
    // outline gave 0 and a flag above.
    o->read_only = 1;
    EXPECT_EQ(nxShrOtlVerifyOutline(o.get(), &wide, &count, &list), CVNOTL_READ_ONLY);
}

// Covers which refusal wins when several apply, and that a refused change leaves the dump as it
// was. The first case has both a bad type and a read-only outline, and the type is reported.
TEST(OutlineInfoChange, RefusalsInOrderAndNothingChanged) {
    // Just the three values that the cases vary. They are copied into a zeroed CvnOutlineInfo for
    // the call.
    struct Record {
        std::uint8_t case_flag;
        std::uint16_t type;
        std::uint8_t auto_flag;
    };
    const struct {
        const char* name;
        const char* outline;
        Record rec;
        std::int32_t want;
    } kCases[] = {
        {"bad type before read-only", "outline read-only\nD\n", {0, 2, 0}, CVNOTL_BAD_OUTLINE_TYPE},
        {"read-only", "outline read-only\nD\n", {0, 0, 0}, CVNOTL_READ_ONLY},
        {"case off with two names colliding",
         "outline case-sensitive\nD\n  Abc\n  ABC\n",
         {0, 0, 0},
         CVNOTL_DUPLICATE_NAME},
        {"case off with an alias colliding",
         "outline case-sensitive\nD\n  Abc\n  X alias.Default=ABC\n",
         {0, 0, 0},
         CVNOTL_ALIAS_IN_USE},
        {"case off, a shared namesake does not collide",
         "outline case-sensitive\nD\n  Abc\n  P\n    ABC shared\n",
         {0, 0, 0},
         0},
        {"to currency with five dimensions",
         "A\nB\nC\nD\nE currency-partition\n",
         {0, 1, 0},
         CVNOTL_CURRENCY_DIMS},
        {"to currency with a currency partition",
         "A\nB currency-partition\n",
         {0, 1, 0},
         CVNOTL_BAD_DIM_TYPE},
        {"to normal with a currency type",
         "outline currency\nA\nB currency-type\n",
         {0, 0, 0},
         CVNOTL_BAD_DIM_TYPE},
        {"stored", "A\n", {7, 1, 9}, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TestHeap heap;
        TestSession session;
        OutlinePtr o = build(*session, c.outline);
        // Set so that a successful change can be seen to clear it: an outline verified under the
        // old settings has to be verified again.
        o->verified = 1;
        const std::string before = dump(o.get());
        CvnOutlineInfo rec{};
        rec.case_sensitive = c.rec.case_flag;
        rec.outline_type = c.rec.type;
        rec.auto_dense_sparse = c.rec.auto_flag;
        EXPECT_EQ(nxShrOtlSetOutlineInfo(o.get(), &rec), c.want);
        if (c.want != 0) {
            EXPECT_EQ(dump(o.get()), before);
        } else {
            // The two flags are stored as 0 or 1 whatever value came in, so 7 and 9 both become 1.
            // The type is stored as given.
            EXPECT_EQ(o->case_sensitive, c.rec.case_flag != 0 ? 1 : 0);
            EXPECT_EQ(o->outline_type, c.rec.type);
            EXPECT_EQ(o->auto_dense_sparse, c.rec.auto_flag != 0 ? 1 : 0);
            EXPECT_EQ(o->verified, 0);
        }
        // Turning case off changes which names count as equal. The name hash must fit the outline
        // after a refusal as well as after a change.
        EXPECT_EQ(check_hash(o.get()), "");
    }
    // The collisions of an outline read from its file, whose name hash no
    // lookup has built yet.
    for (const auto& c : kCases) {
        // The cases left here all ask for case off and type 0, which is what a zeroed record says,
        // so their own records are not needed.
        if (std::string_view(c.outline).find("case-sensitive") == std::string_view::npos) continue;
        SCOPED_TRACE(std::string(c.name) + ", read from its file");
        TestHeap heap;
        TestSession session;
        cvn::test::TempDir dir;
        const std::string path = dir.file("in.otl");
        // The built outline is a temporary that lives until the end of this statement. It is
        // written and closed before the file is opened as a new outline.
        ASSERT_EQ(nxShrOtlWriteOutline(build(*session, c.outline).get(), path.c_str(), 1), 0);
        CVN_HOUTLINE read = nullptr;
        ASSERT_EQ(nxShrOtlOpenOutline(session.get(), path.c_str(), 0, &read), 0);
        // Takes over the handle right after opening, so the outline is closed on each way out of
        // the loop body and before its session goes.
        OutlinePtr o(read);
        CvnOutlineInfo rec{};
        EXPECT_EQ(nxShrOtlSetOutlineInfo(o.get(), &rec), c.want);
        // A refusal must keep the 1 that came from the file. The shared namesake is the one case
        // here that gets through and ends with 0.
        EXPECT_EQ(o->case_sensitive, c.want != 0 ? 1 : 0);
    }
    // With both arguments null the missing outline is reported, so it is checked ahead of the
    // record.
    EXPECT_EQ(nxShrOtlSetOutlineInfo(nullptr, nullptr), CVNOTL_NO_OUTLINE);
}

}  // namespace
}  // namespace cvn::outline::test
