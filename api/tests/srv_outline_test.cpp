// The outline queries against the test server on loopback, logged in as
// admin with the sample database Acme:Plan active: outline information,
// member queries (chains of member entries in blocks, texts, aliases,
// attributes, generation and level names, the API 4.0 form) and dimension
// attributes, with hand-built reply bytes for the layouts and replies that
// break off or overstate their counts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "cvn/test/sandbox_server.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/record_item.hpp"
#include "cvn/testserver/sample_data.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnnet_status.h"

namespace cvn::test {
namespace {

namespace ts = cvn::testserver;

// Used twice: options() registers it for admin on the server and login() sends it. The two must
// agree or no test gets past its login.
constexpr const char* kPassword = "Pw-outline-1";
constexpr std::int32_t kUnknownMember = 1051060;     // the test server's refusal
constexpr std::int32_t kMalformedRequest = 1051003;  // the test server's refusal
constexpr std::int32_t kAllocRefused = 1130203;      // what the tracked allocator answers

// A caller allocator that counts live blocks, records the sizes asked for
// and can refuse the N-th allocation from the moment it is armed.
struct Tracker {
    // Block address to size. The tests compare live.size() before a query and after its free, so
    // an entry left over is a block nobody released.
    std::map<void*, std::uint32_t> live;
    // Sizes granted by alloc and realloc in call order; free doesn't take them out. A test clears
    // it before a query to see that query's requests alone, and a block that grew appears once per
    // size.
    std::vector<std::uint32_t> sizes;
    int fail_in = 0;  // 0: never; n: the n-th allocation from now fails

    // The allocator hooks are plain functions without a context argument, so their state has to be
    // reachable from a static. It outlives a single test, which is why the fixture's destructor
    // resets it.
    static Tracker& get() {
        static Tracker t;
        return t;
    }
    static std::int32_t alloc(std::uint32_t size, void** block) {
        Tracker& t = get();
        // The decrement runs only while the counter is positive. With fail_in = 3 two calls pass,
        // the third is refused and leaves 0, and calls after that succeed again. realloc shares
        // the counter, so growing a block counts as an allocation too.
        if (t.fail_in > 0 && --t.fail_in == 0) return kAllocRefused;
        *block = std::malloc(size);
        if (*block == nullptr) return kAllocRefused;
        t.live[*block] = size;
        t.sizes.push_back(size);
        return 0;
    }
    static std::int32_t realloc(std::uint32_t size, void** block) {
        Tracker& t = get();
        if (t.fail_in > 0 && --t.fail_in == 0) return kAllocRefused;
        void* grown = std::realloc(*block, size);
        // On failure the old block is still valid, still listed in live and still in *block, so
        // the caller keeps it and has to free it.
        if (grown == nullptr) return kAllocRefused;
        t.live.erase(*block);
        t.live[grown] = size;
        t.sizes.push_back(size);
        *block = grown;
        return 0;
    }
    // Null or an address that isn't listed changes nothing in the map, so blocks released after
    // the fixture has reset the tracker do no harm.
    static std::int32_t free(void* block) {
        get().live.erase(block);
        std::free(block);
        return 0;
    }
};

// The chain of member entries from `first`, in order.
std::vector<const CvnSrvMember*> chain(const CvnSrvMember* first) {
    // A null first gives an empty vector. The pointers refer to the caller's entries and are good
    // only until otlFreeSrvMbrs releases the chain.
    std::vector<const CvnSrvMember*> out;
    for (const CvnSrvMember* m = first; m != nullptr; m = m->next) out.push_back(m);
    return out;
}

// Copies the names into strings, so the result can be compared with an expected list and outlives
// the chain.
std::vector<std::string> names_of(const CvnSrvMember* first) {
    std::vector<std::string> out;
    for (const CvnSrvMember* m : chain(first)) out.emplace_back(m->info.head.name);
    return out;
}

// Turns null into a visible word, because a std::string can't be built from a null pointer. An
// absent text thus compares unequal to an empty one and shows up readably in a failure.
std::string text(const char* t) {
    return t != nullptr ? t : "(null)";
}

// Keeps the order of the list, so a comparison checks the sequence of the attributes as well as
// their names.
std::vector<std::string> attributes_of(const CvnSrvMember& m) {
    std::vector<std::string> out;
    for (const CvnNameNode* n = m.attributes; n != nullptr; n = n->next) out.push_back(text(n->name));
    return out;
}

// The result words of a member query (bytes 340 and 344).
std::uint32_t result_word(const CvnMemberQuery& q, int i) {
    // Word 0 is the number of members that match, word 1 the number of entries handed out: a page
    // of 3 from the 13 descendants of Region gives 13 and 3. The copy avoids reading an integer
    // through a byte field.
    std::uint32_t v = 0;
    std::memcpy(&v, q.gap340 + 4 * i, 4);
    return v;
}

// Fields without a parameter stay zero, so the dimension and the second text go out empty. first
// is the number of matches to skip and max the page size; the tests that leave max at 0 get every
// match. The texts are copied without a length check, so they must fit their fields.
CvnMemberQuery make_query(const char* member, std::uint32_t type, std::uint32_t first = 0,
                          std::uint32_t max = 0, std::uint32_t options = 0, const char* arg1 = "") {
    CvnMemberQuery q{};
    std::strcpy(q.member, member);
    q.query_type = type;
    q.options = options;
    std::strcpy(q.arg1, arg1);
    q.count1 = first;
    q.count2 = max;
    return q;
}

// Each test gets its own server and its own client world, so models and handlers can be changed
// without affecting the next test. The order within a test matters: init settings such as the
// tracker or the API version come first, then login(), which starts the instance.
class SrvOutlineTest : public ::testing::Test {
protected:
    SrvOutlineTest() : server_(options()) {
        // Runs in the body because it needs both the server and the sandbox of world_ to be
        // constructed. It is an EXPECT since the ASSERT macros return from the function, which a
        // constructor can't do.
        EXPECT_TRUE(cvn::test::start_server_for(server_, world_.sandbox));
    }
    // Runs before world_ and server_ are destroyed. It clears leftover entries and a still armed
    // fail_in, which would otherwise reach the next test through the static tracker.
    ~SrvOutlineTest() override { Tracker::get() = Tracker{}; }

