// Data loads against the test server on loopback: CvnImport without rules
// (an update), with client and server rules and data from the client, a
// stored data object or an SQL source; the data-load stream; the rejected
// records as member error lists; and the temporary rules object, which no
// road leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cvnapi.h"
#include "file_world.hpp"
#include "cvn/api/load_fixture.hpp"

using cvn::test::FileWorld;
using cvn::test::reported;
using cvn::test::sheet_fixture;
namespace ts = cvn::testserver;

namespace {

using cvn::test::load::kRules;
using cvn::test::load::kText;
using cvn::test::load::refusal;
using cvn::test::load::rules_file;

using Node = std::tuple<std::uint16_t, std::string, std::string>;

// Flattens an error list into (reason, name, record) tuples in list order, so a test can compare
// it with one expression. An empty list gives an empty vector, and the list stays owned by the
// caller.
std::vector<Node> nodes_of(const CvnShrMbrErr* list) {
    std::vector<Node> out;
    for (; list != nullptr; list = list->next) {
        const char* name = list->name;
        const char* record = list->record;
        EXPECT_NE(name, nullptr);
        EXPECT_NE(record, nullptr);
        out.emplace_back(cvn::test::val(list->reason), name != nullptr ? name : "(null)",
                         record != nullptr ? record : "(null)");
    }
    return out;
}

class LoadWorld : public FileWorld {
public:
    // The same comma-separated rules are provided twice, as the client file ld.rul and as the
    // stored object srv. Tests can thus switch between local_rules and server_rules without
    // changing their data.
    LoadWorld() {
        write("Acme/Plan/ld.rul", rules_file(','));
        server().model()->objects.push_back({kRules, "Acme", "Plan", "srv", bytes(rules_file(',')), {}});
    }
    static ts::Bytes bytes(const std::vector<std::uint8_t>& v) { return ts::Bytes(v.begin(), v.end()); }
    static ts::Bytes bytes(const std::string& s) { return ts::Bytes(s.begin(), s.end()); }
    std::vector<std::string> temporaries() { return cvn::test::load::temporaries(server()); }
    // Returns a copy of the stored cells, keyed by the five member names in lower case joined with
    // "|". Comparing the whole map also catches values that should not have been loaded.
    std::map<std::string, std::optional<double>> cells() {
        return server().model()->find_database("Acme", "Plan")->stored_cells;
    }
    // Takes the pointer by reference and nulls it after the free. CvnImport appends to a list it
    // is given, so a stale pointer passed to the next import would reach freed memory.
    void free_list(CvnShrMbrErr*& list) {
        EXPECT_EQ(CvnFreeMbrErr(ctx, list), 0);
        list = nullptr;
    }
    // The first field decides where the object is looked up: the local context means a file on the
    // client, the server context an object stored on the server.
    CvnObjectDef local_rules() { return {local, kRules, "Acme", "Plan", "ld"}; }
    CvnObjectDef server_rules() { return {ctx, kRules, "Acme", "Plan", "srv"}; }
};

// The cell left by loading the one good record "Jan Revenue Boston Tools Actual 5", shared by the
// tests below whose other records are all rejected.
const std::map<std::string, std::optional<double>> kJanFive = {{"jan|revenue|boston|tools|actual", 5.0}};

// Without a rules object CvnImport sends request 10701, the update, and not 11022, the load. The
// first three items are the object flag, store and unlock; the data or the object's names follow.
TEST(Import, WithoutRulesSendsAnUpdateAndLeavesTheListAlone) {
    struct Case {
        const char* name;
        bool server_data;
        std::uint32_t type;
        const char* object;
        std::uint16_t flag;             // the update's object flag
        std::vector<std::string> tail;  // the strings after the two flags
    };
    const std::vector<std::string> sheet_rows = {"\n", "\n", "\n"};
    const Case kCases[] = {
        {"a local text file", false, kText, "d", 0, {"Jan Revenue Boston Tools Actual 5\n"}},
        {"a local type-0x100 name read as q.xls", false, 0x100, "q", 0, {}},
        {"a server type-0x100 name sent as q.xls", true, 0x100, "q", 1, {"Acme", "Plan", "q.xls"}},
    };
    // Each case gets a fresh world, so the request counts and cells seen below come from that case
    // alone.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LoadWorld w;
        w.write("Acme/Plan/d.txt", "Jan Revenue Boston Tools Actual 5\n");
        w.write("Acme/Plan/q.xls", sheet_fixture("biff3.hex"));
        // The object is stored as plain "q" while the request names "q.xls". The cell value 2.0
        // checked at the end shows that the server still finds it.
        w.server().model()->objects.push_back(
            {kText, "Acme", "Plan", "q", LoadWorld::bytes(std::string("Jan Cost Miami Seeds Actual 2")), {}});
        CvnObjectDef data{c.server_data ? w.ctx : w.local, c.type, "Acme", "Plan", c.object};
        // A non-null marker that is not a real address. It must come back unchanged and must not
        // be followed or freed, which is why this test has no free_list.
        CvnShrMbrErr* const untouched = reinterpret_cast<CvnShrMbrErr*>(0x1);
        CvnShrMbrErr* errors = untouched;
        ASSERT_EQ(CvnImport(w.ctx, nullptr, &data, &errors, nullptr, 0), 0);
        EXPECT_EQ(errors, untouched);
        EXPECT_TRUE(w.server().requests(11022).empty());
        const auto req = w.server().requests(10701);
        ASSERT_EQ(req.size(), 1u);
        ASSERT_GE(req[0].items.size(), 3u);
        EXPECT_EQ(req[0].items[0].u16(), c.flag);
        EXPECT_EQ(req[0].items[1].u8(), 1) << "store";
        EXPECT_EQ(req[0].items[2].u8(), 0) << "unlock";
        std::vector<std::string> tail;
        for (std::size_t i = 3; i < req[0].items.size(); ++i) tail.push_back(req[0].items[i].str());
        if (c.type == 0x100 && !c.server_data) {
            // Only the first three rows, all blank, are compared; the fourth required item makes
            // sure that the sheet contributed more than those. The size must be asserted first,
            // because the range below reads up to begin() + 3.
            ASSERT_GE(tail.size(), 4u) << "the spreadsheet's rows";
            EXPECT_EQ(std::vector<std::string>(tail.begin(), tail.begin() + 3), sheet_rows);
        } else {
            EXPECT_EQ(tail, c.tail);
        }
        if (c.type == kText) {
            EXPECT_EQ(w.cells(), kJanFive) << "the update's records are loaded";
        }
        if (c.server_data) {
            EXPECT_EQ(w.cells().at("jan|cost|miami|seeds|actual"), 2.0);
        }
    }
}

