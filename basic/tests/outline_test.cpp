// The outline binding through the Basic caller: the server's Acme/Plan
// outline opened, read, edited and closed with handle numbers; lists read
// with cvbapi's CvbGetNextItem; query outlines and their member handles; an
// outline written to and read from a local file; the object definition
// copies freed after each call.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "basic_records.hpp"
#include "basic_world.hpp"
#include "cvboutline.h"
#include "cvnapi_objects.h"
#include "cvnoutline.h"
#include "outline_export_table.hpp"
#include "pending_lists.hpp"

namespace cvn::basic::test {
namespace {

// An object definition record: blank-padded texts.
Record outline_def(std::int32_t ctx, std::string_view app, std::string_view db, std::string_view name) {
    BasicObjectDef def;
    std::memset(&def, ' ', sizeof def);
    def.context = ctx;
    def.type = CVN_OTL_OBJECT_TYPE;
    std::memcpy(def.application, app.data(), app.size());
    std::memcpy(def.database, db.data(), db.size());
    std::memcpy(def.name, name.data(), name.size());
    Record r(sizeof def);
    std::memcpy(r.bytes.data(), &def, sizeof def);
    return r;
}

// The member record's name, as a Basic program reads it.
std::string member_name(const Record& r) {
    const std::string s(reinterpret_cast<const char*>(r.bytes.data()), 80);
    return s.substr(0, s.find('\0'));
}

struct OutlineBasic {
    OutlineBasic() {
        w.server();
        h = w.start();
        ctx = w.login(h);
        BasicString app("Acme");
        BasicString db("Plan");
        std::int16_t access = 0;
        EXPECT_EQ(w.basic.call(CvbSetActive, Long{ctx}, app, db, &access), 0);
    }
    std::int32_t open_plan() {
        Record def = outline_def(ctx, "Acme", "Plan", "Plan");
        std::int32_t otl = 0;
        EXPECT_EQ(outline.call(CvbOtlOpenOutline, Long{ctx}, def, Long{0}, Long{0}, &otl), 0);
        EXPECT_NE(otl, 0);
        return otl;
    }
    std::int32_t find(std::int32_t otl, std::string_view name) {
        BasicString n(name);
        std::int32_t m = 0;
        EXPECT_EQ(outline.call(CvbOtlFindMember, Long{otl}, n, &m), 0) << name;
        return m;
    }
    // Every element of the pending list of kind, as texts of the first
    // width bytes (after skip bytes).
    std::vector<std::string> read(std::int16_t kind, std::size_t size, std::size_t skip = 0) {
        std::vector<std::string> out;
        Record e(size, 0);
        while (w.basic.call(CvbGetNextItem, Long{ctx}, Integer{kind}, e) == 0) {
            const std::string s(reinterpret_cast<const char*>(e.bytes.data()) + skip, size - skip);
            out.push_back(s.substr(0, s.find('\0')));
        }
        return out;
    }
    BasicWorld w;
    BasicCaller outline{CVB_OUTLINE_LIBRARY, cvn::basic::outline_export_table()};
    std::int32_t h = 0;
    std::int32_t ctx = 0;
};

TEST(BasicOutline, AliasTablesComeAsKind21AndTheCountAsAnInteger) {
    OutlineBasic b;
    const std::int32_t otl = b.open_plan();
    BasicString third("Third   ");
    ASSERT_EQ(b.outline.call(CvbOtlCreateAliasTable, Long{otl}, third), 0);
    EXPECT_EQ(third.text(), "Third");
    Record info(sizeof(std::int16_t) * 3, 0xEE);
    std::int16_t count = -1;
    ASSERT_EQ(b.outline.call(CvbOtlGetOutlineInfo, Long{otl}, info, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(info.bytes[4], 0) << "the flag at Basic 4";
    Record member(4, 0);
    EXPECT_EQ(b.w.basic.call(CvbGetNextItem, Long{b.ctx}, Integer{27}, member), -1) << "kind 27 asked";
    EXPECT_EQ(b.read(21, 30), (std::vector<std::string>{"Default", "LongNames", "Third"}));
    EXPECT_EQ(b.outline.call(CvbOtlCloseOutline, Long{otl}), 0);
}

TEST(BasicOutline, MembersByNumberReadEditAndEndWithTheirOutline) {
    OutlineBasic b;
    const std::int32_t otl = b.open_plan();
    const std::int32_t qtr1 = b.find(otl, "Qtr1   ");
    ASSERT_NE(qtr1, 0);
    Record info(444, 0xEE);
    ASSERT_EQ(b.outline.call(CvbOtlGetMemberInfo, Long{otl}, Long{qtr1}, info), 0);
    EXPECT_EQ(member_name(info), "Qtr1");
    std::int32_t children = 0;
    std::memcpy(&children, info.bytes.data() + 184, 4);
    EXPECT_EQ(children, 3);

    // Navigation hands out numbers of the same outline.
    std::int32_t jan = 0;
    ASSERT_EQ(b.outline.call(CvbOtlGetChild, Long{otl}, Long{qtr1}, &jan), 0);
    std::int32_t parent = 0;
    ASSERT_EQ(b.outline.call(CvbOtlGetParent, Long{otl}, Long{jan}, &parent), 0);
    EXPECT_EQ(parent, qtr1) << "one member, one number";

    // A blank-padded name of 80 characters arrives trimmed.
    const std::string name = "Tucson" + std::string(74, ' ');
    Record add(444, 0);
    std::memcpy(add.bytes.data(), name.data(), 80);
    add.put_u16(80, 0x7777);  // whatever the level field holds
    const std::int32_t west = b.find(otl, "West");
    std::int32_t tucson = 0;
    ASSERT_EQ(b.outline.call(CvbOtlAddMember, Long{otl}, add, Long{west}, Long{0}, &tucson), 0);
    EXPECT_EQ(b.find(otl, "Tucson"), tucson);
    Record got(444, 0xEE);
    ASSERT_EQ(b.outline.call(CvbOtlGetMemberInfo, Long{otl}, Long{tucson}, got), 0);
    EXPECT_EQ(member_name(got), "Tucson");
    ASSERT_EQ(b.outline.call(CvbOtlSetMemberInfo, Long{otl}, Long{tucson}, got), 0);
    Record again(444, 0x11);
    ASSERT_EQ(b.outline.call(CvbOtlGetMemberInfo, Long{otl}, Long{tucson}, again), 0);
    EXPECT_EQ(again.bytes, got.bytes) << "set, then get: the same bytes";

    // Formulas: a length of 0 still calls and writes nothing.
    const std::int32_t profit = b.find(otl, "Profit");
    BasicString formula("zzzz");
    EXPECT_EQ(b.outline.call(CvbOtlGetMemberFormula, Long{otl}, Long{profit}, formula, Integer{0}), 0);
    EXPECT_EQ(formula.whole(), "zzzz");
    BasicString full(spaces(40));
    ASSERT_EQ(b.outline.call(CvbOtlGetMemberFormula, Long{otl}, Long{profit}, full, Integer{40}), 0);
    EXPECT_EQ(full.text(), "Revenue - Cost;");
    BasicString set("Revenue;   ");
    ASSERT_EQ(b.outline.call(CvbOtlSetMemberFormula, Long{otl}, Long{profit}, set), 0);
    ASSERT_EQ(b.outline.call(CvbOtlGetMemberFormula, Long{otl}, Long{profit}, full, Integer{40}), 0);
    EXPECT_EQ(full.text(), "Revenue;") << "trailing blanks dropped";

    // An alias of 80 characters fills an 81-byte string exactly.
    const std::string long_alias(80, 'a');
    BasicString table("LongNames");
    BasicString alias80(long_alias);
    ASSERT_EQ(b.outline.call(CvbOtlSetMemberAlias, Long{otl}, Long{tucson}, table, alias80), 0);
    BasicString out(std::string(81, 'x'));
    ASSERT_EQ(b.outline.call(CvbOtlGetMemberAlias, Long{otl}, Long{tucson}, table, out), 0);
    EXPECT_EQ(out.whole(), long_alias + '\0');

    // Sort types 0 and 1 sort by name; 2 asks for a caller's order, which
    // Basic cannot give.
    EXPECT_EQ(b.outline.call(CvbOtlSortChildren, Long{otl}, Long{west}, Integer{0}), 0);
    EXPECT_EQ(b.outline.call(CvbOtlSortChildren, Long{otl}, Long{west}, Integer{1}), 0);
    EXPECT_NE(b.outline.call(CvbOtlSortChildren, Long{otl}, Long{west}, Integer{2}), 0);

    // Generation names, attributes and DTS members through their kinds.
    BasicString time("Time ");
    std::int32_t names = 0;
    ASSERT_EQ(b.outline.call(CvbOtlGetGenNames, Long{otl}, time, Long{0}, &names), 0);
    const auto gens = b.read(28, 83, 2);
    EXPECT_EQ(gens.size(), static_cast<std::size_t>(names));
    EXPECT_NE(std::find(gens.begin(), gens.end(), "Quarters"), gens.end());
    BasicString gen_name(std::string(81, 'x'));
    ASSERT_EQ(b.outline.call(CvbOtlGetGenName, Long{otl}, time, Integer{2}, gen_name), 0);
    EXPECT_EQ(gen_name.text(), "Quarters");
    std::int16_t n = 0;
    ASSERT_EQ(b.outline.call(CvbOtlGetUserAttributes, Long{otl}, Long{west}, &n), 0);
    EXPECT_EQ(b.read(23, 81), (std::vector<std::string>{"Major"}));
    ASSERT_EQ(b.outline.call(CvbOtlGetEnabledDTSMembers, Long{otl}, &n), 0);
    EXPECT_EQ(b.read(32, 81).size(), static_cast<std::size_t>(n));
    EXPECT_EQ(n, 2);
    BasicString qtd("Q-T-D");
    BasicString long_names("LongNames ");
    BasicString dts_alias(std::string(31, 'x'));
    ASSERT_EQ(b.outline.call(CvbOtlGetDTSMemberAlias, Long{otl}, qtd, long_names, dts_alias), 0);
    EXPECT_EQ(dts_alias.whole(), "Quarter to Date" + std::string(1, '\0') + std::string(15, 'x'));
    std::int32_t flags = 0;
    ASSERT_EQ(b.outline.call(CvbOtlVerifyOutline, Long{otl}, &flags, &n), 0);
    EXPECT_EQ(b.read(22, 8).size(), static_cast<std::size_t>(n));

    // Closing ends the outline's number and its members'.
    ASSERT_EQ(b.outline.call(CvbOtlCloseOutline, Long{otl}), 0);
    EXPECT_EQ(BasicWorld::context(b.ctx) != nullptr, true);
    EXPECT_EQ(cvn::api::handle_pointer(static_cast<std::uint32_t>(qtr1), cvn::api::HandleKind::Member),
              nullptr);
    EXPECT_EQ(b.outline.call(CvbOtlGetMemberInfo, Long{otl}, Long{qtr1}, info), CVNOTL_NO_OUTLINE);
}

TEST(BasicOutline, QueryMembersKeepTheirHandlesAsKind27) {
    OutlineBasic b;
    Record def = outline_def(b.ctx, "", "", "");
    std::int32_t otl = 0;
    ASSERT_EQ(b.outline.call(CvbOtlOpenOutlineQuery, Long{b.ctx}, def, &otl), 0);
    // A query that finds nothing keeps an empty list.
    Record query(600, 0);
    query.put_u32(0, 1);
    std::memset(query.bytes.data() + 8, ' ', 80 + 256 + 256);
    Record result(16, 0);
    result.put_u32(4, 100);
    BasicString miami("Miami  ");
    ASSERT_EQ(b.outline.call(CvbOtlQueryMembersByName, Long{otl}, miami, query, result), 0);
    EXPECT_EQ(query.bytes[8], 0) << "the dimension text trimmed in place";
    Record handle(4, 0);
    EXPECT_EQ(b.w.basic.call(CvbGetNextItem, Long{b.ctx}, Integer{27}, handle), 1) << "an empty kind-27 list";

    // The dimensions: five numbers that work with the member calls.
    ASSERT_EQ(b.outline.call(CvbOtlQueryMembers, Long{otl}, Long{0}, query, result), 0);
    std::int32_t returned = 0;
    std::memcpy(&returned, result.bytes.data() + 12, 4);
    EXPECT_EQ(returned, 5);
    std::vector<std::int32_t> numbers;
    while (b.w.basic.call(CvbGetNextItem, Long{b.ctx}, Integer{27}, handle) == 0) {
        std::int32_t v = 0;
        std::memcpy(&v, handle.bytes.data(), 4);
        numbers.push_back(v);
    }
    ASSERT_EQ(numbers.size(), 5u);
    Record info(444, 0);
    ASSERT_EQ(b.outline.call(CvbOtlGetMemberInfo, Long{otl}, Long{numbers[0]}, info), 0);
    EXPECT_EQ(member_name(info), "Time");
    for (std::int32_t m : numbers) EXPECT_EQ(b.outline.call(CvbOtlFreeMember, Long{otl}, Long{m}), 0);
    EXPECT_EQ(
        cvn::api::handle_pointer(static_cast<std::uint32_t>(numbers[0]), cvn::api::HandleKind::QueriedMember),
        nullptr)
        << "a freed member's number is NULL";
    EXPECT_EQ(b.outline.call(CvbOtlCloseOutline, Long{otl}), 0);
}

// Alias combinations read one after another: the alias written into the
// caller's 81-byte text, the combination as a text result; the end leaves
// the alias as it was and clears the buffer.
TEST(BasicOutline, AliasCombinationsAreReadInTurn) {
    OutlineBasic b;
    const std::int32_t otl = b.open_plan();
    const std::int32_t jan = b.find(otl, "Jan");
    BasicString table("Default   ");
    BasicString alias(std::string(80, ' '));
    BasicString combination(spaces(40));
    ASSERT_EQ(b.outline.call(CvbOtlGetNextAliasCombination, Long{otl}, Long{jan}, table, alias, combination,
                             Integer{40}),
              0);
    EXPECT_EQ(alias.text(), "JanAct");
    const std::string first = combination.text();
    EXPECT_NE(first.find("Actual"), std::string::npos) << first;
    BasicString cut(spaces(4));
    BasicString again(std::string(80, ' '));
    ASSERT_EQ(
        b.outline.call(CvbOtlGetNextAliasCombination, Long{otl}, Long{jan}, table, again, cut, Integer{4}),
        0);
    EXPECT_EQ(cut.whole(), first.substr(0, 3) + '\0') << "cut to the buffer";
    ASSERT_EQ(b.outline.call(CvbOtlGetNextAliasCombination, Long{otl}, Long{jan}, table, alias, combination,
                             Integer{40}),
              0);
    EXPECT_EQ(alias.text(), "JanAct") << "the end leaves the alias";
    EXPECT_EQ(combination.whole(), std::string(40, '\0')) << "and clears the buffer";

    EXPECT_EQ(b.outline.call(CvbOtlCloseOutline, Long{otl}), 0);
}

// Generation and level names longer than the caller's 81-byte text (which
// the outline calls refuse to set, but a stored outline may hold): cut to
// 80 characters and terminated, nothing written past the text.
TEST(BasicOutline, LongLevelNamesAreCutToTheCallersText) {
    OutlineBasic b;
    const std::string gen(90, 'g');
    const std::string lev(200, 'l');
    {
        auto m = b.w.server().model();
        cvn::testserver::Database* db = m->find_database("Acme", "Plan");
        ASSERT_NE(db, nullptr);
        for (auto& d : db->dimensions)
            if (d.name == "Time")
                for (auto& l : d.texts.level_names) l.name = l.generation ? gen : lev;
    }
    const std::int32_t otl = b.open_plan();
    BasicString time("Time");
    BasicString gen_out(std::string(82, 'x'));
    BasicString lev_out(std::string(82, 'x'));
    ASSERT_EQ(b.outline.call(CvbOtlGetGenName, Long{otl}, time, Integer{2}, gen_out), 0);
    ASSERT_EQ(b.outline.call(CvbOtlGetLevelName, Long{otl}, time, Integer{0}, lev_out), 0);
    EXPECT_EQ(gen_out.whole(), std::string(80, 'g') + '\0' + 'x');
    EXPECT_EQ(lev_out.whole(), std::string(80, 'l') + '\0' + 'x');
    EXPECT_EQ(b.outline.call(CvbOtlCloseOutline, Long{otl}), 0);
}

// Numbers from find, navigation and an added member stand for members the
// outline holds: ending such a number ends the number only, and the member
// is still there to be found again (under a new number).
TEST(BasicOutline, FreeingAMemberTheOutlineHoldsEndsOnlyItsNumber) {
    OutlineBasic b;
    const std::int32_t otl = b.open_plan();
    const std::int32_t qtr1 = b.find(otl, "Qtr1");
    std::int32_t jan = 0;
    ASSERT_EQ(b.outline.call(CvbOtlGetChild, Long{otl}, Long{qtr1}, &jan), 0);
    std::int32_t first = 0;
    ASSERT_EQ(b.outline.call(CvbOtlGetFirstMember, Long{otl}, &first), 0);
    std::int32_t feb = 0;
    ASSERT_EQ(b.outline.call(CvbOtlGetNextSibling, Long{otl}, Long{jan}, &feb), 0);
    Record add(444, 0);
    std::memcpy(add.bytes.data(), "Tucson", 6);
    std::int32_t tucson = 0;
    ASSERT_EQ(b.outline.call(CvbOtlAddMember, Long{otl}, add, Long{b.find(otl, "West")}, Long{0}, &tucson),
              0);
    struct Held {
        std::int32_t number;
        const char* name;
    };
    const Held held[] = {{qtr1, "Qtr1"}, {jan, "Jan"}, {first, "Time"}, {feb, "Feb"}, {tucson, "Tucson"}};
    for (const Held& m : held) {
        SCOPED_TRACE(m.name);
        ASSERT_NE(m.number, 0);
        EXPECT_EQ(b.outline.call(CvbOtlFreeMember, Long{otl}, Long{m.number}), 0);
        Record info(444, 0xEE);
        EXPECT_NE(b.outline.call(CvbOtlGetMemberInfo, Long{otl}, Long{m.number}, info), 0)
            << "the number ended";
        EXPECT_NE(b.outline.call(CvbOtlFreeMember, Long{otl}, Long{m.number}), 0) << "ended once";
        const std::int32_t again = b.find(otl, m.name);
        EXPECT_NE(again, m.number);
        ASSERT_EQ(b.outline.call(CvbOtlGetMemberInfo, Long{otl}, Long{again}, info), 0);
        EXPECT_EQ(member_name(info), m.name) << "the member is the outline's still";
    }
    EXPECT_EQ(b.outline.call(CvbOtlCloseOutline, Long{otl}), 0);
}

// A member query's numbers belong to the outline queried: another outline
// refuses them, and once that outline is closed the list still pending
// gives no numbers (nor do those read before).
TEST(BasicOutline, QueriedMemberNumbersBelongToTheirOutline) {
    OutlineBasic b;
    Record def = outline_def(b.ctx, "", "", "");
    std::int32_t queried = 0;
    ASSERT_EQ(b.outline.call(CvbOtlOpenOutlineQuery, Long{b.ctx}, def, &queried), 0);
    const std::int32_t other = b.open_plan();
    Record query(600, 0);
    query.put_u32(0, 1);
    std::memset(query.bytes.data() + 8, ' ', 80 + 256 + 256);
    Record result(16, 0);
    result.put_u32(4, 100);
    ASSERT_EQ(b.outline.call(CvbOtlQueryMembers, Long{queried}, Long{0}, query, result), 0);
    Record handle(4, 0);
    ASSERT_EQ(b.w.basic.call(CvbGetNextItem, Long{b.ctx}, Integer{27}, handle), 0);
    std::int32_t time = 0;
    std::memcpy(&time, handle.bytes.data(), 4);
    ASSERT_NE(time, 0);

    Record info(444, 0xEE);
    EXPECT_NE(b.outline.call(CvbOtlGetMemberInfo, Long{other}, Long{time}, info), 0) << "not its outline";
    EXPECT_NE(b.outline.call(CvbOtlFreeMember, Long{other}, Long{time}), 0) << "not its outline";
    ASSERT_EQ(b.outline.call(CvbOtlGetMemberInfo, Long{queried}, Long{time}, info), 0);
    EXPECT_EQ(member_name(info), "Time");

    // The program closes the outline without freeing its members: the
    // close releases them with their numbers.
    const PendingSlot* slot = slot_of(*BasicWorld::context(b.ctx));
    ASSERT_NE(slot, nullptr);
    const std::uint32_t count = slot->count;
    ASSERT_EQ(count, 5u);
    ASSERT_EQ(b.outline.call(CvbOtlCloseOutline, Long{queried}), 0);
    EXPECT_NE(b.outline.call(CvbOtlGetMemberInfo, Long{other}, Long{time}, info), 0);
    std::vector<std::int32_t> after;
    while (b.w.basic.call(CvbGetNextItem, Long{b.ctx}, Integer{27}, handle) == 0) {
        std::int32_t v = -1;
        std::memcpy(&v, handle.bytes.data(), 4);
        after.push_back(v);
    }
    EXPECT_EQ(after, std::vector<std::int32_t>(4, 0)) << "no number outlives its outline";
    EXPECT_EQ(b.outline.call(CvbOtlCloseOutline, Long{other}), 0);
}

// The message a refused member number leaves: the outline API's missing
// argument, with the argument's position and the outline API's name.
void expect_refused_member(BasicWorld& w, std::int32_t h, std::int32_t rc, const std::string& what) {
    EXPECT_EQ(rc, CVNOTL_NULL_ARG);
    const BasicWorld::Popped m = w.pop(h);
    EXPECT_EQ(m.number, CVNOTL_NULL_ARG);
    EXPECT_NE(m.text.find(what), std::string::npos) << m.text;
}

// A delete ends the numbers of every member it frees: the member, its
// descendants and the shared members of their names elsewhere. Every call
// that takes a member refuses such a number with its message, before the
// outline API sees it (under the sanitizers a read of the freed member
// would be reported), and the numbers are never handed out again, also not
// for new members that take the freed memory.
TEST(BasicOutline, DeletedMembersNumbersEndWithThem) {
    OutlineBasic b;
    const std::int32_t otl = b.open_plan();
    const Long o{otl};
    const std::int32_t qtr1 = b.find(otl, "Qtr1");
    std::int32_t jan = 0;
    ASSERT_EQ(b.outline.call(CvbOtlGetChild, o, Long{qtr1}, &jan), 0);
    std::int32_t feb = 0;
    ASSERT_EQ(b.outline.call(CvbOtlGetNextSibling, o, Long{jan}, &feb), 0);
    const std::int32_t qtr2 = b.find(otl, "Qtr2");
    const std::int32_t west = b.find(otl, "West");
    // A shared member of Jan under Qtr2: it goes with Jan.
    Record shared(444, 0);
    std::memcpy(shared.bytes.data(), "Jan", 3);
    shared.put_u16(176, 3);
    std::int32_t shared_jan = 0;
    ASSERT_EQ(b.outline.call(CvbOtlAddMember, o, shared, Long{qtr2}, Long{0}, &shared_jan), 0);
    ASSERT_NE(shared_jan, 0);

    ASSERT_EQ(b.outline.call(CvbOtlDeleteMember, o, Long{qtr1}), 0);
    const std::vector<std::int32_t> ended = {qtr1, jan, feb, shared_jan};

    // Every call that takes a member, with the ended number in each member
    // argument in turn.
    struct Call {
        const char* what;
        std::function<std::int32_t(std::int32_t)> call;
    };
    Record info(444, 0xEE);
    Record add(444, 0);
    std::memcpy(add.bytes.data(), "Tempe", 5);
    BasicString text("x");
    BasicString table("Default");
    BasicString alias("Alias1");
    BasicString combination("Jan");
    BasicString buffer(spaces(40));
    Record query(600, 0);
    query.put_u32(0, 1);
    std::memset(query.bytes.data() + 8, ' ', 80 + 256 + 256);
    Record result(16, 0);
    result.put_u32(4, 10);
    std::int32_t out = 0x5A5A;
    std::int16_t n = 0x5A5;
    auto& ol = b.outline;
    const Call calls[] = {
        {"Argument 2 of CvnOtlGetMemberInfo",
         [&](std::int32_t m) { return ol.call(CvbOtlGetMemberInfo, o, Long{m}, info); }},
        {"Argument 2 of CvnOtlSetMemberInfo",
         [&](std::int32_t m) { return ol.call(CvbOtlSetMemberInfo, o, Long{m}, info); }},
        {"Argument 2 of CvnOtlGetChild",
         [&](std::int32_t m) { return ol.call(CvbOtlGetChild, o, Long{m}, &out); }},
        {"Argument 2 of CvnOtlGetParent",
         [&](std::int32_t m) { return ol.call(CvbOtlGetParent, o, Long{m}, &out); }},
        {"Argument 2 of CvnOtlGetNextSibling",
         [&](std::int32_t m) { return ol.call(CvbOtlGetNextSibling, o, Long{m}, &out); }},
        {"Argument 2 of CvnOtlGetPrevSibling",
         [&](std::int32_t m) { return ol.call(CvbOtlGetPrevSibling, o, Long{m}, &out); }},
        {"Argument 2 of CvnOtlGetNextSharedMember",
         [&](std::int32_t m) { return ol.call(CvbOtlGetNextSharedMember, o, Long{m}, &out); }},
        {"Argument 2 of CvnOtlGetMemberFormula",
         [&](std::int32_t m) { return ol.call(CvbOtlGetMemberFormula, o, Long{m}, buffer, Integer{40}); }},
        {"Argument 2 of CvnOtlGetMemberLastFormula",
         [&](std::int32_t m) {
             return ol.call(CvbOtlGetMemberLastFormula, o, Long{m}, buffer, Integer{40});
         }},
        {"Argument 2 of CvnOtlSetMemberFormula",
         [&](std::int32_t m) { return ol.call(CvbOtlSetMemberFormula, o, Long{m}, text); }},
        {"Argument 2 of CvnOtlDeleteMemberFormula",
         [&](std::int32_t m) { return ol.call(CvbOtlDeleteMemberFormula, o, Long{m}); }},
        {"Argument 2 of CvnOtlGetMemberAlias",
         [&](std::int32_t m) { return ol.call(CvbOtlGetMemberAlias, o, Long{m}, table, buffer); }},
        {"Argument 2 of CvnOtlSetMemberAlias",
         [&](std::int32_t m) { return ol.call(CvbOtlSetMemberAlias, o, Long{m}, table, alias); }},
        {"Argument 2 of CvnOtlDeleteMemberAlias",
         [&](std::int32_t m) { return ol.call(CvbOtlDeleteMemberAlias, o, Long{m}, table); }},
        {"Argument 2 of CvnOtlGetUserAttributes",
         [&](std::int32_t m) { return ol.call(CvbOtlGetUserAttributes, o, Long{m}, &n); }},
        {"Argument 2 of CvnOtlSetUserAttribute",
         [&](std::int32_t m) { return ol.call(CvbOtlSetUserAttribute, o, Long{m}, text); }},
        {"Argument 2 of CvnOtlDeleteUserAttribute",
         [&](std::int32_t m) { return ol.call(CvbOtlDeleteUserAttribute, o, Long{m}, text); }},
        {"Argument 2 of CvnOtlAddAliasCombination",
         [&](std::int32_t m) {
             return ol.call(CvbOtlAddAliasCombination, o, Long{m}, table, alias, combination);
         }},
        {"Argument 2 of CvnOtlDeleteAliasCombination",
         [&](std::int32_t m) { return ol.call(CvbOtlDeleteAliasCombination, o, Long{m}, table, alias); }},
        {"Argument 2 of CvnOtlGetNextAliasCombination",
         [&](std::int32_t m) {
             return ol.call(CvbOtlGetNextAliasCombination, o, Long{m}, table, alias, buffer, Integer{40});
         }},
        {"Argument 2 of CvnOtlRenameMember",
         [&](std::int32_t m) { return ol.call(CvbOtlRenameMember, o, Long{m}, text); }},
        {"Argument 2 of CvnOtlSortChildren",
         [&](std::int32_t m) { return ol.call(CvbOtlSortChildren, o, Long{m}, Integer{0}); }},
        {"Argument 2 of CvnOtlDeleteMember",
         [&](std::int32_t m) { return ol.call(CvbOtlDeleteMember, o, Long{m}); }},
        {"Argument 2 of CvnOtlDeleteDimension",
         [&](std::int32_t m) { return ol.call(CvbOtlDeleteDimension, o, Long{m}, text); }},
        {"Argument 2 of CvnOtlQueryMembers",
         [&](std::int32_t m) { return ol.call(CvbOtlQueryMembers, o, Long{m}, query, result); }},
        {"Argument 2 of CvnOtlMoveMember",
         [&](std::int32_t m) { return ol.call(CvbOtlMoveMember, o, Long{m}, Long{west}, Long{0}); }},
        // Where a member may be left out (0), an ended one still refuses:
        // as NULL it would put the member somewhere else.
        {"Argument 3 of CvnOtlMoveMember",
         [&](std::int32_t m) { return ol.call(CvbOtlMoveMember, o, Long{west}, Long{m}, Long{0}); }},
        {"Argument 4 of CvnOtlMoveMember",
         [&](std::int32_t m) { return ol.call(CvbOtlMoveMember, o, Long{west}, Long{0}, Long{m}); }},
        {"Argument 3 of CvnOtlAddMember",
         [&](std::int32_t m) { return ol.call(CvbOtlAddMember, o, add, Long{m}, Long{0}, &out); }},
        {"Argument 4 of CvnOtlAddMember",
         [&](std::int32_t m) { return ol.call(CvbOtlAddMember, o, add, Long{west}, Long{m}, &out); }},
        {"Argument 3 of CvnOtlAddDimension",
         [&](std::int32_t m) { return ol.call(CvbOtlAddDimension, o, add, Long{m}, text, &out); }},
    };
    for (const std::int32_t m : ended) {
        for (const Call& k : calls) {
            SCOPED_TRACE(std::string(k.what) + " with " + std::to_string(m));
            out = 0x5A5A;
            expect_refused_member(b.w, b.h, k.call(m), k.what);
            EXPECT_EQ(out, 0x5A5A) << "no member handed out";
        }
        EXPECT_NE(ol.call(CvbOtlFreeMember, o, Long{m}), 0);
    }
    EXPECT_EQ(b.find(otl, "Tempe"), 0) << "no refused add went through";

    // What the delete did not take keeps its number.
    ASSERT_EQ(ol.call(CvbOtlGetMemberInfo, o, Long{qtr2}, info), 0);
    EXPECT_EQ(member_name(info), "Qtr2");
    ASSERT_EQ(ol.call(CvbOtlGetMemberInfo, o, Long{west}, info), 0);
    EXPECT_EQ(member_name(info), "West");

    // New members take the freed memory, never the ended numbers.
    for (const char* name : {"Jan", "Feb", "Qtr1", "Mar", "Tempe", "Mesa"}) {
        Record again(444, 0);
        std::memcpy(again.bytes.data(), name, std::strlen(name));
        std::int32_t number = 0;
        ASSERT_EQ(ol.call(CvbOtlAddMember, o, again, Long{west}, Long{0}, &number), 0) << name;
        for (const std::int32_t m : ended) EXPECT_NE(number, m) << name;
    }
    for (const std::int32_t m : ended)
        expect_refused_member(b.w, b.h, ol.call(CvbOtlGetMemberInfo, o, Long{m}, info),
                              "CvnOtlGetMemberInfo");

    // A deleted dimension takes its members' numbers with it.
    const std::int32_t version = b.find(otl, "Version");
    const std::int32_t actual = b.find(otl, "Actual");
    ASSERT_NE(version, 0);
    ASSERT_NE(actual, 0);
    BasicString kept("");
    ASSERT_EQ(ol.call(CvbOtlDeleteDimension, o, Long{version}, kept), 0);
    for (const std::int32_t m : {version, actual})
        expect_refused_member(b.w, b.h, ol.call(CvbOtlGetMemberInfo, o, Long{m}, info),
                              "Argument 2 of CvnOtlGetMemberInfo");
    EXPECT_EQ(ol.call(CvbOtlCloseOutline, o), 0);
}

// Members a query handed out that the program did not free before closing
// the outline are released by the close: its numbers are gone after it, so
// the program could free them no more.
TEST(BasicOutline, ClosingReleasesTheQueriedMembersNotFreed) {
    BasicWorld w;
    w.server();
    cvn::test::TestHeap heap;
    CVN_HINSTANCE inst = nullptr;
    const std::int32_t h = heap_instance(inst);
    const std::int32_t ctx = w.active_login(h);
    ASSERT_NE(ctx, 0);
    BasicCaller outline{CVB_OUTLINE_LIBRARY, cvn::basic::outline_export_table()};
    Record def = outline_def(ctx, "", "", "");
    std::int32_t otl = 0;
    ASSERT_EQ(outline.call(CvbOtlOpenOutlineQuery, Long{ctx}, def, &otl), 0);
    Record query(600, 0);
    query.put_u32(0, 1);
    std::memset(query.bytes.data() + 8, ' ', 80 + 256 + 256);
    Record result(16, 0);
    result.put_u32(4, 100);
    ASSERT_EQ(outline.call(CvbOtlQueryMembers, Long{otl}, Long{0}, query, result), 0);
    Record handle(4, 0);
    ASSERT_EQ(w.basic.call(CvbGetNextItem, Long{ctx}, Integer{27}, handle), 0);
    std::int32_t first = 0;
    std::memcpy(&first, handle.bytes.data(), 4);
    // One freed by the program, the other four left to the close.
    ASSERT_EQ(outline.call(CvbOtlFreeMember, Long{otl}, Long{first}), 0);
    ASSERT_EQ(outline.call(CvbOtlCloseOutline, Long{otl}), 0);
    EXPECT_EQ(w.basic.call(CvbLogout, Long{ctx}), 0);
    EXPECT_EQ(w.basic.call(CvbTerm, Long{h}), 0);
    EXPECT_EQ(heap.live_blocks(), 0u) << "nothing left that no number reaches";
}

TEST(BasicOutline, LocalFileWrittenAndOpenedLeavesNothingAllocated) {
    BasicWorld w;
    BasicCaller outline{CVB_OUTLINE_LIBRARY, cvn::basic::outline_export_table()};
    cvn::test::TestHeap heap;
    CVN_HINSTANCE inst = nullptr;
    const std::int32_t h = heap_instance(inst);
    w.forget(h);
    w.sandbox.dir().write("pevra/client/Acme/Plan/keep.txt", "");  // the local store's folders
    std::int32_t local = 0;
    ASSERT_EQ(w.basic.call(CvbCreateLocalContext, Long{h}, Long{0}, Long{0}, &local), 0);
    const std::size_t before = heap.live_blocks();

    Record info(6, 0);
    std::int32_t otl = 0;
    ASSERT_EQ(outline.call(CvbOtlNewOutline, Long{local}, info, &otl), 0);
    Record dim(444, 0);
    std::memcpy(dim.bytes.data(), "Markets   ", 10);
    std::memcpy(dim.bytes.data() + 188, "a note", 6);
    std::int32_t markets = 0;
    BasicString none("");
    ASSERT_EQ(outline.call(CvbOtlAddDimension, Long{otl}, dim, Long{0}, none, &markets), 0);
    Record def = outline_def(local, "Acme", "Plan", "Markets");
    ASSERT_EQ(outline.call(CvbOtlWriteOutline, Long{otl}, def), 0);
    ASSERT_EQ(outline.call(CvbOtlCloseOutline, Long{otl}), 0);
    EXPECT_EQ(heap.live_blocks(), before) << "the object definition copies are freed";

    // Blank application and database and a padded file name: NULL, NULL
    // and the trimmed name (the store's file of the outline written).
    char* stored = nullptr;
    ASSERT_EQ(CvnGetLocalPath(BasicWorld::context(local), CVN_OTL_OBJECT_TYPE, "Acme", "Plan", "Markets", 0,
                              &stored),
              0);
    const std::string path = stored;
    EXPECT_EQ(CvnFree(inst, stored), 0);
    ASSERT_LT(path.size(), 120u) << path;
    Record by_file = outline_def(local, "", "", path);
    std::int32_t opened = 0;
    ASSERT_EQ(outline.call(CvbOtlOpenOutline, Long{local}, by_file, Long{0}, Long{0}, &opened), 0);
    BasicString name("Markets");
    std::int32_t found = 0;
    ASSERT_EQ(outline.call(CvbOtlFindMember, Long{opened}, name, &found), 0);
    Record got(444, 0);
    ASSERT_EQ(outline.call(CvbOtlGetMemberInfo, Long{opened}, Long{found}, got), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.bytes.data()) + 188), "")
        << "a dimension is added without its text";
    ASSERT_EQ(outline.call(CvbOtlCloseOutline, Long{opened}), 0);
    EXPECT_EQ(heap.live_blocks(), before);
    EXPECT_EQ(w.basic.call(CvbDeleteLocalContext, Long{local}), 0);
    EXPECT_EQ(w.basic.call(CvbTerm, Long{h}), 0);
}

// A member query with each of its allocations failing in turn: a failure
// answers a number and keeps no list, the members that came back go back
// to the outline API (once: the binding's copy of their handles failing
// hands the array on), and the failed call leaves no block behind.
TEST(BasicOutline, QueryMembersFailingAnAllocationLeaveNothing) {
    BasicWorld w;
    w.server();
    cvn::test::TestHeap heap;
    CVN_HINSTANCE inst = nullptr;
    const std::int32_t h = heap_instance(inst);
    const std::int32_t ctx = w.login(h);
    ASSERT_NE(ctx, 0);
    BasicString app("Acme");
    BasicString db("Plan");
    std::int16_t access = 0;
    ASSERT_EQ(w.basic.call(CvbSetActive, Long{ctx}, app, db, &access), 0);
    BasicCaller outline{CVB_OUTLINE_LIBRARY, cvn::basic::outline_export_table()};
    Record def = outline_def(ctx, "", "", "");
    std::int32_t otl = 0;
    ASSERT_EQ(outline.call(CvbOtlOpenOutlineQuery, Long{ctx}, def, &otl), 0);
    Record query(600, 0);
    query.put_u32(0, 1);
    std::memset(query.bytes.data() + 8, ' ', 80 + 256 + 256);
    Record handle(4, 0);
    bool passed = false;
    for (std::size_t n = 1; !passed && n < 64; ++n) {
        SCOPED_TRACE(n);
        Record result(16, 0);
        result.put_u32(4, 100);
        const std::size_t before = heap.live_blocks();
        heap.fail_at(n, CVNSD_NO_MEMORY);
        const std::int32_t rc = outline.call(CvbOtlQueryMembers, Long{otl}, Long{0}, query, result);
        passed = heap.calls() < n;
        heap.fail_at(0);
        if (passed) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(w.basic.call(CvbGetNextItem, Long{ctx}, Integer{27}, handle), 0);
        } else {
            EXPECT_NE(rc, 0);
            EXPECT_EQ(heap.live_blocks(), before) << "nothing left by the failed call";
            EXPECT_NE(w.basic.call(CvbGetNextItem, Long{ctx}, Integer{27}, handle), 0) << "no list kept";
        }
    }
    EXPECT_TRUE(passed) << "a call with no failing allocation";
    EXPECT_EQ(outline.call(CvbOtlCloseOutline, Long{otl}), 0);
    EXPECT_EQ(w.basic.call(CvbLogout, Long{ctx}), 0);
    EXPECT_EQ(w.basic.call(CvbTerm, Long{h}), 0);
}

}  // namespace
}  // namespace cvn::basic::test
