// Query outlines and member queries against the test server on loopback,
// Acme/Plan active: the outline of the root and the dimensions, the
// read-only refusals, member handles and their counts, what is sent, and
// the release of everything on every path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cvn/testserver/record_item.hpp"
#include "outline_world.hpp"

namespace cvn::otlapi::test {
namespace {

namespace ts = cvn::testserver;

// The request code of a member query by a current caller. A caller of API 4.0 sends kMembers40
// instead, so the tests count the two codes apart.
constexpr std::uint16_t kMembers = 11603;
constexpr std::uint16_t kMembers40 = 11600;
constexpr std::int32_t kUnknownMember = 1051060;  // the test server's refusal

// A packed field's value, never a reference to it.
template <class T>
T val(T v) {
    // The test macros bind their arguments by reference, and a packed field may not be aligned for
    // that. Passing it by value makes an aligned copy first.
    return v;
}

std::vector<std::string> dimension_names(CVN_HOUTLINE o) {
    std::vector<std::string> out;
    // The dimensions are the children of the root, chained through next; a NULL child gives an
    // empty list.
    for (CvnOtlItem* d = o->root->child.item; d != nullptr; d = d->next.item) out.emplace_back(d->info.name);
    return out;
}

std::vector<std::string> names_of(CVN_HMEMBER* members, std::uint32_t n) {
    std::vector<std::string> out;
    // Reads each handle, so no entry among the first n may be NULL, as one is after a single
    // release.
    for (std::uint32_t i = 0; i < n; ++i) out.emplace_back(members[i]->info.name);
    return out;
}

// The server's view of the last member query: the kind-81 record's fields.
ts::RecordItem last_query(ts::Server& server, std::uint16_t code = kMembers) {
    const auto log = server.requests(code);
    ts::RecordItem rec;
    std::string error;
    EXPECT_FALSE(log.empty());
    // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value.
    // This return keeps log.back() off an empty log.
    if (log.empty()) return rec;
    EXPECT_TRUE(ts::parse_record(log.back().items.at(0), rec, error)) << error;
    return rec;
}

// Opens and closes query outlines on a server world that is new for each test, so a test may
// change the server's model or clear its log without touching the others.
class QueryOutline : public ::testing::Test {
protected:
    // Gives NULL after a failed open and only records the failure, so a test that goes on to use
    // the outline must check the result first.
    CVN_HOUTLINE open(CVN_HCTX ctx) {
        const CvnObjectDef def{ctx, CVN_OTL_OBJECT_TYPE, "Acme", "Plan", "Plan"};
        CVN_HOUTLINE o = nullptr;
        EXPECT_EQ(CvnOtlOpenOutlineQuery(ctx, &def, &o), 0);
        return o;
    }
    void close(CVN_HOUTLINE o) {
        // Accepts the NULL that a failed open leaves behind.
        if (o != nullptr) {
            EXPECT_EQ(CvnOtlCloseOutline(o), 0);
        }
    }
    static CvnMemberQueryRec query(std::uint32_t type, std::uint32_t options = 0,
                                   const char* dimension = nullptr, const char* text1 = nullptr,
                                   const char* text2 = nullptr) {
        // The record keeps the caller's pointers and not copies, so the strings behind them must
        // live until the query has been made.
        return CvnMemberQueryRec{type, options, dimension, text1, text2};
    }

    OutlineWorld w;
};

TEST_F(QueryOutline, HoldsTheDimensionsInServerOrderWithTheAliasTables) {
    CVN_HCTX ctx = w.active_admin();
    CVN_HOUTLINE o = open(ctx);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->context, ctx);
    EXPECT_EQ(o->read_only, 1);
    EXPECT_STREQ(o->root->info.name, "Database (undefined)");
    EXPECT_EQ(val(o->root->info.generation), 0);
    EXPECT_EQ(dimension_names(o),
              (std::vector<std::string>{"Time", "Accounts", "Region", "Item", "Version"}));
    // Checks the links as well as the names: each dimension must point back to the root, and lies
    // one generation below the root's 0.
    for (CvnOtlItem* d = o->root->child.item; d != nullptr; d = d->next.item) {
        EXPECT_EQ(val(d->info.generation), 1) << d->info.name;
        EXPECT_EQ(d->parent.item, o->root);
    }
    ASSERT_EQ(o->alias_table_count, 2);
    EXPECT_STREQ(o->alias_tables[0], "Default");
    EXPECT_STREQ(o->alias_tables[1], "LongNames");