TEST(Import, WithRulesLoadsFromEachSourceAndAnswersTheRejects) {
    // The first record is good and gives the value 5. The second names "Nowhere", which is no
    // member, and must return as a reject with reason 3303.
    const std::string csv = "Jan,Revenue,Boston,Tools,Actual,5\nFeb,Nowhere,Boston,Tools,Actual,1\n";
    struct Case {
        const char* name;
        bool local_rules;
        const char* rules_db;  // of a server rules object; NULL: none given
        std::uint16_t mode;
        // A "#1" stands for a 16-bit item of value 1, and "<temp>" for a generated name of which
        // only the length, 8, can be checked. Any other entry must match literally.
        std::vector<std::string> head;  // the items after mode and option, as strings ("#n": a u16)
    };
    const Case kCases[] = {
        {"client rules, client text", true, "Plan", 0, {"#1", "<temp>", "Acme", "Plan"}},
        {"server rules with a database", false, "Plan", 0, {"#1", "srv", "Acme", "Plan"}},
        {"server rules without a database", false, nullptr, 0, {"#0", "srv", "Acme"}},
        {"a stored data object named with .wk1",
         true,
         "Plan",
         1,
         {"#1", "dat.wk1", "Acme", "Plan", "#1", "<temp>", "Acme", "Plan"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LoadWorld w;
        w.write("Acme/Plan/d.txt", csv);
        // A second "srv" with an empty database name serves the case where rules_db is null. There
        // the request carries flag 0 and no database string, so its head is one item shorter.
        w.server().model()->objects.push_back(
            {kRules, "Acme", "", "srv", LoadWorld::bytes(rules_file(',')), {}});
        w.server().model()->objects.push_back({kText, "Acme", "Plan", "dat", LoadWorld::bytes(csv), {}});
        const CvnObjectDef rules =
            c.local_rules ? w.local_rules() : CvnObjectDef{w.ctx, kRules, "Acme", c.rules_db, "srv"};
        // Mode 1 takes the data from the object "dat" stored on the server, mode 0 from a client
        // file. Asking for type 0x200 is what puts ".wk1" on the name that is sent.
        const CvnObjectDef data = c.mode == 1 ? CvnObjectDef{w.ctx, 0x200, "Acme", "Plan", "dat"}
                                              : CvnObjectDef{w.local, kText, "Acme", "Plan", "d"};
        CvnShrMbrErr* errors = nullptr;
        ASSERT_EQ(CvnImport(w.ctx, &rules, &data, &errors, nullptr, 7), 0);
        const auto req = w.server().requests(11022);
        ASSERT_EQ(req.size(), 1u);
        EXPECT_EQ(req[0].items_expected, 0xFFFF) << "open-ended";
        ASSERT_GE(req[0].items.size(), 2 + c.head.size());
        EXPECT_EQ(req[0].items[0].u16(), c.mode);
        EXPECT_EQ(req[0].items[1].u16(), 7) << "the option";
        for (std::size_t i = 0; i < c.head.size(); ++i) {
            // Items 0 and 1 are the mode and the option, so entry i of the head is item 2 + i; for
            // "srv" in the second case that is item 3.
            const auto& item = req[0].items[2 + i];
            if (c.head[i][0] == '#') {
                EXPECT_EQ(item.type, 4);
                EXPECT_EQ(item.u16(), std::stoi(c.head[i].substr(1))) << i;
            } else if (c.head[i] == "<temp>") {
                EXPECT_EQ(item.str().size(), 8u) << "a temporary object's name";
            } else {
                EXPECT_EQ(item.str(), c.head[i]) << i;
            }
        }
        // In mode 0 the data follows the head and is joined before comparing, so it does not
        // matter where it was cut. In mode 1 the request ends after 2 + 8 = 10 items.
        if (c.mode == 0) {
            std::string sent;
            for (std::size_t i = 2 + c.head.size(); i < req[0].items.size(); ++i)
                sent += req[0].items[i].str();
            EXPECT_EQ(sent, csv);
        } else {
            EXPECT_EQ(req[0].items.size(), 2 + c.head.size()) << "nothing follows the rules";
        }
        EXPECT_EQ(nodes_of(errors),
                  (std::vector<Node>{{3303, "Nowhere", "Feb,Nowhere,Boston,Tools,Actual,1"}}));
        EXPECT_EQ(w.cells(), kJanFive) << "exactly the accepted values";
        EXPECT_TRUE(w.temporaries().empty());
        // Client rules are copied to the server as a temporary object for the length of the load.
        // One lock, one put and one delete show that the copy was both made and removed.
        if (c.local_rules) {
            EXPECT_EQ(w.server().requests(11304).size(), 1u) << "locked";
            EXPECT_EQ(w.server().requests(11303).size(), 1u) << "put";
            EXPECT_EQ(w.server().requests(11307).size(), 1u) << "deleted";
        }
        w.free_list(errors);
    }
}

TEST(Import, ClientDataInPortionsAndAsASpreadsheet) {
    LoadWorld w;
    // 40 records of 37 or 38 bytes: more than one portion, records cut across.
    std::string text;
    for (int i = 0; i < 40; ++i) text += "Jan Revenue Boston Tools Actual " + std::to_string(100 + i) + "\n";
    w.write("Acme/Plan/big.txt", text);
    // The data is separated by blanks, so the comma rules of "srv" do not fit; the definition is
    // redirected to an object built with separator 0.
    CvnObjectDef rules = w.server_rules();
    rules.object = "blanks";
    w.server().model()->objects.push_back(
        {kRules, "Acme", "Plan", "blanks", LoadWorld::bytes(rules_file(0)), {}});
    CvnObjectDef data{w.local, kText, "Acme", "Plan", "big"};
    CvnShrMbrErr* errors = nullptr;
    ASSERT_EQ(CvnImport(w.ctx, &rules, &data, &errors, nullptr, 0), 0);
    // The data starts at item 6, after mode, option, rules flag, object, application and database.
    // The text is 40 records of 36 bytes, 1440 in all, so the portions hold 1000 and 440 bytes and
    // the first ends inside the 28th record.
    const auto portions = w.strings_of(11022, 6);
    ASSERT_EQ(portions.size(), 2u);
    EXPECT_EQ(portions[0].size(), 1000u);
    EXPECT_EQ(portions[0] + portions[1], text);
    EXPECT_EQ(errors, nullptr);
    // All 40 records address the same cell, so the last one wins: 100 + 39 = 139.
    EXPECT_EQ(w.cells(),
              (std::map<std::string, std::optional<double>>{{"jan|revenue|boston|tools|actual", 139.0}}));

    // A spreadsheet: each row one string; its texts and numbers are no
    // members, so each data row comes back rejected.
    w.server().clear_request_log();
    w.write("Acme/Plan/sheet.wk1", sheet_fixture("wk1.hex"));
    data = {w.local, 0x200, "Acme", "Plan", "sheet"};
    ASSERT_EQ(CvnImport(w.ctx, &rules, &data, &errors, nullptr, 0), 0);
    const auto req = w.server().requests(11022);
    ASSERT_EQ(req.size(), 1u);
    ASSERT_GE(req[0].items.size(), 10u);
    for (std::size_t i = 6; i < 9; ++i) EXPECT_EQ(req[0].items[i].str(), "\n") << "the sheet's first rows";
    for (std::size_t i = 6; i < req[0].items.size(); ++i) {
        const std::string row = req[0].items[i].str();
        EXPECT_EQ(row.back(), '\n') << "one row a string";
    }
    EXPECT_FALSE(nodes_of(errors).empty());
    w.free_list(errors);
}

TEST(Import, SqlSourceWithoutUserAndPasswordSendsThemEmpty) {
    LoadWorld w;
    {
        auto m = w.server().model();
        // The columns stand in the order of the members of a record, with the amount last. The
        // "Budget" row is there to be rejected; the other gives the usual value 5.
        m->sql.tables.push_back({"sales",
                                 "acme",
                                 "plan_rows",
                                 {{"month", 12, "VARCHAR", 10, 10, 0, 0},
                                  {"acct", 12, "VARCHAR", 10, 10, 0, 0},
                                  {"market", 12, "VARCHAR", 10, 10, 0, 0},
                                  {"item", 12, "VARCHAR", 10, 10, 0, 0},
                                  {"version", 12, "VARCHAR", 10, 10, 0, 0},
                                  {"amount", 8, "DOUBLE", 15, 8, 0, 10}},
                                 {{"Jan", "Revenue", "Boston", "Tools", "Actual", "5"},
                                  {"Feb", "Revenue", "Boston", "Tools", "Budget", "6"}}});
        // slots 1, 4 to 12: the data source, ..., select list, tables, condition
        m->objects.push_back(
            {kRules,
             "Acme",
             "Plan",
             "sql",
             LoadWorld::bytes(rules_file(0, {"AcmeSales", "", "", "", "", "", "*", "plan_rows", "", ""})),
             {}});
    }
    const CvnObjectDef rules{w.ctx, kRules, "Acme", "Plan", "sql"};
    // No application, database or object is named. Together with the server context and these
    // rules, this makes the import go out in mode 2, with the rows read by the server from the SQL
    // table.
    const CvnObjectDef data{w.ctx, kText, nullptr, nullptr, nullptr};
    const CvnSqlLogin login{nullptr, nullptr};
    CvnShrMbrErr* errors = nullptr;
    ASSERT_EQ(CvnImport(w.ctx, &rules, &data, &errors, &login, 0), 0);
    const auto req = w.server().requests(11022);
    ASSERT_EQ(req.size(), 1u);
    // Two items for mode and option, two for the login and four for the rules object make eight.
    // No data follows, because the client has none to send.
    ASSERT_EQ(req[0].items.size(), 8u);
    EXPECT_EQ(req[0].items[0].u16(), 2);
    EXPECT_EQ(req[0].items[2].type, 10);
    EXPECT_EQ(req[0].items[2].str(), "") << "user";
    EXPECT_EQ(req[0].items[3].type, 10);
    EXPECT_EQ(req[0].items[3].str(), "") << "password";
    EXPECT_EQ(req[0].items[5].str(), "sql");
    // The rejected record is the row's columns, each followed by a tab, including the last one.
    // The texts of a file come back with their own separators instead.
    EXPECT_EQ(nodes_of(errors),
              (std::vector<Node>{{3303, "Budget", "Feb\tRevenue\tBoston\tTools\tBudget\t6\t"}}));
    EXPECT_EQ(w.cells(), kJanFive);
    w.free_list(errors);

    // A password given reaches the server but never its request log.
    w.server().clear_request_log();
    const CvnSqlLogin scott{"scott", "tiger"};
    errors = nullptr;
    ASSERT_EQ(CvnImport(w.ctx, &rules, &data, &errors, &scott, 0), 0);
    const auto masked = w.server().requests(11022);
    ASSERT_EQ(masked.size(), 1u);
    // The user name stays readable in the log while the password is replaced, so this check shows
    // masking and not the value received.
    EXPECT_EQ(masked[0].items[2].str(), "scott");
    EXPECT_EQ(masked[0].items[3].str(), "***");
    w.free_list(errors);
}

// Two imports share one list pointer. The second must add its nodes behind those of the first and
// neither replace nor reorder them.
TEST(Import, RejectsAreAppendedAfterAnExistingListInArrivalOrder) {
    LoadWorld w;
    w.write("Acme/Plan/a.txt", "Jan,Nowhere,1\n");
    // Three records, three outcomes: five members without a value give 3333 and an empty name, Jan
    // and Feb together give 3335 naming the second, and the complete record is loaded as 3.
    w.write("Acme/Plan/b.txt",
            "Jan,Revenue,Boston,Tools,Actual\nJan,Feb,2\nJan,Revenue,Boston,Tools,Actual,3\n");
    const CvnObjectDef rules = w.local_rules();
    CvnShrMbrErr* errors = nullptr;
    CvnObjectDef data{w.local, kText, "Acme", "Plan", "a"};
    ASSERT_EQ(CvnImport(w.ctx, &rules, &data, &errors, nullptr, 0), 0);
    data.object = "b";
    ASSERT_EQ(CvnImport(w.ctx, &rules, &data, &errors, nullptr, 0), 0);
    EXPECT_EQ(nodes_of(errors), (std::vector<Node>{{3303, "Nowhere", "Jan,Nowhere,1"},
                                                   {3333, "", "Jan,Revenue,Boston,Tools,Actual"},
                                                   {3335, "Feb", "Jan,Feb,2"}}));
    EXPECT_EQ(w.cells(),
              (std::map<std::string, std::optional<double>>{{"jan|revenue|boston|tools|actual", 3.0}}));
    w.free_list(errors);
}

TEST(Import, ChecksComeBeforeAnyExchange) {
    LoadWorld w;
    const CvnObjectDef good_rules = w.server_rules();
    // The application is null here and an empty string in the next definition; both count as
    // missing.
    const CvnObjectDef no_app_rules{w.ctx, kRules, nullptr, "Plan", "srv"};
    const CvnObjectDef server_data_no_app{w.ctx, kText, "", "Plan", "dat"};
    // This test writes no file "d". The refusals below come before the data would be opened, so
    // its absence does not show.
    const CvnObjectDef data{w.local, kText, "Acme", "Plan", "d"};
    CvnShrMbrErr* errors = nullptr;
    struct Case {
        const char* name;
        const CvnObjectDef* rules;
        const CvnObjectDef* data;
        CvnShrMbrErr** errors;
        std::int32_t status;
        std::uint16_t level;
    };
    const Case kCases[] = {
        {"no data record", &good_rules, nullptr, &errors, 1030008, 4},
        {"no error list pointer", &good_rules, &data, nullptr, 1030008, 4},
        {"server rules without an application", &no_app_rules, &data, &errors, 1030303, 4},
        {"server data without an application", &good_rules, &server_data_no_app, &errors, 1030304, 4},
        {"server data without an application, no rules", nullptr, &server_data_no_app, &errors, 1030304, 4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        w.capture.clear();
        EXPECT_EQ(CvnImport(w.ctx, c.rules, c.data, c.errors, nullptr, 0), c.status);
        const auto msgs = w.capture.messages();
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].level, c.level);
        if (c.status == 1030008) {
            // The message names the position of the missing argument in CvnImport: the data record
            // is argument 3, the error list pointer argument 4.
            EXPECT_NE(msgs[0].text.find(c.data == nullptr ? "3" : "4"), std::string::npos) << msgs[0].text;
            EXPECT_NE(msgs[0].text.find("CvnImport"), std::string::npos);
        }
    }
    // Checked once after the loop, so this covers all five cases: a refused call must not have
    // reached the server with a load, an update or a temporary object.
    EXPECT_TRUE(w.server().requests(11022).empty());
    EXPECT_TRUE(w.server().requests(10701).empty());
    EXPECT_TRUE(w.server().requests(11310).empty()) << "no temporary object made";
}

// The stream is begun, fed with CvnSendString and closed by CvnEndDataload, which collects the
// rejects. Both variants load the same two records, one good and one bad.
TEST(Dataload, StreamWithAndWithoutRules) {
    for (const bool with_rules : {false, true}) {
        SCOPED_TRACE(with_rules ? "client rules" : "no rules");
        LoadWorld w;
        const CvnObjectDef rules = w.local_rules();
        ASSERT_EQ(CvnBeginDataload(w.ctx, 1, 0, 3, with_rules ? &rules : nullptr), 0);
        EXPECT_EQ(w.pending(), CVN_PENDING_STREAM);
        if (with_rules) {
            EXPECT_EQ(w.temporaries().size(), 1u) << "kept while the stream runs";
        }
        // The client rules split at commas, while a stream without rules is read as
        // blank-separated text.
        const char* sep = with_rules ? "," : " ";
        const std::string good = std::string("Jan") + sep + "Revenue" + sep + "Boston" + sep + "Tools" + sep +
                                 "Actual" + sep + "5\n";
        const std::string bad = std::string("Jan") + sep + "Nowhere" + sep + "1\n";
        ASSERT_EQ(CvnSendString(w.ctx, good.c_str()), 0);
        ASSERT_EQ(CvnSendString(w.ctx, bad.c_str()), 0);
        // An existing list is not appended to: the output gets a new list.
        CvnShrMbrErr old{nullptr, 3303, nullptr, nullptr};
        // The node lives on the stack, so it must be neither freed nor linked to. CvnEndDataload
        // differs here from CvnImport, which appends to the list it is given.
        CvnShrMbrErr* errors = &old;
        ASSERT_EQ(CvnEndDataload(w.ctx, &errors), 0);
        EXPECT_NE(errors, &old);
        EXPECT_EQ(cvn::test::val(old.next), nullptr);
        // The record is returned without its line end, hence the one character cut from the string
        // that was sent.
        EXPECT_EQ(nodes_of(errors), (std::vector<Node>{{3303, "Nowhere", bad.substr(0, bad.size() - 1)}}));
        EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
        EXPECT_FALSE(w.connected());
        EXPECT_EQ(w.cells(), kJanFive);
        EXPECT_TRUE(w.temporaries().empty());
        const auto req = w.server().requests(10710);
        ASSERT_EQ(req.size(), 1u);
        ASSERT_GE(req[0].items.size(), 5u);
        // Items 1 to 3 are the numbers given to CvnBeginDataload: 1, 0 and 3. Item 4 tells whether
        // a rules object follows; if so, four more items make at least nine.
        EXPECT_EQ(req[0].items[0].u16(), 0);
        EXPECT_EQ(req[0].items[1].u8(), 1);
        EXPECT_EQ(req[0].items[2].u8(), 0);
        EXPECT_EQ(req[0].items[3].u8(), 3);
        EXPECT_EQ(req[0].items[4].type, 9);
        EXPECT_EQ(req[0].items[4].u8(), with_rules ? 1 : 0);
        if (with_rules) {
            ASSERT_GE(req[0].items.size(), 9u);
            EXPECT_EQ(req[0].items[5].u16(), 1);
            EXPECT_EQ(req[0].items[6].str().size(), 8u) << "the temporary object";
        }
        w.free_list(errors);

        // Without rejects the output is left as it was.
        ASSERT_EQ(CvnBeginDataload(w.ctx, 0, 0, 0, nullptr), 0);
        ASSERT_EQ(CvnSendString(w.ctx, "Feb Revenue Boston Tools Actual 6\n"), 0);
        errors = &old;
        ASSERT_EQ(CvnEndDataload(w.ctx, &errors), 0);
        // The pointer still leads to the stack node, so free_list must not be called on it here.
        EXPECT_EQ(errors, &old);
    }
}

TEST(Dataload, RefusalsAndTheMissingOutput) {
    LoadWorld w;
    // Rejects with no output: 1030008 under "nxReceiveErrors", the stream ended.
    ASSERT_EQ(CvnBeginDataload(w.ctx, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(CvnSendString(w.ctx, "Jan Nowhere 1\n"), 0);
    w.capture.clear();
    EXPECT_EQ(CvnEndDataload(w.ctx, nullptr), 1030008);
    EXPECT_NE(reported(w.capture, 1030008).find("nxReceiveErrors"), std::string::npos);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_FALSE(w.connected());

    const CvnObjectDef no_app{w.ctx, kRules, "", "Plan", "srv"};
    // A local context is refused outright, before any rules are looked at.
    EXPECT_EQ(CvnBeginDataload(w.local, 0, 0, 0, nullptr), 1030013);
    w.capture.clear();
    EXPECT_EQ(CvnBeginDataload(w.ctx, 0, 0, 0, &no_app), 1030303);
    EXPECT_EQ(w.capture.numbers(), (std::vector<std::uint32_t>{1030303}));
    // The count of one belongs to the stream ended above; neither refusal since then has sent a
    // request.
    EXPECT_TRUE(w.server().requests(10710).size() == 1u) << "only the first stream was sent";
    ASSERT_EQ(CvnBeginUpdate(w.ctx, 1, 0), 0);
    // The open update keeps the context busy, so the stream is refused. The update itself is
    // unharmed and still ends normally.
    EXPECT_EQ(CvnBeginDataload(w.ctx, 0, 0, 0, nullptr), 1030002);
    EXPECT_EQ(CvnEndUpdate(w.ctx), 0);
}

// The server's store after failures: no temporary object, whole nodes only.
TEST(Dataload, NoTemporaryObjectOutlivesAFailure) {
    // Many rejects, so that a dropped reply ends inside the list.
    std::string bad;
    // The names and record texts of these 40 rejects come to 940 characters, so a reply cut after
    // 400 bytes breaks off before the list is complete.
    for (int i = 0; i < 40; ++i) bad += "Jan,Nowhere" + std::to_string(i) + ",1\n";
    struct Case {
        const char* name;
        bool stream;
        ts::Fault fault;
    };
    ts::Fault dropped;
    dropped.request_code = 11022;
    dropped.drop_after_bytes = 400;
    // The copy keeps the cut at 400 bytes and changes only the request it applies to, from the
    // load to the stream.
    ts::Fault dropped_stream = dropped;
    dropped_stream.request_code = 10710;
    const Case kCases[] = {
        {"the load refused", false, refusal(11022)},
        {"the put refused", false, refusal(11303)},
        {"the load's reply dropped", false, dropped},
        {"the stream refused", true, refusal(10710)},
        {"the stream's put refused", true, refusal(11303)},
        {"the stream's reply dropped", true, dropped_stream},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LoadWorld w;
        w.write("Acme/Plan/bad.txt", bad);
        w.server().add_fault(c.fault);
        const CvnObjectDef rules = w.local_rules();
        CvnShrMbrErr* errors = nullptr;
        if (!c.stream) {
            const CvnObjectDef data{w.local, kText, "Acme", "Plan", "bad"};
            EXPECT_NE(CvnImport(w.ctx, &rules, &data, &errors, nullptr, 0), 0);
        } else if (CvnBeginDataload(w.ctx, 0, 0, 0, &rules) == 0) {
            EXPECT_EQ(CvnSendString(w.ctx, bad.c_str()), 0);
            EXPECT_NE(CvnEndDataload(w.ctx, &errors), 0);
        }
        EXPECT_TRUE(w.temporaries().empty());
        EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
        std::size_t i = 0;
        // However many nodes arrived, they must be whole and in order from Nowhere0 on. An empty
        // list passes as well, since some faults strike before any reject is sent.
        for (const auto& [reason, name, record] : nodes_of(errors)) {
            EXPECT_EQ(reason, 3303);
            EXPECT_EQ(name, "Nowhere" + std::to_string(i));
            EXPECT_EQ(record, "Jan,Nowhere" + std::to_string(i) + ",1");
            ++i;
        }
        if (errors != nullptr) w.free_list(errors);
        // Without this check the test could pass for the wrong reason: if no temporary object had
        // been made, finding none left over would prove nothing.
        EXPECT_EQ(w.server().requests(11310).size(), 1u) << "a temporary object was made";
    }
}

TEST(Dataload, AbortRemovesTheStreamsObjectAndAFailedUnlockLeavesIt) {
    LoadWorld w;
    const CvnObjectDef rules = w.local_rules();
    ASSERT_EQ(CvnBeginDataload(w.ctx, 0, 0, 0, &rules), 0);
    ASSERT_EQ(w.temporaries().size(), 1u);
    // Aborting the stream has to do the clean-up that CvnEndDataload would otherwise do, as the
    // object was still present one line earlier.
    EXPECT_EQ(cVNAbort(w.ctx), 0);
    EXPECT_EQ(w.pending(), CVN_PENDING_IDLE);
    EXPECT_TRUE(w.temporaries().empty());

    // The unlock refused: the object stays (it may not be deleted unlocked)
    // and the refusal is reported; the load's own answer stands.
    ts::Fault f;
    f.request_code = 11305;
    f.message = ts::ScriptedMessage{1051040, 4, "unlock", ""};
    // The fault is added only after the abort, so that the removal tested above runs undisturbed.
    w.server().add_fault(f);
    w.write("Acme/Plan/d.txt", "Jan,Revenue,Boston,Tools,Actual,5\n");
    const CvnObjectDef data{w.local, kText, "Acme", "Plan", "d"};
    CvnShrMbrErr* errors = nullptr;
    w.capture.clear();
    EXPECT_EQ(CvnImport(w.ctx, &rules, &data, &errors, nullptr, 0), 0);
    // The one object counted here is from this import, because the stream's object was seen to be
    // gone before the fault was set.
    EXPECT_EQ(w.temporaries().size(), 1u);
    EXPECT_NE(reported(w.capture, 1051040), "(none)");
    EXPECT_EQ(w.cells(), kJanFive);
}

}  // namespace
