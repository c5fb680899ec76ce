// Alias tables and members' aliases: the table refusals, setting an alias
// with its uniqueness and member checks, deleting a table in the middle,
// finding members by alias; the hash checked after every step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine_world.hpp"
#include "cvn/outline/hash_check.hpp"

namespace cvn::outline::test {
namespace {

using cvn::test::TestHeap;
using cvn::test::TestSession;

// Gives an alias lookup as plain text, so a test compares one string whatever the outcome: "error
// " and the status when the call fails, "(none)" when it succeeds with a null pointer, otherwise
// the alias itself. The text is copied before the block is released, and the release is expected
// to answer 0 for the null case too.
std::string alias_of(CVN_HOUTLINE o, CVN_HMEMBER m, const char* table) {
    char* text = nullptr;
    const std::int32_t rc = nxShrOtlGetMemberAlias(o, m, table, &text);
    if (rc != 0) return "error " + std::to_string(rc);
    const std::string out = text != nullptr ? text : "(none)";
    EXPECT_EQ(TestHeap::release(text), 0);
    return out;
}

// The cases share one outline and run in order, so later rows lean on earlier ones: "Long" has to
// be created before the rows that rename it.
TEST(AliasTables, RefusalsOfCreateRenameAndDelete) {
    // Locals are destroyed in reverse order, so the outline goes first, while its session and the
    // heap still exist. Keep this order of declaration.
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "D\n");
    using Call = std::function<std::int32_t(CVN_HOUTLINE)>;
    const struct {
        const char* name;
        Call call;
        std::int32_t want;
    } kCases[] = {
        {"create Default in other capitals",
         [](CVN_HOUTLINE x) { return nxShrOtlCreateAliasTable(x, "dEFAULT"); }, CVNOTL_TABLE_NAME_USED},
        {"create an empty name", [](CVN_HOUTLINE x) { return nxShrOtlCreateAliasTable(x, ""); },
         CVNOTL_TABLE_NAME_USED},
        {"create 31 bytes",
         [](CVN_HOUTLINE x) { return nxShrOtlCreateAliasTable(x, std::string(31, 'n').c_str()); },
         CVNOTL_TABLE_NAME_LENGTH},
        {"create 16 two-byte characters (32 bytes)",
         [](CVN_HOUTLINE x) {
             std::string n;
             // Each pass adds one character of two UTF-8 bytes. Sixteen make 32 bytes, over the 30
             // accepted below, though 16 characters would fit: the limit counts bytes.
             for (int i = 0; i < 16; ++i) n += "\xC3\xA9";
             return nxShrOtlCreateAliasTable(x, n.c_str());
         },
         CVNOTL_TABLE_NAME_LENGTH},
        {"create 30 bytes",
         [](CVN_HOUTLINE x) { return nxShrOtlCreateAliasTable(x, std::string(30, 'n').c_str()); }, 0},
        {"create Long", [](CVN_HOUTLINE x) { return nxShrOtlCreateAliasTable(x, "Long"); }, 0},
        {"rename DEFAULT", [](CVN_HOUTLINE x) { return nxShrOtlRenameAliasTable(x, "DEFAULT", "Other"); },
         CVNOTL_RENAME_DEFAULT_TABLE},
        {"rename with an empty old name",
         [](CVN_HOUTLINE x) { return nxShrOtlRenameAliasTable(x, "", "Other"); },
         CVNOTL_RENAME_DEFAULT_TABLE},
        {"rename an unknown table",
         [](CVN_HOUTLINE x) { return nxShrOtlRenameAliasTable(x, "Nope", "Other"); }, CVNOTL_NO_ALIAS_TABLE},
        {"rename onto a used name",
         [](CVN_HOUTLINE x) { return nxShrOtlRenameAliasTable(x, "long", "default"); },
         CVNOTL_TABLE_NAME_USED},
        {"rename Long to Codes", [](CVN_HOUTLINE x) { return nxShrOtlRenameAliasTable(x, "LONG", "Codes"); },
         0},
        {"delete Default", [](CVN_HOUTLINE x) { return nxShrOtlDeleteAliasTable(x, "Default"); },
         CVNOTL_DELETE_DEFAULT_TABLE},
        {"delete with an empty name", [](CVN_HOUTLINE x) { return nxShrOtlDeleteAliasTable(x, nullptr); },
         CVNOTL_DELETE_DEFAULT_TABLE},
        {"clear an unknown table", [](CVN_HOUTLINE x) { return nxShrOtlClearAliasTable(x, "Nope"); },
         CVNOTL_NO_ALIAS_TABLE},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(o.get()), c.want);
    }
    const std::string all = dump(o.get());
    // The +1 skips the newline that anchors the search to a line start. The 51 characters are
    // "tables Default " (15), thirty n's (30) and " Codes" (6). The refused calls have added no
    // table, and the renamed one keeps its place.
    EXPECT_EQ(all.substr(all.find("\ntables ") + 1, 51),
              "tables Default nnnnnnnnnnnnnnnnnnnnnnnnnnnnnn Codes");
    // Three tables exist by now, so counting from 3 fills the outline exactly to its maximum and
    // the next create must be refused.
    for (int i = 3; i < CVN_OTL_MAX_ALIAS_TABLES; ++i) {
        EXPECT_EQ(nxShrOtlCreateAliasTable(o.get(), ("T" + std::to_string(i)).c_str()), 0);
    }
    EXPECT_EQ(nxShrOtlCreateAliasTable(o.get(), "Eleventh"), CVNOTL_ALIAS_TABLES_FULL);
    // The tables are still full here, so getting the read-only status also shows that this check
    // comes before the one for room.
    o->read_only = 1;
    EXPECT_EQ(nxShrOtlCreateAliasTable(o.get(), "X"), CVNOTL_READ_ONLY);
}