    // The server was asked for the dimensions: type 1, no member, from 0, at most 1000.
    const ts::RecordItem q = last_query(w.server());
    // The fields are read by index here and in the later tests: 0 is the member name, 1 the query
    // type, 6 the first index and 7 the maximum count.
    ASSERT_EQ(q.fields.size(), 8u);
    EXPECT_EQ(q.fields[0].str(), "");
    EXPECT_EQ(q.fields[1].u32(), 1u);
    EXPECT_EQ(q.fields[6].u32(), 0u);
    EXPECT_EQ(q.fields[7].u32(), 1000u);

    // Read-only: lookups and navigation refused, the root's own counts work.
    CVN_HMEMBER m = nullptr;
    // Time is one of the dimensions just listed, so the refusal comes from the read-only flag and
    // not from a failed search.
    EXPECT_EQ(CvnOtlFindMember(o, "Time", &m), CVNOTL_READ_ONLY);
    EXPECT_EQ(CvnOtlGetFirstMember(o, &m), CVNOTL_READ_ONLY);
    EXPECT_EQ(CvnOtlGetChild(o, o->root, &m), CVNOTL_READ_ONLY);
    EXPECT_EQ(CvnOtlFindAlias(o, "Q1", nullptr, &m), CVNOTL_READ_ONLY);
    // The engine's own calls work on a read-only outline. A NULL member stands for the top here:
    // the answer is the last dimension, Version.
    ASSERT_EQ(nxShrOtlGetLastChild(o, nullptr, &m), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->info.name, "Version");
    std::uint16_t dims = 0;
    ASSERT_EQ(nxShrOtlCountDims(o, &dims), 0);
    EXPECT_EQ(dims, 5);