    // Starts the instance with the tracked allocator (call before login()).
    void use_tracker() {
        // All three hooks are replaced together, so that realloc and free are given blocks that
        // came from the matching allocator.
        world_.init.alloc_fn = &Tracker::alloc;
        world_.init.realloc_fn = &Tracker::realloc;
        world_.init.free_fn = &Tracker::free;
    }

    // A login with Acme:Plan active (or none when active is false); the
    // instance starts with the world's init record at the first login.
    CVN_HCTX login(bool active = true) {
        // Later calls reuse the running instance, so a change to world_.init after the first login
        // comes too late.
        if (h_ == nullptr) h_ = world_.start_ok();
        char server[32] = "127.0.0.1";
        char user[32] = "admin";
        std::uint16_t n = 0;
        CvnAppDb* pairs = nullptr;
        CVN_HCTX ctx = nullptr;
        EXPECT_EQ(CvnLogin(h_, server, user, kPassword, &n, &pairs, &ctx), 0);
        // The list of application and database pairs belongs to the caller. Freeing it here keeps
        // it out of the live count the allocation tests take after login().
        if (pairs != nullptr) {
            EXPECT_EQ(CvnFree(h_, pairs), 0);
        }
        std::uint16_t access = 0;
        // Without this step the context has no application service to send outline queries to,
        // which OutlineInfoRefusals relies on.
        if (active) {
            EXPECT_EQ(CvnSetActive(ctx, "Acme", "Plan", &access), 0);
        }
        return ctx;
    }

    // Adds a dimension of `count` members M0, M1, ... to Acme:Plan.
    void add_flat_dimension(const std::string& name, std::size_t count) {
        // All members are direct children of the dimension, so a children query (type 1) on it
        // returns exactly `count` entries, M0 first. A count of 0 gives a dimension without
        // members. It is appended at the end, so the indexes of the sample dimensions don't move.
        auto m = server_.model();
        ts::Dimension d{name, {"sparse"}, {}, {}};
        for (std::size_t i = 0; i < count; ++i)
            d.members.push_back(ts::Member{"M" + std::to_string(i), {}, {}, {}});
        m->find_database("Acme", "Plan")->dimensions.push_back(std::move(d));
    }

    // Replaces the member query handler by one that answers `reply`.
    void answer_members_with(ts::Reply reply) {
        // The reply is captured by value because the handler outlives the caller's object. Each
        // request 11603 gets the same bytes, whatever it asks.
        server_.handlers().add(11603, "scripted member query", ts::Service::Application,
                               [reply](ts::Exchange& ex) { ex.reply(reply); });
    }

    // Static because the constructor calls it to build server_, before the fixture has any members
    // to use.
    static ts::ServerOptions options() {
        ts::ServerOptions o;
        o.request_log = ts::kTestRequestLog;  // the tests read what the server saw
        o.passwords.passwords = {{"admin", kPassword}};
        return o;
    }