// Only Jan starts with an alias, and only in Default; the table Long exists but is empty.
constexpr std::string_view kAliases =
    "aliastable Long\n"
    "D\n"
    "  Jan alias.Default=J1\n"
    "  Feb\n"
    "  Mar\n";

TEST(MemberAlias, SetWithItsUniquenessAndMemberChecks) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, kAliases);
    CvnOtlItem* jan = find(o.get(), "Jan");
    CvnOtlItem* feb = find(o.get(), "Feb");
    // Set by hand so that the check after the loop can see that setting aliases clears it.
    o->verified = 1;
    const struct {
        const char* name;
        CvnOtlItem* member;
        const char* table;
        const char* alias;
        std::int32_t want;
        // The member's alias in Default after the call, whichever table the row wrote to. The last
        // row sets "January" in Long, so Default still answers "jan".
        const char* after;
    } kCases[] = {
        {"its own name", jan, nullptr, "jan", 0, "jan"},
        {"another member's name", jan, "", "Feb", CVNOTL_ALIAS_IN_USE, "jan"},
        {"another member's name in other capitals", jan, "default", "FEB", CVNOTL_ALIAS_IN_USE, "jan"},
        {"a name that is another member's name and alias", feb, nullptr, "JAN", CVNOTL_ALIAS_IN_USE,
         "(none)"},
        {"a free alias", feb, nullptr, "F2", 0, "F2"},
        {"a forbidden first character", jan, nullptr, "-J", CVNOTL_BAD_ALIAS, "jan"},
        {"an empty alias", jan, nullptr, "", CVNOTL_BAD_ALIAS, "jan"},
        {"an unknown table", jan, "Nope", "x", CVNOTL_NO_ALIAS_TABLE, "jan"},
        {"another table", jan, "LONG", "January", 0, "jan"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Rows build on each other: the first replaces J1 with "jan", and each later refusal for
        // Jan must leave that in place. For setting, a null or empty table name means Default.
        EXPECT_EQ(nxShrOtlSetMemberAlias(o.get(), c.member, c.table, c.alias, 0), c.want);
        EXPECT_EQ(alias_of(o.get(), c.member, nullptr), c.after);
        EXPECT_EQ(check_hash(o.get()), "");
    }
    EXPECT_EQ(o->verified, 0);
    // The previous alias is still found through the hash.
    CVN_HMEMBER m = nullptr;
    EXPECT_EQ(nxShrOtlFindAlias(o.get(), "jan", "Default", &m), 0);
    EXPECT_EQ(m, jan);
    EXPECT_EQ(nxShrOtlFindAlias(o.get(), "January", "", &m), 0);
    EXPECT_EQ(m, jan) << "an empty table name searches every table";
    // "January" is only in Long, so a search limited to Default finds nothing. That is status 0
    // with a null member, not an error.
    EXPECT_EQ(nxShrOtlFindAlias(o.get(), "January", "Default", &m), 0);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(nxShrOtlFindAlias(o.get(), "Mar", nullptr, &m), 0);
    EXPECT_EQ(m, nullptr) << "member names are not searched";
}

TEST(MemberAlias, CaseSensitiveOutlinesTellCapitalsApart) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, std::string("outline case-sensitive\n") + std::string(kAliases));
    // "FEB" differs from the member name Feb in capitals only, and is accepted here; the exact
    // "Feb" on the next line is still refused.
    EXPECT_EQ(nxShrOtlSetMemberAlias(o.get(), find(o.get(), "Jan"), nullptr, "FEB", 0), 0);
    EXPECT_EQ(nxShrOtlSetMemberAlias(o.get(), find(o.get(), "Mar"), nullptr, "Feb", 0), CVNOTL_ALIAS_IN_USE);
    EXPECT_EQ(check_hash(o.get()), "");
}