    // A dimension carries what the server sent: generation names, member info.
    std::uint32_t count = 0;
    CvnOtlNameRecord* names = nullptr;
    // On success the caller owns the array and gives it back with CvnFree through the instance.
    // The pointer is used again for the level names, so the first array must be released before
    // that call.
    ASSERT_EQ(CvnOtlGetGenNames(o, "Time", 1, &count, &names), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(val(names[0].number), 2);
    EXPECT_STREQ(names[0].name, "Quarters");
    EXPECT_EQ(CvnFree(w.h, names), 0);
    ASSERT_EQ(CvnOtlGetLevelNames(o, "Time", 1, &count, &names), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(val(names[0].number), 0);
    EXPECT_STREQ(names[0].name, "Months");
    EXPECT_EQ(CvnFree(w.h, names), 0);
    // The attributes of a dimension are the server's answer.
    const CvnMemberQueryRec attributes_query{0, 0, "Accounts", nullptr, nullptr};
    CvnMemberQueryCounts attribute_counts{};
    char* attributes = nullptr;
    ASSERT_EQ(CvnOtlGetDimensionUserAttributes(o, &attributes_query, &attribute_counts, &attributes), 0);
    ASSERT_EQ(val(attribute_counts.returned), 2u);
    EXPECT_STREQ(attributes, "Flow");
    // The names lie in one buffer at fixed distances: the second starts 81 bytes after the first,
    // however short the first is. One CvnFree releases them together.
    EXPECT_STREQ(attributes + 81, "Expense");
    EXPECT_EQ(CvnFree(w.h, attributes), 0);
    CvnMemberInfo* info = nullptr;
    ASSERT_EQ(CvnOtlGetMemberInfo(o, o->root->child.item, &info), 0);
    EXPECT_STREQ(info->head.name, "Time");
    EXPECT_EQ(val(info->head.dimension_type), 2);
    EXPECT_EQ(val(info->child_count), 1u);
    EXPECT_EQ(CvnFree(w.h, info), 0);
    CvnOutlineInfo* oi = nullptr;
    ASSERT_EQ(CvnOtlGetOutlineInfo(o, &oi), 0);
    // Must agree with the two alias tables found in the outline above.
    EXPECT_EQ(val(oi->alias_count), 2);
    EXPECT_EQ(CvnFree(w.h, oi), 0);
    close(o);
}

TEST_F(QueryOutline, DescribesTheActiveDatabaseWhateverTheRecordNames) {
    CVN_HCTX ctx = w.active_admin();
    // Neither the type nor the names match the active database, and the record's context is NULL.
    // The record must still be there, since a NULL one is refused.
    const CvnObjectDef other{nullptr, 7, "Other", "Db", "Obj"};
    CVN_HOUTLINE o = nullptr;
    ASSERT_EQ(CvnOtlOpenOutlineQuery(ctx, &other, &o), 0);
    // Five dimensions are those of Acme/Plan, so the open went by the context's active database.
    EXPECT_EQ(dimension_names(o).size(), 5u);
    // The DTS slots keep their initial contents.
    EXPECT_EQ(o->dts_enabled_count, 0);
    EXPECT_STREQ(o->dts[1]->member_name, "Y-T-D");
    EXPECT_EQ(o->dts[1]->enabled, 0);
    close(o);
}

TEST_F(QueryOutline, ADatabaseWithoutDimensionsGivesTheRootOnly) {
    // Changes the server's model before the open, because the outline is filled from the server's
    // answer at that moment.
    w.server().model()->find_database("Acme", "Plan")->dimensions.clear();
    CVN_HOUTLINE o = open(w.active_admin());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->root->child.item, nullptr);
    // Starts at 7, so that the 0 below can only come from the call.
    std::uint16_t dims = 7;
    EXPECT_EQ(nxShrOtlCountDims(o, &dims), 0);
    EXPECT_EQ(dims, 0);
    CVN_HMEMBER m = nullptr;
    // An outline without dimensions still answers read-only and not that the member was not found.
    EXPECT_EQ(CvnOtlFindMember(o, "Time", &m), CVNOTL_READ_ONLY);
    close(o);
}

TEST_F(QueryOutline, OpenRefusals) {
    CVN_HCTX ctx = w.active_admin();
    const CvnObjectDef def{ctx, CVN_OTL_OBJECT_TYPE, "Acme", "Plan", "Plan"};
    CVN_HOUTLINE o = reinterpret_cast<CVN_HOUTLINE>(&w);  // must be replaced
    // The context is tested before the other arguments. The next two calls give NULL for the
    // record and for the output in turn.
    EXPECT_EQ(CvnOtlOpenOutlineQuery(nullptr, &def, &o), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(CvnOtlOpenOutlineQuery(ctx, nullptr, &o), CVNOTL_NULL_ARG);
    EXPECT_EQ(CvnOtlOpenOutlineQuery(ctx, &def, nullptr), CVNOTL_NULL_ARG);
    EXPECT_TRUE(w.reported(CVNOTL_NULL_ARG, 4));

    // A local context has no server to ask.
    EXPECT_EQ(CvnOtlOpenOutlineQuery(w.local(), &def, &o), CVNAPI_LOCAL_CONTEXT);
    EXPECT_EQ(o, nullptr);

    // A busy context is refused before anything is sent.
    o = reinterpret_cast<CVN_HOUTLINE>(&w);
    // With the log emptied here, the empty list of codes below proves that the refused open sent
    // nothing.
    w.server().clear_request_log();
    // A pending value other than 0 marks the context as busy. It is set by hand, and put back to 0
    // below so that the context can be used again.
    ctx->pending = 3;
    EXPECT_EQ(CvnOtlOpenOutlineQuery(ctx, &def, &o), CVNAPI_CONTEXT_BUSY);
    ctx->pending = 0;
    EXPECT_EQ(o, nullptr);
    EXPECT_TRUE(w.codes().empty());

    // No active database: the server query's refusal, and no outline.
    o = reinterpret_cast<CVN_HOUTLINE>(&w);
    // This context is logged in but has no database active. The exact status is the server's, so
    // the test only asks for a failure.
    EXPECT_NE(CvnOtlOpenOutlineQuery(w.admin(), &def, &o), 0);
    EXPECT_EQ(o, nullptr);
}

TEST_F(QueryOutline, MembersComeBackAsCompleteHandles) {
    CVN_HOUTLINE o = open(w.active_admin());
    ASSERT_NE(o, nullptr);
    // No member: the dimensions, asked with an empty member name.
    CvnMemberQueryRec q = query(1);
    // The first two values go in, the first index and the maximum count; the last two come out,
    // the total and the number returned. They start at 99 to show that the call fills them. The
    // maximum of 0 does not cut the five members short.
    CvnMemberQueryCounts counts{0, 0, 99, 99};
    CVN_HMEMBER* members = nullptr;
    ASSERT_EQ(CvnOtlQueryMembers(o, nullptr, &q, &counts, &members), 0);
    EXPECT_EQ(last_query(w.server()).fields[0].str(), "");
    EXPECT_EQ(val(counts.total), 5u);
    ASSERT_EQ(val(counts.returned), 5u);
    EXPECT_EQ(names_of(members, 5),
              (std::vector<std::string>{"Time", "Accounts", "Region", "Item", "Version"}));
    for (std::uint32_t i = 0; i < 5; ++i) {
        // Handles from a query stand alone: they have no parent and no sibling, even though these
        // members are also dimensions of the outline.
        EXPECT_EQ(val(members[i]->queried), 0);
        EXPECT_EQ(members[i]->parent.item, nullptr) << "handles are not linked";
        EXPECT_EQ(members[i]->next.item, nullptr);
    }
    // Releases the handles and the array together. The array pointer is used again below, so this
    // must come first.
    EXPECT_EQ(CvnOtlFreeMembers(o, counts.returned, members), 0);

    // Relative to a member handle: its name is sent; aliases, formulas, notes come along.
    CVN_HMEMBER accounts = o->root->child.item->next.item;
    ASSERT_EQ(CvnOtlQueryMembers(o, accounts, &q, &counts, &members), 0);
    EXPECT_EQ(last_query(w.server()).fields[0].str(), "Accounts");
    ASSERT_EQ(val(counts.returned), 1u);
    CVN_HMEMBER profit = members[0];
    EXPECT_STREQ(profit->info.name, "Profit");
    char* text = nullptr;
    // The alias is looked up by the name of its table. The text is a copy that the caller frees,
    // and the handle stays valid.
    ASSERT_EQ(CvnOtlGetMemberAlias(o, profit, "LongNames", &text), 0);
    EXPECT_STREQ(text, "Net Profit");
    EXPECT_EQ(CvnFree(w.h, text), 0);
    ASSERT_EQ(CvnOtlGetMemberFormula(o, profit, &text), 0);
    EXPECT_STREQ(text, "Revenue - Cost;");
    EXPECT_EQ(CvnFree(w.h, text), 0);
    CvnMemberInfo* info = nullptr;
    ASSERT_EQ(CvnOtlGetMemberInfo(o, profit, &info), 0);
    EXPECT_STREQ(info->note, "Revenue less cost");
    EXPECT_EQ(val(info->child_count), 2u);
    EXPECT_EQ(CvnFree(w.h, info), 0);
    // One handle can be released on its own, but the array that held it then still belongs to the
    // caller. The slot must be set to NULL, or the release of the array would free the handle
    // twice.
    EXPECT_EQ(CvnOtlFreeMember(o, profit), 0);
    members[0] = nullptr;  // released: FreeMembers skips it
    // The count is still 1, the size of the array, although its only slot is empty.
    EXPECT_EQ(CvnOtlFreeMembers(o, 1, members), 0);
    close(o);
}

TEST_F(QueryOutline, CountsAndEmptyResults) {
    CVN_HOUTLINE o = open(w.active_admin());
    ASSERT_NE(o, nullptr);
    // Counts only: a null out array is accepted and only the counts are filled.
    CvnMemberQueryRec q = query(2, CVN_OTL_QUERY_COUNTS_ONLY);
    CvnMemberQueryCounts counts{0, 0, 99, 99};
    ASSERT_EQ(CvnOtlQueryMembersByName(o, "Accounts", &q, &counts, nullptr), 0);
    // Type 2 goes below the direct children. Accounts has one child, Profit, which has two of its
    // own, so the total is 3. None is returned, because only the counts were asked for.
    EXPECT_EQ(val(counts.total), 3u);
    EXPECT_EQ(val(counts.returned), 0u);

    // No member found: no array, count 0.
    q = query(1);
    // Starts out non-NULL to show that an empty result clears it.
    CVN_HMEMBER* members = reinterpret_cast<CVN_HMEMBER*>(&w);
    // A member without children is a success with nothing in it and not an error, and there is
    // nothing to free afterwards.
    ASSERT_EQ(CvnOtlQueryMembersByName(o, "Revenue", &q, &counts, &members), 0);
    EXPECT_EQ(members, nullptr);
    EXPECT_EQ(val(counts.total), 0u);
    EXPECT_EQ(val(counts.returned), 0u);

    // Paging passes through: the first index and maximum count are the caller's.
    q = query(2);
    // Asks for at most two members from index 1. The same record brings the counts back, so it
    // must be filled in again before each paged query.
    counts = CvnMemberQueryCounts{1, 2, 0, 0};
    ASSERT_EQ(CvnOtlQueryMembersByName(o, "Time", &q, &counts, &members), 0);
    EXPECT_EQ(last_query(w.server()).fields[6].u32(), 1u);
    EXPECT_EQ(last_query(w.server()).fields[7].u32(), 2u);
    // The total covers the whole result and not the page: 17 members match, and 2 of them come
    // back. Index 0 is skipped, so the page starts with the second match.
    EXPECT_EQ(val(counts.total), 17u);
    ASSERT_EQ(val(counts.returned), 2u);
    EXPECT_EQ(names_of(members, 2), (std::vector<std::string>{"Qtr1", "Jan"}));
    EXPECT_EQ(CvnOtlFreeMembers(o, 2, members), 0);
    close(o);
}

TEST_F(QueryOutline, QueryRefusalsLeaveNoArrayAndZeroCounts) {
    CVN_HOUTLINE o = open(w.active_admin());
    ASSERT_NE(o, nullptr);
    // The two lengths lie on either side of the limit: 80 bytes are accepted and sent, 81 are
    // refused before anything is sent.
    const std::string long81(81, 'x');
    const std::string long80(80, 'x');
    CvnMemberQueryRec plain = query(1);
    CvnMemberQueryRec long_dim = query(11, 0, long81.c_str(), "Jan");
    CvnMemberQueryRec long_text1 = query(11, 0, nullptr, long81.c_str());
    // The dimension and the first text are valid here, so only the second text can cause the
    // refusal.
    CvnMemberQueryRec long_text2 = query(12, 0, "Time", "J*", long81.c_str());
    CvnMemberQueryRec counts_only = query(1, CVN_OTL_QUERY_COUNTS_ONLY);
    struct Case {
        const char* what;
        const char* member;
        const CvnMemberQueryRec* q;
        bool with_counts;
        bool with_out;
        std::int32_t status;
        // Whether the request must reach the server. It tells a refusal by the API from one by the
        // server.
        bool sent;
    };
    // Each row breaks one rule. The 80-byte name passes the length check and then fails at the
    // server as unknown, which places the limit exactly. The last row has no output array, which
    // is allowed because it asks for counts only, and it still fails on the unknown member.
    const Case cases[] = {
        {"no query record", "Time", nullptr, true, true, CVNOTL_NULL_ARG, false},
        {"no counts", "Time", &plain, false, true, CVNOTL_NULL_ARG, false},
        {"no out array", "Time", &plain, true, false, CVNOTL_NULL_ARG, false},
        {"member name of 81 bytes", long81.c_str(), &plain, true, true, CVNOTL_BAD_MEMBER_NAME, false},
        {"dimension of 81 bytes", "", &long_dim, true, true, CVNOTL_BAD_MEMBER_NAME, false},
        {"first text of 81 bytes", "", &long_text1, true, true, CVNOTL_BAD_MEMBER_NAME, false},
        {"second text of 81 bytes", "", &long_text2, true, true, CVNOTL_BAD_MEMBER_NAME, false},
        {"member name of 80 bytes, unknown", long80.c_str(), &plain, true, true, kUnknownMember, true},
        {"unknown member", "Nowhere", &plain, true, true, kUnknownMember, true},
        {"counts only, unknown member", "Nowhere", &counts_only, true, false, kUnknownMember, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for every row, so that the number of requests below belongs to this row alone.
        w.server().clear_request_log();
        // The outputs start with values that cannot be taken for a result: 99 for the counts and a
        // non-NULL pointer for the array.
        CvnMemberQueryCounts counts{0, 0, 99, 99};
        CVN_HMEMBER* members = reinterpret_cast<CVN_HMEMBER*>(&w);
        EXPECT_EQ(CvnOtlQueryMembersByName(o, c.member, c.q, c.with_counts ? &counts : nullptr,
                                           c.with_out ? &members : nullptr),
                  c.status);
        EXPECT_EQ(w.count(kMembers), c.sent ? 1u : 0u);
        // The prologue's refusals come before the outs are touched.
        if (c.status != CVNOTL_NULL_ARG && c.with_out) {
            EXPECT_EQ(members, nullptr);
        }
        // After a NULL argument the counts are still 99, or were not passed at all, so they are
        // only checked for the later refusals.
        if (c.status != CVNOTL_NULL_ARG) {
            EXPECT_EQ(val(counts.total), 0u);
            EXPECT_EQ(val(counts.returned), 0u);
        }
    }
    // The missing outline is reported although counts and array are NULL as well.
    EXPECT_EQ(CvnOtlQueryMembers(nullptr, nullptr, &plain, nullptr, nullptr), CVNOTL_NO_OUTLINE);
    EXPECT_EQ(CvnOtlFreeMembers(nullptr, 0, nullptr), CVNOTL_NO_OUTLINE);
    // A NULL array is refused even with a count of 0, so a caller must not pass on the NULL array
    // of an empty result.
    EXPECT_EQ(CvnOtlFreeMembers(o, 0, nullptr), CVNOTL_NULL_ARG);
    EXPECT_EQ(CvnOtlFreeMember(o, nullptr), CVNOTL_NULL_ARG);
    close(o);
}

// A caller of API 4.0 asks with request 11600 and gets the 184-byte member
// information: no note, no child count.
TEST(QueryOutline40, AnOldCallerAsksWith11600AndReadsTheShortRecord) {
    // The version is given to the world when it is built, and OutlineWorld takes none, so this
    // test uses the base world and opens its outline without the fixture's helpers.
    cvn::test::DbInfoWorld w(0x40000);
    CVN_HCTX ctx = w.active_admin();
    const CvnObjectDef def{ctx, CVN_OTL_OBJECT_TYPE, "Acme", "Plan", "Plan"};
    CVN_HOUTLINE o = nullptr;
    ASSERT_EQ(CvnOtlOpenOutlineQuery(ctx, &def, &o), 0);
    // The open itself asks for the dimensions, so the choice of request code already shows here,
    // before any query for members.
    EXPECT_EQ(w.server().requests(11603).size(), 0u);
    EXPECT_EQ(w.server().requests(kMembers40).size(), 1u);
    CvnMemberQueryRec q{1, 0, nullptr, nullptr, nullptr};
    CvnMemberQueryCounts counts{};
    CVN_HMEMBER* members = nullptr;
    ASSERT_EQ(CvnOtlQueryMembersByName(o, "Accounts", &q, &counts, &members), 0);
    ASSERT_EQ(val(counts.returned), 1u);
    EXPECT_STREQ(members[0]->info.name, "Profit");
    // A current caller gets a note and a child count of 2 for this same member. The short record
    // carries neither, so the fields must read as NULL and 0 and not as leftover bytes.
    EXPECT_EQ(members[0]->note, nullptr);
    EXPECT_EQ(val(members[0]->child_count), 0u);
    CvnMemberInfo* info = nullptr;
    // The member information is built from the handle even when the server's record was the short
    // one.
    ASSERT_EQ(CvnOtlGetMemberInfo(o, members[0], &info), 0);
    EXPECT_STREQ(info->head.name, "Profit");
    EXPECT_EQ(CvnFree(w.h, info), 0);
    EXPECT_EQ(CvnOtlFreeMembers(o, 1, members), 0);
    EXPECT_EQ(CvnOtlCloseOutline(o), 0);
}

// Member handles leave no entries in the outline's name hash: releasing
// them cannot leave entries that point at freed texts. Jan's combination
// alias and Qtr1's alias are queried and released again and again, then
// texts of the same buckets enter the hash.
TEST_F(QueryOutline, ReleasedMembersLeaveNothingInTheNameHash) {
    CVN_HOUTLINE o = open(w.active_admin());
    ASSERT_NE(o, nullptr);
    // Addresses of handles that have been freed. They are kept as plain pointers for comparing
    // only and must not be followed.
    std::vector<const void*> released;
    for (int round = 0; round < 3; ++round) {
        CvnMemberQueryRec q = query(2);
        CvnMemberQueryCounts counts{};
        CVN_HMEMBER* members = nullptr;
        ASSERT_EQ(CvnOtlQueryMembersByName(o, "Year", &q, &counts, &members), 0);
        // The loop reads members[1] below, so a short result must stop the test here.
        ASSERT_GT(val(counts.returned), 2u);
        EXPECT_STREQ(members[1]->info.name, "Jan");
        // Makes sure that Jan really brings a combination alias along; without one, the search of
        // the hash below would prove nothing.
        ASSERT_NE(members[1]->aliases[0].combinations, nullptr);
        EXPECT_STREQ(members[1]->aliases[0].combinations->first, "JanAct");
        // The addresses are noted before the release, while the array can still be read.
        for (std::uint32_t i = 0; i < counts.returned; ++i) released.push_back(members[i]);
        EXPECT_EQ(CvnOtlFreeMembers(o, counts.returned, members), 0);
    }
    // Goes through every bucket and not only those of the known texts, so an entry filed under
    // another text would be found as well.
    for (int b = 0; b < CVN_OTL_HASH_BUCKETS; ++b) {
        const CvnOtlHashBucket& bucket = o->hash[b];
        for (std::uint32_t e = 0; e < bucket.count; ++e) {
            for (const void* r : released) EXPECT_NE(static_cast<const void*>(bucket.entries[e].item), r);
        }
    }
    // The same texts enter the hash through a dimension: the buckets hold no
    // freed text to compare with.
    CVN_HMEMBER time = o->root->child.item;
    // Index 0 is the first alias table, Default. Adding a text makes the hash look through the
    // bucket it belongs to, which would touch any entry left over from the released handles.
    EXPECT_EQ(otlAddAliasCombo(o->session, o, time, 0, "JanAct", "Jan", nullptr), 0);
    EXPECT_EQ(otlAddAliasCombo(o->session, o, time, 0, "Q1", "Qtr1", nullptr), 0);
    close(o);
}

}  // namespace
}  // namespace cvn::otlapi::test