    // Declared before world_, so it is built first and destroyed last: the client side goes away
    // while the server object still exists.
    ts::Server server_;
    ApiWorld world_;
    // Null until the first login(). Tests use it for calls that take the instance instead of a
    // context, such as CvnFree.
    CVN_HINSTANCE h_ = nullptr;
};

// ---- outline information --------------------------------------------------

TEST_F(SrvOutlineTest, OutlineInfoCarriesTheAliasTables) {
    CVN_HCTX ctx = login();
    CvnOutlineInfo* info = nullptr;
    ASSERT_EQ(otlGetSrvOutlineInfo(ctx, "Acme", "Plan", &info), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(val(info->case_sensitive), 0);
    EXPECT_EQ(val(info->outline_type), 0);
    ASSERT_EQ(val(info->alias_count), 2);
    EXPECT_STREQ(info->alias_tables[0], "Default");
    // Reads the second name by its raw offset to pin the layout: the names start at byte 6 and lie
    // 31 bytes apart, so entry 1 is at byte 37.
    EXPECT_STREQ(reinterpret_cast<const char*>(info) + 6 + 31, "LongNames");
    EXPECT_EQ(otlFreeSrvOutlineInfo(ctx, info), 0);
    // The context is idle again: a second query runs.
    ASSERT_EQ(otlGetSrvOutlineInfo(ctx, "Acme", "Plan", &info), 0);
    EXPECT_EQ(otlFreeSrvOutlineInfo(ctx, info), 0);
}

TEST_F(SrvOutlineTest, OutlineInfoRefusals) {
    CVN_HCTX ctx = login(false);
    CvnOutlineInfo* info = reinterpret_cast<CvnOutlineInfo*>(&ctx);  // must be replaced
    // The context has no active application here, yet the name and argument faults get their own
    // status. Those checks therefore have to answer before the lookup of the service does.
    EXPECT_EQ(otlGetSrvOutlineInfo(nullptr, "Acme", "Plan", &info), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(otlGetSrvOutlineInfo(ctx, "Acme Co", "Plan", &info), CVNAPI_NAME_BLANK);
    EXPECT_EQ(otlGetSrvOutlineInfo(ctx, "Acme", nullptr, &info), CVNAPI_MISSING_ARG);
    EXPECT_EQ(otlGetSrvOutlineInfo(ctx, "Acme", "Plan", nullptr), CVNAPI_MISSING_ARG);
    // No active application: no service to ask.
    EXPECT_NE(otlGetSrvOutlineInfo(ctx, "Acme", "Plan", &info), 0);
    // info started as a non-null address, so null here shows that a call cleared it. A caller that
    // ignores the status doesn't keep a stale pointer.
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(otlFreeSrvOutlineInfo(nullptr, nullptr), CVNAPI_BAD_CONTEXT);
}

// ---- member queries ---------------------------------------------------------

// The kind-81 record item of make_query("Accounts", 1, 2, 3) as it must
// leave the client (record item data, little-endian).
constexpr std::string_view kAccountsQuery =
    "ff 00 51 00 c0 01"                       // off 0  marker, kind 81, size 348 + 100
    "0a 00 09 00 41 63 63 6f 75 6e 74 73 00"  // off 6  member name "Accounts"
    "06 00 04 00 01 00 00 00"                 // off 19 query type 1
    "06 00 04 00 00 00 00 00"                 // off 27 options 0
    "0a 00 01 00 00"                          // off 35 dimension ""
    "0a 00 01 00 00"                          // off 40 first text ""
    "0a 00 01 00 00"                          // off 45 second text ""
    "06 00 04 00 02 00 00 00"                 // off 50 first index 2
    "06 00 04 00 03 00 00 00";                // off 58 maximum count 3

TEST_F(SrvOutlineTest, MemberQuerySendsTheQueryRecordAndFillsItsResultWords) {
    CVN_HCTX ctx = login();
    CvnMemberQuery q = make_query("Accounts", 1, 2, 3);
    CvnSrvMember* first = reinterpret_cast<CvnSrvMember*>(&ctx);  // must be replaced
    ASSERT_EQ(otlGetSrvMbrs(ctx, "Acme", "Plan", &q, &first), 0);
    // Accounts has one child (Profit): from index 2 nothing is left.
    EXPECT_EQ(first, nullptr);
    // The total counts matches before paging, so it is 1 for Profit although the page starting at
    // index 2 is empty and the second word is 0.
    EXPECT_EQ(result_word(q, 0), 1u);
    EXPECT_EQ(result_word(q, 1), 0u);
    const auto log = server_.requests(11603);
    ASSERT_EQ(log.size(), 1u);
    ASSERT_EQ(log[0].items.size(), 1u);
    // The whole query travels as one item of type 50, the record type.
    EXPECT_EQ(log[0].items[0].type, 50);
    // Compared byte for byte. In the name field, for example, 0a 00 is the item type, 09 00 the
    // length and the text follows: eight letters of Accounts plus the closing zero, which is
    // counted. The record size c0 01 is 0x01c0 = 448, that is 348 + 100.
    EXPECT_EQ(log[0].items[0].data, hex(kAccountsQuery));
    // A count of 0 with a null chain is a valid free, so callers needn't treat an empty result
    // specially.
    EXPECT_EQ(otlFreeSrvMbrs(ctx, 0, first), 0);
}

// Runs one query per kind of selection. An empty name with type 1 lists the dimensions,
// descendants leave out the member itself, and ancestors come nearest first and end with the
// dimension. The page on Region skips two matches and takes three; option 0x8 yields the total of
// 13 and no entries.
TEST_F(SrvOutlineTest, MemberQueriesSelectAndPage) {
    struct Case {
        const char* name;
        CvnMemberQuery query;
        std::uint32_t total;
        std::vector<std::string> members;
    };
    const Case kCases[] = {
        {"dimensions", make_query("", 1), 5, {"Time", "Accounts", "Region", "Item", "Version"}},
        {"children", make_query("Qtr1", 1), 3, {"Jan", "Feb", "Mar"}},
        {"descendants", make_query("Accounts", 2), 3, {"Profit", "Revenue", "Cost"}},
        {"ancestors", make_query("Jan", 14), 3, {"Qtr1", "Year", "Time"}},
        {"level 0 of Time",
         make_query("", 10, 0, 0, 0, "lev0,Time"),
         12,
         {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}},
        {"a page", make_query("Region", 2, 2, 3), 13, {"Boston", "Chicago", "South"}},
        {"counts only", make_query("Region", 2, 0, 0, 0x8), 13, {}},
        {"DTS members", make_query("", 15, 0, 10, 1), 2, {"Y-T-D", "Q-T-D"}},
    };
    CVN_HCTX ctx = login();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The call writes its result words into the query, so it needs a copy that can be changed;
        // the cases are const.
        CvnMemberQuery q = c.query;
        CvnSrvMember* first = nullptr;
        ASSERT_EQ(otlGetSrvMbrs(ctx, "Acme", "Plan", &q, &first), 0);
        EXPECT_EQ(result_word(q, 0), c.total);
        EXPECT_EQ(result_word(q, 1), c.members.size());
        EXPECT_EQ(names_of(first), c.members);
        // The count given to the free is the number of entries handed out, not the total, which is
        // larger for a page.
        EXPECT_EQ(otlFreeSrvMbrs(ctx, result_word(q, 1), first), 0);
    }
}

TEST_F(SrvOutlineTest, MembersCarryTheirTextsAliasesAttributesAndLevelNames) {
    CVN_HCTX ctx = login();
    CvnMemberQuery q = make_query("", 2);  // every member, dimensions included
    CvnSrvMember* first = nullptr;
    ASSERT_EQ(otlGetSrvMbrs(ctx, "Acme", "Plan", &q, &first), 0);
    std::map<std::string, const CvnSrvMember*> by_name;
    for (const CvnSrvMember* m : chain(first)) by_name[m->info.head.name] = m;
    // A name that occurred twice would fall together in the map and make it smaller than the
    // returned count, so the lookups below are unambiguous.
    ASSERT_EQ(by_name.size(), result_word(q, 1));

    const CvnSrvMember& time = *by_name.at("Time");
    // Generations count down from the dimension, levels up from the leaves. Time is generation 1
    // and, with Year, the quarters and the months below it, level 3.
    EXPECT_EQ(val(time.info.head.generation), 1);
    EXPECT_EQ(val(time.info.head.level), 3);
    EXPECT_EQ(val(time.info.head.dense_sparse), 0);    // dense
    EXPECT_EQ(val(time.info.head.dimension_type), 2);  // time dimension
    EXPECT_EQ(val(time.info.child_count), 1u);
    // Generation and level names share one list and are told apart by kind: here generation 2
    // (Quarters) comes first, then the level name Months.
    ASSERT_NE(val(time.level_names), nullptr);
    EXPECT_EQ(text(time.level_names->name), "Quarters");
    EXPECT_EQ(val(time.level_names->kind), 1);  // generation name
    EXPECT_EQ(val(time.level_names->number), 2);
    ASSERT_NE(val(time.level_names->next), nullptr);
    EXPECT_EQ(text(time.level_names->next->name), "Months");
    EXPECT_EQ(val(time.level_names->next->kind), 0);  // level name
    EXPECT_EQ(val(time.level_names->next->next), nullptr);
    EXPECT_EQ(val(by_name.at("Region")->info.head.dense_sparse), 1);  // sparse

    const CvnSrvMember& profit = *by_name.at("Profit");
    EXPECT_EQ(text(profit.formula), "Revenue - Cost;");
    EXPECT_EQ(val(profit.last_formula), nullptr);
    EXPECT_STREQ(profit.info.note, "Revenue less cost");
    EXPECT_EQ(val(profit.info.child_count), 2u);
    EXPECT_EQ(val(profit.info.head.generation), 2);
    EXPECT_EQ(val(profit.info.head.level), 1);
    // A slot's index is the index of the alias table in the outline: 0 is Default, 1 is LongNames.
    // Slots without an alias, and slots beyond the outline's two tables, hold null.
    EXPECT_EQ(val(profit.aliases[0].alias), nullptr);  // no alias in Default
    EXPECT_EQ(text(profit.aliases[1].alias), "Net Profit");
    EXPECT_EQ(val(profit.aliases[2].alias), nullptr);  // past the outline's tables
    EXPECT_EQ(val(profit.level_names), nullptr);

    const CvnSrvMember& cost = *by_name.at("Cost");
    EXPECT_EQ(val(cost.info.head.consolidation), 1);  // "-"
    EXPECT_EQ(text(cost.aliases[0].alias), "Expenses");
    EXPECT_EQ(attributes_of(cost), (std::vector<std::string>{"Flow", "Expense"}));
    EXPECT_EQ(val(cost.formula), nullptr);  // sent as an empty string

    const CvnSrvMember& jan = *by_name.at("Jan");
    EXPECT_EQ(text(jan.aliases[1].alias), "January");
    // A combination ties an alias (first) to a list of members (second): JanAct stands for Jan
    // together with Actual.
    ASSERT_NE(val(jan.aliases[0].combinations), nullptr);
    EXPECT_EQ(text(jan.aliases[0].combinations->first), "JanAct");
    EXPECT_EQ(text(jan.aliases[0].combinations->second), "Jan,Actual");
    EXPECT_EQ(val(jan.aliases[0].combinations->next), nullptr);

    const CvnSrvMember& plan = *by_name.at("Plan");
    EXPECT_EQ(text(plan.formula), "Actual * 1.1;");
    EXPECT_EQ(text(plan.last_formula), "Actual;");
    EXPECT_EQ(otlFreeSrvMbrs(ctx, result_word(q, 1), first), 0);
}

// 0, 111 and 112 members: the chain runs across the block boundary, blocks
// hold 111 entries, the last the remainder; nothing is left after the free.
TEST_F(SrvOutlineTest, MemberBlocksSplitAtOneHundredAndEleven) {
    struct Case {
        std::size_t members;
        std::vector<std::size_t> blocks;  // entries per block
    };
    const Case kCases[] = {{0, {}}, {111, {111}}, {112, {111, 1}}};
    // Has to come before login(), which starts the instance with the hooks set at that time.
    use_tracker();
    for (const Case& c : kCases) add_flat_dimension("Big" + std::to_string(c.members), c.members);
    CVN_HCTX ctx = login();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.members);
        // Taken after login and anew for each case, so blocks the instance and the context hold
        // for themselves don't count as leaks.
        const std::size_t live_before = Tracker::get().live.size();
        Tracker::get().sizes.clear();
        const std::string dim = "Big" + std::to_string(c.members);
        CvnMemberQuery q = make_query(dim.c_str(), 1);
        // Starts non-null on purpose: with no members the call must still set it to null, or
        // chain() would walk over unrelated memory.
        CvnSrvMember* first = reinterpret_cast<CvnSrvMember*>(&ctx);
        ASSERT_EQ(otlGetSrvMbrs(ctx, "Acme", "Plan", &q, &first), 0);
        EXPECT_EQ(result_word(q, 1), c.members);
        const auto entries = chain(first);
        ASSERT_EQ(entries.size(), c.members);
        for (std::size_t i = 0; i < entries.size(); ++i)
            ASSERT_EQ(entries[i]->info.head.name, "M" + std::to_string(i));
        std::vector<std::size_t> blocks;
        // Entry blocks are recognised by size alone, as a multiple of the entry size; the lower
        // bound rules out 0, which is a multiple of everything. For 112 members the result is 111
        // and 1, in the order of allocation.
        for (std::uint32_t size : Tracker::get().sizes)
            if (size % sizeof(CvnSrvMember) == 0 && size >= sizeof(CvnSrvMember))
                blocks.push_back(size / sizeof(CvnSrvMember));
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(otlFreeSrvMbrs(ctx, result_word(q, 1), first), 0);
        // Covers the texts and lists hanging from the entries as well as the blocks, since the
        // tracker sees every allocation made through the hooks.
        EXPECT_EQ(Tracker::get().live.size(), live_before);
    }
}

// A caller written for API 4.0 asks with 11600 and gets the 184-byte
// records: member text and child count stay zero.
TEST_F(SrvOutlineTest, ApiFourCallersUseTheShortRequest) {
    // Set before login() because the instance takes its version from the init record when it
    // starts.
    world_.init.api_version = 0x40000;
    CVN_HCTX ctx = login();
    CvnMemberQuery q = make_query("Accounts", 1);
    CvnSrvMember* first = nullptr;
    ASSERT_EQ(otlGetSrvMbrs(ctx, "Acme", "Plan", &q, &first), 0);
    // The version alone decides the request: 11600 goes out once and 11603 not at all, though the
    // caller uses the same function.
    EXPECT_EQ(server_.requests(11600).size(), 1u);
    EXPECT_EQ(server_.requests(11603).size(), 0u);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->info.head.name, "Profit");
    EXPECT_EQ(val(first->info.head.generation), 2);
    EXPECT_EQ(val(first->info.head.level), 1);
    EXPECT_EQ(first->info.note[0], '\0');
    EXPECT_EQ(val(first->info.child_count), 0u);
    // The items after the record, such as formula and aliases, are still read with the short form;
    // just the record itself carries less.
    EXPECT_EQ(text(first->formula), "Revenue - Cost;");
    EXPECT_EQ(text(first->aliases[1].alias), "Net Profit");
    EXPECT_EQ(otlFreeSrvMbrs(ctx, result_word(q, 1), first), 0);
}