TEST(MemberAlias, AFaultOfTheMemberRefusesTheAliasAndAWarningKeepsIt) {
    TestHeap heap;
    TestSession session;
    // X gets 101 children, C0 to C100, and draws only a warning, so its alias stays. L is
    // label-only without children, a fault, so its alias is refused and nothing is stored.
    std::string text = "D\n  P\n    Y\n    X dynamic-store\n";
    for (int i = 0; i < 101; ++i) text += "      C" + std::to_string(i) + "\n";
    text += "  L label-only\n";
    OutlinePtr o = build(*session, text);
    EXPECT_EQ(nxShrOtlSetMemberAlias(o.get(), find(o.get(), "X"), nullptr, "Ex", 0), 0)
        << "warning 0x2000000 only";
    EXPECT_EQ(alias_of(o.get(), find(o.get(), "X"), nullptr), "Ex");
    EXPECT_EQ(nxShrOtlSetMemberAlias(o.get(), find(o.get(), "L"), nullptr, "El", 0), CVNOTL_LABEL_ONLY_CHILD);
    EXPECT_EQ(alias_of(o.get(), find(o.get(), "L"), nullptr), "(none)");
    EXPECT_EQ(check_hash(o.get()), "");
}

TEST(MemberAlias, EachFailingAllocationLeavesTheMemberAsItWas) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, kAliases);
    CvnOtlItem* feb = find(o.get(), "Feb");
    const std::string before = dump(o.get());
    // The lambda makes the same request at each call, so it can be repeated after a refused
    // allocation. Feb starts without an alias in Long.
    fail_each_step_unchanged(heap, o.get(),
                             [&] { return nxShrOtlSetMemberAlias(o.get(), feb, "Long", "February", 0); });
    // Shows that the request went through in the end, once no allocation was refused.
    EXPECT_EQ(alias_of(o.get(), feb, "Long"), "February");
}

TEST(AliasTables, DeletingAMiddleTableKeepsTheLaterTablesAliases) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session,
                         "aliastable One\naliastable Two\n"
                         "D alias.Default=d0 alias.One=d1 alias.Two=d2\n"
                         "  M alias.Two=m2\n");
    // These names are indexed by table position: Default 0, One 1, Two 2. Writing slot 2 directly
    // gives the delete something to move down.
    std::strcpy(o->dts[4]->aliases[2], "QTD-two");
    EXPECT_EQ(nxShrOtlDeleteAliasTable(o.get(), "one"), 0);
    EXPECT_EQ(check_hash(o.get()), "");
    EXPECT_EQ(o->alias_table_count, 2);
    EXPECT_STREQ(o->alias_tables[1], "Two");
    CVN_HMEMBER m = nullptr;
    EXPECT_EQ(nxShrOtlFindAlias(o.get(), "m2", "Two", &m), 0);
    EXPECT_EQ(m, find(o.get(), "M"));
    // With a null table name the search covers all the remaining tables, so d1 has not slipped
    // into a neighbouring one.
    EXPECT_EQ(nxShrOtlFindAlias(o.get(), "d1", nullptr, &m), 0);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(alias_of(o.get(), find(o.get(), "D"), "Two"), "d2");
    // Two has moved from position 2 to 1, so its name must follow, and the vacated last slot must
    // be emptied.
    EXPECT_STREQ(o->dts[4]->aliases[1], "QTD-two");
    EXPECT_EQ(o->dts[4]->aliases[2][0], '\0');
    // Clearing takes every member's alias of the table.
    EXPECT_EQ(nxShrOtlClearAliasTable(o.get(), "TWO"), 0);
    // "(none)" rather than an error text shows that clearing empties the table but keeps it.
    EXPECT_EQ(alias_of(o.get(), find(o.get(), "M"), "Two"), "(none)");
    EXPECT_EQ(check_hash(o.get()), "");
    // Deleting an alias; none left gives 1060062.
    EXPECT_EQ(nxShrOtlDeleteMemberAlias(o.get(), find(o.get(), "D"), nullptr), 0);
    // A null table name means Default here, where D's only alias, d0, has just been taken out.
    EXPECT_EQ(nxShrOtlDeleteMemberAlias(o.get(), find(o.get(), "D"), nullptr), CVNOTL_NO_ALIAS);
    EXPECT_EQ(check_hash(o.get()), "");
}

// For a queried item the field mask decides whether the alias can be asked for: with 0x1 the call
// is refused, with 0x80000 it succeeds and answers null as no alias is set.
TEST(MemberAlias, AQueriedItemWithoutTheAliasField) {
    TestHeap heap;
    TestSession session;
    OutlinePtr o = build(*session, "D\n");
    CvnOtlItem* item = nullptr;
    ASSERT_EQ(otlNewItem(session.get(), &item), 0);
    item->queried = 1;
    item->field_mask1 = 0x1;
    // A non-null marker that is never read through or released; finding null afterwards proves
    // that the refused call wrote the output.
    char* text = reinterpret_cast<char*>(&heap);
    EXPECT_EQ(nxShrOtlGetMemberAlias(o.get(), item, nullptr, &text), CVNOTL_FIELD_NOT_AVAILABLE);
    EXPECT_EQ(text, nullptr);
    item->field_mask1 = 0x80000;
    EXPECT_EQ(nxShrOtlGetMemberAlias(o.get(), item, nullptr, &text), 0);
    EXPECT_EQ(text, nullptr);
    // The item was made apart from the outline, so the test frees it itself while the session is
    // still alive.
    EXPECT_EQ(otlFreeItem(session.get(), item, 1), 0);
}

}  // namespace
}  // namespace cvn::outline::test
