// Member lists: the report a selection runs on the test server, its output
// collected into names however the server cuts it, failures mid-output,
// and the line limit of the collector.
#include <gtest/gtest.h>

#include "member_list.hpp"
#include "msl_server_world.hpp"
#include "msl_world.hpp"

namespace cvn::msl::test {
namespace {

namespace ts = cvn::testserver;

const std::vector<std::string> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The fourth generation of Time within Year: its twelve months.
void set_generation_rule(MSL_HANDLE m) {
    // Both nodes live on this stack frame and are gone when the helper returns, so the rule can
    // outlast them only as the library's own copy. A failed ASSERT here leaves just the helper;
    // the calling test goes on.
    msl_data5_t head{};
    head.type = MSL_RULE_MEMBER;
    std::strcpy(head.text, "Year");
    head.link = MSL_LINK_HEAD;
    msl_data5_t generation{};
    generation.type = MSL_RULE_GENERATION;
    std::strcpy(generation.text, "Gen4,Time");
    generation.link = MSL_LINK_FIRST;
    head.next_item = &generation;
    generation.previous = &head;
    ASSERT_EQ(mslSetSelectionFromDim(m, "Time", &head), 0);
}

TEST(MslMemberList, AGenerationRuleGivesItsMembersHoweverTheOutputIsCut) {
    // With items of 1, 5 and 7 bytes the cuts fall inside lines, at one byte even between the
    // letters of Jan. Equal results for the four sizes mean that a name is put together across
    // items.
    for (std::size_t item_bytes : {std::size_t{1000}, std::size_t{1}, std::size_t{5}, std::size_t{7}}) {
        SCOPED_TRACE("items of " + std::to_string(item_bytes) + " bytes");
        MslServerWorld w(item_bytes);
        MSL_HANDLE m = w.selection(w.login());
        set_generation_rule(m);
        // Counted after the rule is stored, so the rule's blocks belong to the baseline and a
        // higher number later on comes from the list calls.
        const std::size_t live = w.heap.live_blocks();
        w.server().clear_request_log();

        char** names = nullptr;
        std::uint32_t count = 0;
        ASSERT_EQ(mslGetListFromDim(m, "Time", &names, &count), 0);
        EXPECT_EQ(take_names(w.h, names, count), kMonths);
        EXPECT_EQ(w.heap.live_blocks(), live);

        // By name with preview; by index (and the version-4 form) without.
        CMemberSelect5* o = find_object(m);
        ASSERT_EQ(o->GetList5(0u, &names, &count).code(), 0);
        EXPECT_EQ(take_names(w.h, names, count), kMonths);
        ASSERT_EQ(o->GetList("Time", &names, &count).code(), 0);
        EXPECT_EQ(take_names(w.h, names, count), kMonths);
        // The column line names four dimensions and leaves out Time, the one being listed. The
        // three expected scripts follow the order of the calls above; the first, from
        // mslGetListFromDim, has the extra PREVIEW line.
        const std::string columns = "<COL(\"Accounts\",\"Region\",\"Item\",\"Version\")\r\n";
        const std::string body =
            "{OUTMBRNAMES}\r\n<Link(  (<GEN(\"Time\",\"Gen4,Time\") AND <IDESC(\"Year\")))\r\n!";
        const std::string head = "{SUPHEADING} {NOINDENTGEN} {TABDELIM}\r\n";
        EXPECT_EQ(w.report_scripts(),
                  (std::vector<std::string>{head + "\n<PREVIEW\r\n" + columns + body, head + columns + body,
                                            head + columns + body}));
        EXPECT_EQ(w.heap.live_blocks(), live);
    }
}

TEST(MslMemberList, NoRulesSendNothing) {
    MslServerWorld w;
    MSL_HANDLE m = w.selection(w.login());
    w.server().clear_request_log();
    // Both outputs start with values that cannot pass for an answer, a non-null pointer and 9, so
    // the null and the 0 below prove that the call wrote them.
    char** names = reinterpret_cast<char**>(&w);
    std::uint32_t count = 9;
    EXPECT_EQ(mslGetListFromDim(m, "Region", &names, &count), 0);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(w.report_scripts().empty());
    // Dimension names match by case: Region is found, region gives 33. A null output pointer is
    // refused with 2.
    EXPECT_EQ(mslGetListFromDim(m, "region", &names, &count), 33);
    EXPECT_EQ(mslGetListFromDim(m, "Region", nullptr, &count), 2);
}

TEST(MslMemberList, AliasesAndAnAnchorReachTheServer) {
    MslServerWorld w;
    MSL_HANDLE m = w.selection(w.login());
    CMemberSelect5* o = find_object(m);
    CDimInfo* time = o->GetDimInfoFromDimName("Time");
    // The first condition is the anchor Qtr1 narrowed by the level Months, which gives Jan, Feb
    // and Mar; the second is Qtr2 alone. With aliases on, Qtr2 comes back as Q2 while the months
    // keep their names.
    time->rules.Append(item(MSL_RULE_MEMBER, "Qtr1", MSL_LINK_HEAD))
        ->AppendSubItem(item(MSL_RULE_LEVEL, "Months", MSL_LINK_FIRST));
    time->rules.Append(item(MSL_RULE_MEMBER, "Qtr2", MSL_LINK_HEAD));
    ASSERT_EQ(o->SetAliasTableforDim("Time", "Default").code(), 0);
    ASSERT_EQ(o->SetUseAliasesforDim("Time", 1).code(), 0);
    char** names = nullptr;
    std::uint32_t count = 0;
    ASSERT_EQ(mslGetListFromDim(m, "Time", &names, &count), 0);
    EXPECT_EQ(take_names(w.h, names, count), (std::vector<std::string>{"Jan", "Feb", "Mar", "Q2"}));
}

TEST(MslMemberList, AFailedReadKeepsTheNamesReadBefore) {
    // One byte per output item: the sixty lines span several packets, so a
    // connection dropped mid-output has delivered some of them.
    MslServerWorld w(1);
    MSL_HANDLE m = w.selection(w.login());
    std::vector<const char*> rules;
    std::vector<std::string> want;
    for (int round = 0; round < 5; ++round) {
        for (const std::string& month : kMonths) {
            rules.push_back(month.c_str());
            want.push_back(month);
        }
    }
    ASSERT_EQ(mslSetListFromDim(m, "Time", rules.data(), static_cast<std::uint32_t>(rules.size())), 0);
    const std::size_t live = w.heap.live_blocks();

    char** names = nullptr;
    std::uint32_t count = 0;
    ts::Fault fault;
    fault.request_code = kReportRequest;
    // Without this flag the loop would also pass if each cut came before the first name, since an
    // empty list is a prefix of anything.
    bool saw_partial = false;
    for (std::size_t cut : {100, 2100, 3000, 4000}) {
        SCOPED_TRACE("dropped after " + std::to_string(cut) + " bytes");
        fault.drop_after_bytes = cut;
        w.server().add_fault(fault);
        // The call fails and can still hand over names, so the list is taken and freed whatever rc
        // says; the heap check of the round counts on that.
        const std::int32_t rc = mslGetListFromDim(m, "Time", &names, &count);
        const std::vector<std::string> got = take_names(w.h, names, count);
        EXPECT_NE(rc, 0);
        // Whatever arrived is a prefix of the lines, and no cut line is a
        // name.
        ASSERT_LT(got.size(), want.size());
        EXPECT_EQ(got, std::vector<std::string>(want.begin(),
                                                want.begin() + static_cast<std::ptrdiff_t>(got.size())));
        if (!got.empty()) saw_partial = true;
        EXPECT_EQ(w.heap.live_blocks(), live);
    }
    EXPECT_TRUE(saw_partial) << "no cut fell after the first line";
    // The context is usable again.
    ASSERT_EQ(mslGetListFromDim(m, "Time", &names, &count), 0);
    EXPECT_EQ(take_names(w.h, names, count), want);
}

TEST(MslMemberList, TheLineLimit) {
    struct Case {
        std::uint32_t total;
        std::uint64_t lines;
        bool ok;
        std::uint32_t after;
    };
    // A sum may reach the limit but not pass it: from two below, 2 more lines fit and 3 are
    // refused, with the total left as it was. The count of 1 shifted left by 32 would become 0 if
    // cut to 32 bits, and must still be refused. The last row starts above the limit, where even
    // adding 0 lines fails.
    const Case kCases[] = {
        {0, 0, true, 0},
        {kMostListLines - 2, 2, true, kMostListLines},
        {kMostListLines - 2, 3, false, kMostListLines - 2},
        {kMostListLines, 0, true, kMostListLines},
        {kMostListLines, 1, false, kMostListLines},
        {0, std::uint64_t{1} << 32, false, 0},
        {1u << 30, 0, false, 1u << 30},
    };
    for (const Case& k : kCases) {
        std::uint32_t total = k.total;
        EXPECT_EQ(add_list_lines(total, k.lines), k.ok) << k.total << " + " << k.lines;
        EXPECT_EQ(total, k.after);
    }
}

TEST(MslMemberList, TheCollectorCarriesCutLinesAndStopsWhenTheArrayCannotGrow) {
    MslWorld w;
    const std::size_t live = w.heap.live_blocks();
    {
        NameCollector c(w.h);
        // Joined, the pieces give five lines. Leading tabs are skipped and a name ends at the next
        // tab, so Jan is kept and #Missing dropped. The empty line counts as an empty name, and
        // Apr, which has no line end, becomes a name through finish().
        for (const char* text : {"\tJa", "n\t#Missing\nF", "eb\n", "\t\tMar", "\tx\ty\n\n", "Apr\tz"})
            c.take(text);
        c.finish();
        EXPECT_FALSE(c.overflow());
        char** names = nullptr;
        std::uint32_t count = 0;
        c.hand_over(&names, &count);
        EXPECT_EQ(take_names(w.h, names, count), (std::vector<std::string>{"Jan", "Feb", "Mar", "", "Apr"}));
    }
    {
        // The second text's growth fails: the first text's names stay,
        // later texts are not counted.
        NameCollector c(w.h);
        c.take("A\nB\n");
        // The argument says which allocation from here on fails, and 0 turns that off. D arrives
        // when the heap works again and is still dropped, so the list remains an unbroken
        // beginning of the output.
        w.heap.fail_at(1);  // the growth
        c.take("C\n");
        w.heap.fail_at(0);
        c.take("D\n");
        c.finish();
        EXPECT_TRUE(c.overflow());
        char** names = nullptr;
        std::uint32_t count = 0;
        c.hand_over(&names, &count);
        EXPECT_EQ(take_names(w.h, names, count), (std::vector<std::string>{"A", "B"}));
    }
    {
        // A name that cannot be copied leaves a null slot that counts.
        NameCollector c(w.h);
        c.take("A\n");
        // C is copied as usual after the failed copy and keeps its place as the third name;
        // take_names shows the gap as (null).
        w.heap.fail_at(2);  // the growth, then B's copy
        c.take("B\nC\n");
        w.heap.fail_at(0);
        char** names = nullptr;
        std::uint32_t count = 0;
        c.hand_over(&names, &count);
        EXPECT_EQ(take_names(w.h, names, count), (std::vector<std::string>{"A", "(null)", "C"}));
    }
    {
        // Dropped before hand-over: everything goes back.
        NameCollector c(w.h);
        c.take("A\nB\n");
    }
    EXPECT_EQ(w.heap.live_blocks(), live);
}

}  // namespace
}  // namespace cvn::msl::test