// An outline with twelve alias tables: each member keeps ten slots, the two
// extra slots (with their combinations) are read and dropped, and the next
// member still reads in step.
TEST_F(SrvOutlineTest, AliasSlotsPastTheTenthAreDropped) {
    {
        auto m = server_.model();
        ts::Database* db = m->find_database("Acme", "Plan");
        // The sample has two alias tables, so T3 to T12 bring the outline to twelve. T10 lands in
        // slot 9, the last one kept; T11 and T12 would be slots 10 and 11.
        for (int i = 3; i <= 12; ++i) db->alias_tables.push_back("T" + std::to_string(i));
        // Dimension 1 is Accounts and its first member is Profit, the first entry the query below
        // returns.
        ts::Member& profit = db->dimensions[1].members[0];
        profit.texts.aliases.emplace_back("T10", "Tenth");
        profit.texts.aliases.emplace_back("T11", "Eleventh");
        profit.texts.aliases.emplace_back("T12", "Twelfth");
        // Puts a combination into a dropped slot, so the reader has to consume its pair of texts
        // as well before the next item makes sense.
        profit.texts.combinations.push_back(ts::AliasCombination{"T12", "Combo12", "Profit,Actual"});
    }
    use_tracker();
    CVN_HCTX ctx = login();
    const std::size_t live_before = Tracker::get().live.size();
    CvnMemberQuery q = make_query("Accounts", 2);
    CvnSrvMember* first = nullptr;
    ASSERT_EQ(otlGetSrvMbrs(ctx, "Acme", "Plan", &q, &first), 0);
    const auto entries = chain(first);
    ASSERT_EQ(entries.size(), 3u);
    const CvnSrvMember& profit = *entries[0];
    EXPECT_EQ(text(profit.aliases[1].alias), "Net Profit");
    EXPECT_EQ(text(profit.aliases[9].alias), "Tenth");
    EXPECT_EQ(val(profit.next), entries[1]);  // the slot array ended where it should
    // Had the reader left one item of the dropped slots unread, Revenue's record would have been
    // looked for in the wrong place. Its alias and attributes confirm that the items after the
    // record line up too.
    EXPECT_STREQ(entries[1]->info.head.name, "Revenue");
    EXPECT_EQ(text(entries[1]->aliases[0].alias), "Sales");
    EXPECT_EQ(attributes_of(*entries[1]), std::vector<std::string>{"Flow"});
    EXPECT_STREQ(entries[2]->info.head.name, "Cost");
    EXPECT_EQ(otlFreeSrvMbrs(ctx, result_word(q, 1), first), 0);
    EXPECT_EQ(Tracker::get().live.size(), live_before);  // the dropped texts too
}

// One member as hand-built reply bytes: the record item of kind 83 field by
// field, then the items that follow it.
constexpr std::string_view kJanRecord =
    "ff 00 53 00 20 02"           // off 0   marker, kind 83, size 444 + 100
    "0a 00 04 00 4a 61 6e 00"     // off 6   name "Jan"
    "04 00 02 00 00 00"           // off 14  level 0
    "04 00 02 00 03 00"           // off 20  generation 3
    "04 00 02 00 01 00"           // off 26  property word 1
    "09 00 01 00 07"              // off 32  property byte 7
    "09 00 01 00 08"              // off 37  property byte 8
    "09 00 01 00 02"              // off 42  property byte 2
    "0a 00 04 00 55 53 44 00"     // off 47  currency member "USD"
    "04 00 02 00 0b 00"           // off 55  property words 11 ..
    "04 00 02 00 0c 00"           // off 61  12
    "04 00 02 00 0d 00"           // off 67  13
    "04 00 02 00 0e 00"           // off 73  14
    "04 00 02 00 0f 00"           // off 79  15
    "04 00 02 00 10 00"           // off 85  16
    "0a 00 05 00 4e 6f 74 65 00"  // off 91  member text "Note"
    "06 00 04 00 09 00 00 00";    // off 100 child count 9

// Wraps the bytes as an item of the record type. The bytes begin at the record's marker; for
// kJanRecord the size field 20 02 is 0x0220 = 544, that is 444 + 100.
ts::Item record_item(std::string_view bytes) {
    const std::vector<std::uint8_t> data = hex(bytes);
    return ts::make_item(ts::kRecord50, data);
}

TEST_F(SrvOutlineTest, MemberEntryFromHandBuiltReplyBytes) {
    ts::Reply reply;
    // The reply opens with the total and the returned count. They differ (7 and 1) so that swapped
    // result words would be noticed.
    reply.u32(ts::kLong6, 7).u32(ts::kLong6, 1).add(record_item(kJanRecord));
    reply.str("F;").add(ts::make_item(ts::kString10, {}));  // formula; last formula: zero-length
    reply.u32(ts::kLong6, 2);                               // two alias slots
    // A slot is the alias, the number of its combinations and then two texts for each. The second
    // slot has an empty alias and no combinations, which must come out as two null pointers.
    reply.str("Jy").u32(ts::kLong6, 1).str("JanAct").str("Jan,Actual");
    reply.str("").u32(ts::kLong6, 0);
    // Attributes are a count followed by that many names.
    reply.u32(ts::kLong6, 1).str("Flow");                                             // attributes
    // A level name is the name, a flag that becomes kind and a 16-bit number.
    reply.u32(ts::kLong6, 1).str("Months").u8(ts::kFlag9, 0).u16s(ts::kShort4, {4});  // level names
    answer_members_with(reply);
    CVN_HCTX ctx = login();
    CvnMemberQuery q = make_query("Qtr1", 1);
    CvnSrvMember* first = nullptr;
    ASSERT_EQ(otlGetSrvMbrs(ctx, "Acme", "Plan", &q, &first), 0);
    EXPECT_EQ(result_word(q, 0), 7u);
    EXPECT_EQ(result_word(q, 1), 1u);
    ASSERT_NE(first, nullptr);
    // Nearly all the values in the record are distinct, so two exchanged fields fail a check.
    // Level comes before generation on the wire, and the words 11 to 16 go from time_balance
    // through dimension_category.
    const CvnMemberInfo& i = first->info;
    EXPECT_STREQ(i.head.name, "Jan");
    EXPECT_EQ(val(i.head.level), 0);
    EXPECT_EQ(val(i.head.generation), 3);
    EXPECT_EQ(val(i.head.consolidation), 1);
    EXPECT_EQ(val(i.head.flag_t), 7);
    EXPECT_EQ(val(i.head.flag_e), 8);
    EXPECT_EQ(val(i.head.currency_conversion), 2);
    EXPECT_STREQ(i.head.currency, "USD");
    EXPECT_EQ(val(i.head.time_balance), 11);
    EXPECT_EQ(val(i.head.skip), 12);
    EXPECT_EQ(val(i.head.storage), 13);
    EXPECT_EQ(val(i.head.dense_sparse), 14);
    EXPECT_EQ(val(i.head.dimension_type), 15);
    EXPECT_EQ(val(i.head.dimension_category), 16);
    EXPECT_STREQ(i.note, "Note");
    EXPECT_EQ(val(i.child_count), 9u);
    EXPECT_EQ(text(first->formula), "F;");
    EXPECT_EQ(val(first->last_formula), nullptr);
    EXPECT_EQ(text(first->aliases[0].alias), "Jy");
    ASSERT_NE(val(first->aliases[0].combinations), nullptr);
    EXPECT_EQ(text(first->aliases[0].combinations->second), "Jan,Actual");
    EXPECT_EQ(val(first->aliases[1].alias), nullptr);
    EXPECT_EQ(val(first->aliases[1].combinations), nullptr);
    EXPECT_EQ(attributes_of(*first), std::vector<std::string>{"Flow"});
    ASSERT_NE(val(first->level_names), nullptr);
    EXPECT_EQ(text(first->level_names->name), "Months");
    EXPECT_EQ(val(first->level_names->number), 4);
    EXPECT_EQ(val(first->next), nullptr);
    EXPECT_EQ(otlFreeSrvMbrs(ctx, 1, first), 0);
}

// Replies whose counts promise more than they carry end with 1040004; what
// was read stays the caller's to free, and no count sizes an allocation on
// its own (at most one block of entries).
TEST_F(SrvOutlineTest, CountsTheReplyDoesNotCarryFailCleanly) {
    // Writes one complete member with one empty alias slot, but lets the two counts claim more
    // than follows. After an alias pair count of 0xFFFFFFFF comes the attribute count, a number
    // where the reader needs a text.
    auto member = [](ts::Reply& r, std::uint32_t alias_pairs, std::uint32_t attributes) {
        r.add(record_item(kJanRecord)).str("").str("");
        r.u32(ts::kLong6, 1).str("").u32(ts::kLong6, alias_pairs);
        r.u32(ts::kLong6, attributes).u32(ts::kLong6, 0);
    };
    struct Case {
        const char* name;
        // Each case writes its whole reply, including the two leading counts, so a case can also
        // stop within them.
        std::function<void(ts::Reply&)> build;
        std::size_t members_filled;  // entries that got their record
    };
    const Case kCases[] = {
        {"a million members, one sent",
         [&](ts::Reply& r) {
             r.u32(ts::kLong6, 1000000).u32(ts::kLong6, 1000000);
             member(r, 0, 0);
         },
         1},
        {"no member count", [](ts::Reply& r) { r.u32(ts::kLong6, 1); }, 0},
        {"alias pairs past the end",
         [&](ts::Reply& r) {
             r.u32(ts::kLong6, 1).u32(ts::kLong6, 1);
             member(r, 0xFFFFFFFF, 0);
         },
         1},
        {"attributes past the end",
         [&](ts::Reply& r) {
             r.u32(ts::kLong6, 1).u32(ts::kLong6, 1);
             member(r, 0, 0x40000000);
         },
         1},
        {"a record item missing",
         [](ts::Reply& r) { r.u32(ts::kLong6, 2).u32(ts::kLong6, 2).str("not a record"); }, 0},
    };
    use_tracker();
    CVN_HCTX ctx = login();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ts::Reply reply;
        c.build(reply);
        // Registering 11603 again replaces the handler of the previous case.
        answer_members_with(reply);
        const std::size_t live_before = Tracker::get().live.size();
        Tracker::get().sizes.clear();
        CvnMemberQuery q = make_query("Qtr1", 1);
        CvnSrvMember* first = nullptr;
        EXPECT_EQ(otlGetSrvMbrs(ctx, "Acme", "Plan", &q, &first), CVNNET_UNEXPECTED_ITEM);
        // The chain can hold entries whose record did not arrive; they have an empty name, so
        // counting names gives the number actually read.
        std::size_t filled = 0;
        for (const CvnSrvMember* m : chain(first)) filled += m->info.head.name[0] != '\0' ? 1 : 0;
        EXPECT_EQ(filled, c.members_filled);
        // The claimed million members would fill 9010 blocks of 111. This limits each single
        // request to one block, so a false count can't turn into one huge allocation.
        for (std::uint32_t size : Tracker::get().sizes)
            EXPECT_LE(size, CVN_SRV_MEMBER_BLOCK * sizeof(CvnSrvMember));
        // The partly filled result is freed in the ordinary way, with the count word exactly as
        // the failed call left it.
        EXPECT_EQ(otlFreeSrvMbrs(ctx, result_word(q, 1), first), 0);
        EXPECT_EQ(Tracker::get().live.size(), live_before);
    }
    // The context is idle and usable again.
    server_.handlers().add(11603, "member query", ts::Service::Application, [](ts::Exchange& ex) {
        ex.reply(ts::Reply().u32(ts::kLong6, 0).u32(ts::kLong6, 0));
    });
    CvnMemberQuery q = make_query("", 1);
    CvnSrvMember* first = nullptr;
    EXPECT_EQ(otlGetSrvMbrs(ctx, "Acme", "Plan", &q, &first), 0);
}

// Every allocation of a member query can fail: each failure is a status,
// and after the free nothing is left.
TEST_F(SrvOutlineTest, EveryAllocationOfAMemberQueryCanFail) {
    use_tracker();
    CVN_HCTX ctx = login();
    const std::size_t live_before = Tracker::get().live.size();
    // Refuses allocation 1, then 2 and so on until a run gets through. If a query needs 20
    // allocations, run 20 refuses the last one; in run 21 the counter stops at 1 and the loop
    // ends.
    for (int fail_at = 1;; ++fail_at) {
        SCOPED_TRACE(fail_at);
        // Armed after login and just before the query, so the count starts with the query's own
        // allocations.
        Tracker::get().fail_in = fail_at;
        CvnMemberQuery q = make_query("Accounts", 2);
        CvnSrvMember* first = nullptr;
        const std::int32_t rc = otlGetSrvMbrs(ctx, "Acme", "Plan", &q, &first);
        // Still positive means that fewer than fail_at allocations took place and none was
        // refused. It must be read before the next line clears it.
        const bool armed = Tracker::get().fail_in > 0;
        // After a complete run the counter is still armed and would hit some later allocation.
        Tracker::get().fail_in = 0;
        EXPECT_EQ(otlFreeSrvMbrs(ctx, result_word(q, 1), first), 0);
        EXPECT_EQ(Tracker::get().live.size(), live_before);
        if (armed) {
            // No allocation failed: the query ran to the end.
            EXPECT_EQ(rc, 0);
            break;
        }
        EXPECT_NE(rc, 0);
        // Ends the test if the query never gets through, for instance because it allocates without
        // end; the loop has no other bound.
        ASSERT_LT(fail_at, 500);
    }
}

TEST_F(SrvOutlineTest, MemberQueryRefusals) {
    CVN_HCTX ctx = login();
    CvnMemberQuery q = make_query("", 1);
    CvnSrvMember* first = reinterpret_cast<CvnSrvMember*>(&ctx);
    EXPECT_EQ(otlGetSrvMbrs(nullptr, "Acme", "Plan", &q, &first), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(otlGetSrvMbrs(ctx, "Acme Co", "Plan", &q, &first), CVNAPI_NAME_BLANK);
    // An empty name counts as missing, just like a null one in the outline information test.
    EXPECT_EQ(otlGetSrvMbrs(ctx, "Acme", "", &q, &first), CVNAPI_MISSING_ARG);
    EXPECT_EQ(otlGetSrvMbrs(ctx, "Acme", "Plan", nullptr, &first), CVNAPI_MISSING_ARG);
    EXPECT_EQ(otlGetSrvMbrs(ctx, "Acme", "Plan", &q, nullptr), CVNAPI_MISSING_ARG);
    // The server's refusals pass through; nothing is handed out.
    q = make_query("Nowhere", 1);
    EXPECT_EQ(otlGetSrvMbrs(ctx, "Acme", "Plan", &q, &first), kUnknownMember);
    EXPECT_EQ(first, nullptr);
    // The client sends an unknown query type as it is; the refusal comes from the server.
    q = make_query("", 99);
    EXPECT_EQ(otlGetSrvMbrs(ctx, "Acme", "Plan", &q, &first), kMalformedRequest);
    EXPECT_EQ(otlFreeSrvMbrs(nullptr, 0, nullptr), CVNAPI_BAD_CONTEXT);
    // With a null chain the count is ignored, so a caller may free after a failed query without
    // looking at the numbers.
    EXPECT_EQ(otlFreeSrvMbrs(ctx, 5, nullptr), 0);

    // A local context belongs to the instance but has no login behind it, so the query is refused
    // with a status of its own instead of being sent.
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(h_, nullptr, nullptr, &local), 0);
    q = make_query("", 1);
    EXPECT_EQ(otlGetSrvMbrs(local, "Acme", "Plan", &q, &first), CVNAPI_LOCAL_CONTEXT);
    EXPECT_EQ(CvnDeleteLocalContext(local), 0);
}

// ---- dimension attributes -------------------------------------------------

TEST_F(SrvOutlineTest, DimensionAttributes) {
    // Longer than an attribute slot can hold. It goes to the first member of dimension 4, Version,
    // where the client is expected to keep the first 80 bytes.
    const std::string long_name(100, 'x');
    {
        auto m = server_.model();
        m->find_database("Acme", "Plan")->dimensions[4].members[0].texts.user_attributes.push_back(long_name);
    }
    struct Case {
        const char* name;
        const char* dimension;
        std::uint32_t options;
        std::int32_t status;
        std::uint32_t count;
        std::vector<std::string> names;  // empty: no array
    };
    const Case kCases[] = {
        {"in order of first appearance", "Region", 0, 0, 2, {"Major", "Coastal"}},
        {"below the dimension", "Accounts", 0, 0, 2, {"Flow", "Expense"}},
        {"counts only", "Region", 0x8, 0, 2, {}},
        {"none", "Time", 0, 0, 0, {}},
        {"cut to 80 bytes", "Version", 0, 0, 1, {std::string(80, 'x')}},
        {"unknown dimension", "Nowhere", 0, kUnknownMember, 0, {}},
    };
    CVN_HCTX ctx = login();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const CvnMemberQueryRec query{0, c.options, c.dimension, nullptr, nullptr};
        // The first two values are the caller's and must come back unchanged. They don't page this
        // query: Region returns both of its names although first_index is 1.
        CvnMemberQueryCounts counts{1, 2, 0, 0};
        char* names = reinterpret_cast<char*>(&ctx);  // must be replaced
        ASSERT_EQ(otlGetSrvDimAttributes(ctx, &query, &counts, &names), c.status);
        EXPECT_EQ(counts.first_index, 1u);
        EXPECT_EQ(counts.max_count, 2u);
        EXPECT_EQ(counts.total, c.count);
        // Unlike in a member query, the returned count equals the total even for counts only,
        // where no array is handed out. A caller has to test the pointer, not the count.
        EXPECT_EQ(counts.returned, c.count);
        if (c.names.empty()) {
            EXPECT_EQ(names, nullptr);
            continue;
        }
        ASSERT_NE(names, nullptr);
        // The names lie in one block in slots of fixed size, so name i starts at i times
        // CVN_ATTRIBUTE_NAME_SIZE, and a single CvnFree releases them all.
        for (std::size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(std::string(names + i * CVN_ATTRIBUTE_NAME_SIZE), c.names[i]);
        EXPECT_EQ(CvnFree(h_, names), 0);
    }
    // The first request logged is that of the first case, Region. Field 3 is the dimension, after
    // member name, query type and options.
    const auto log = server_.requests(11602);
    ASSERT_FALSE(log.empty());
    ts::RecordItem rec;
    std::string error;
    ASSERT_TRUE(ts::parse_record(log[0].items[0], rec, error)) << error;
    EXPECT_EQ(rec.kind, 81);
    EXPECT_EQ(rec.fields[3].str(), "Region");
}

// A dimension name or query text longer than the 81-byte field of the query
// record is refused whole, nothing sent; one of 80 bytes goes whole.
TEST_F(SrvOutlineTest, DimensionAttributeQueryTextsTooLongAreRefusedWhole) {
    std::string cz40;
    // The letter takes two bytes in UTF-8, so 40 of them make 80 bytes: the limit counts bytes,
    // not characters.
    for (int i = 0; i < 40; ++i) cz40 += "é";  // 80 bytes
    // The leading R makes 81 bytes and shifts the letters by one, so cutting at 80 would split the
    // last letter in half. That is why a text too long is refused instead of shortened.
    const std::string fits = cz40, too_long = "R" + cz40;
    CVN_HCTX ctx = login();
    struct Case {
        const char* what;
        // Holds pointers into too_long, not copies, so that string has to live as long as the
        // cases.
        CvnMemberQueryRec query;
    };
    const Case kCases[] = {
        {"dimension", {0, 0, too_long.c_str(), nullptr, nullptr}},
        {"first text", {0, 0, "Region", too_long.c_str(), nullptr}},
        {"second text", {0, 0, "Region", nullptr, too_long.c_str()}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Log and messages are emptied for each case, so the checks below see just what this call
        // sent and reported.
        server_.clear_request_log();
        world_.capture.clear();
        CvnMemberQueryCounts counts{};
        char* names = reinterpret_cast<char*>(&ctx);
        EXPECT_EQ(otlGetSrvDimAttributes(ctx, &c.query, &counts, &names), CVNAPI_NAME_TOO_LONG);
        EXPECT_EQ(names, nullptr);
        EXPECT_TRUE(server_.requests(11602).empty()) << "nothing sent";
        const auto messages = world_.capture.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].number, static_cast<std::uint32_t>(CVNAPI_NAME_TOO_LONG));
        EXPECT_EQ(messages[0].level, 4);
        // rfind with position 0 tests for a prefix. The message must quote the name in full, all
        // 81 bytes.
        EXPECT_EQ(messages[0].text.rfind("Name [" + too_long + "] is longer than its limit", 0), 0u);
    }
    server_.clear_request_log();
    const CvnMemberQueryRec query{0, 0, fits.c_str(), fits.c_str(), fits.c_str()};
    CvnMemberQueryCounts counts{};
    char* names = nullptr;
    // The server's refusal is the expected outcome: it shows that 80 bytes passed the client's
    // check and were sent, and the sample has no dimension of that name.
    EXPECT_EQ(otlGetSrvDimAttributes(ctx, &query, &counts, &names), kUnknownMember);
    const auto log = server_.requests(11602);
    ASSERT_EQ(log.size(), 1u);
    ts::RecordItem rec;
    std::string error;
    ASSERT_TRUE(ts::parse_record(log[0].items[0], rec, error)) << error;
    // Fields 3, 4 and 5 are the dimension and the two query texts.
    for (int field : {3, 4, 5}) EXPECT_EQ(rec.fields[field].str(), fits) << "sent whole: " << field;
}

TEST_F(SrvOutlineTest, DimensionAttributeRepliesThatBreakOff) {
    CVN_HCTX ctx = login();
    server_.handlers().add(11602, "scripted attributes", ts::Service::Application, [](ts::Exchange& ex) {
        // Announces a total of 9 and a million names, then carries one.
        ex.reply(ts::Reply().u32(ts::kLong6, 9).u32(ts::kLong6, 1000000).str("Only"));
    });
    const CvnMemberQueryRec query{0, 0, "Region", nullptr, nullptr};
    CvnMemberQueryCounts counts{};
    char* names = nullptr;
    EXPECT_EQ(otlGetSrvDimAttributes(ctx, &query, &counts, &names), CVNNET_UNEXPECTED_ITEM);
    // No partial array is handed out, in contrast to a member query, where the entries already
    // read stay with the caller.
    EXPECT_EQ(names, nullptr);
    // The counts are stored before the names are read, so they keep the server's claims after the
    // failure. They say nothing about names being there; the status and the pointer do.
    EXPECT_EQ(counts.total, 9u);
    EXPECT_EQ(counts.returned, 1000000u);

    EXPECT_EQ(otlGetSrvDimAttributes(nullptr, &query, &counts, &names), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(otlGetSrvDimAttributes(ctx, nullptr, &counts, &names), CVNAPI_MISSING_ARG);
    EXPECT_EQ(otlGetSrvDimAttributes(ctx, &query, nullptr, &names), CVNAPI_MISSING_ARG);
    EXPECT_EQ(otlGetSrvDimAttributes(ctx, &query, &counts, nullptr), CVNAPI_MISSING_ARG);
}

// ---- the test server's outline words ---------------------------------------

TEST(SampleOutlineWords, MemberAndDimensionLinesTakeOutlineWords) {
    struct Case {
        const char* name;
        const char* lines;  // after "application A" and "database A D"
        const char* error;  // empty: loads
    };
    const Case kCases[] = {
        {"every word",
         "dimension A D T dense gen.2=Q lev.0=M uda=Dim\n"
         "  Y + alias.Default=Yr combo.Default=YA=Y,Act formula=\"a;\" last-formula=b note=n uda=U\n",
         ""},
        {"generation name on a member", "dimension A D T\n  Y gen.2=Q\n",
         "line 4: generation and level names"},
        {"level number not a number", "dimension A D T lev.x=Q\n", "line 3: bad generation or level number"},
        {"combination without members", "dimension A D T\n  Y combo.Default=YA\n", "line 4: combo takes"},
        {"alias without a table", "dimension A D T\n  Y alias=Yr\n", "line 4: alias without a table"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ts::Model model;
        std::string error;
        const std::string text = std::string("application A\ndatabase A D\n") + c.lines;
        const bool ok = ts::load_sample_text(text, {}, model, error);
        EXPECT_EQ(ok, std::string(c.error).empty()) << error;
        // A prefix test, so the cases needn't spell out the whole message. An empty c.error
        // matches any text, which leaves the check for success to the line above.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        if (!ok) continue;
        const ts::Dimension& d = model.find_database("A", "D")->dimensions[0];
        // Plain words such as dense or + stay in the attribute list, while words with a value go
        // to the texts.
        EXPECT_EQ(d.attributes, std::vector<std::string>{"dense"});
        // In the order written: gen.2=Q first, marked as a generation, then lev.0=M.
        ASSERT_EQ(d.texts.level_names.size(), 2u);
        EXPECT_TRUE(d.texts.level_names[0].generation);
        EXPECT_EQ(d.texts.level_names[1].name, "M");
        const ts::Member& y = d.members[0];
        EXPECT_EQ(y.attributes, std::vector<std::string>{"+"});
        ASSERT_EQ(y.texts.combinations.size(), 1u);
        // The value YA=Y,Act is split at its equals sign: the alias in front, the member list
        // behind it with its comma kept.
        EXPECT_EQ(y.texts.combinations[0].alias, "YA");
        EXPECT_EQ(y.texts.combinations[0].members, "Y,Act");
        EXPECT_EQ(y.texts.formula, "a;");
        EXPECT_EQ(y.texts.last_formula, "b");
        EXPECT_EQ(y.texts.note, "n");
        EXPECT_EQ(y.texts.user_attributes, std::vector<std::string>{"U"});
    }
}

}  // namespace
}  // namespace cvn::test
