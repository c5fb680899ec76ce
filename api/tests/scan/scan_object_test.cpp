// The client dimension build end to end: a client outline file, a rules
// file whose rules are written through the client API, the real outline
// engine and data-load library, and each of the four record sources (a
// client text file, a client spreadsheet, an SQL source and a data file on
// the test server over loopback). A failed build leaves the outline file's
// bytes as they were; a rules copy from the server never outlives the call.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cvn/test/rules_file_builder.hpp"
#include "cvn/test/support.hpp"
#include "cvn/test/test_session.hpp"
#include "cvnapi.h"
#include "cvnapi_otl_engine.h"
#include "file_world.hpp"
#include "cvn/outline/outline_text.hpp"

using cvn::test::Bytes;
using cvn::test::FileWorld;
using cvn::test::reported;
using cvn::test::wk1_sheet;
namespace rb = cvn::test::rules;
namespace ts = cvn::testserver;

namespace {

// Object types, used both in the definitions passed to the build and in the server's object list.
// For client files the type goes with an extension: .rul, .txt, .wk1 and .xls in this order.
constexpr std::uint32_t kRules = 0x8;
constexpr std::uint32_t kText = 0x800;
constexpr std::uint32_t kWk1 = 0x200;
constexpr std::uint32_t kExcel = 0x100;
constexpr const char* kStart = "Region\n  East\n  West\n";
// kStart after the two records East,Reno and West,Yuma have been built in as parent and child. The
// tests feed this pair through different sources and expect this one result.
constexpr const char* kBuilt = "Region\n  East\n    Reno\n  West\n    Yuma\n";
// The ten texts of the rules file's SQL section: data source, ..., select
// list, tables, condition.
const std::vector<std::string> kSqlSection = {"AcmeSales", "", "", "", "", "", "*", "pc_rows", "", ""};

// A rule of one item, kind 1 (a field operation).
struct OneItemRule {
    // The rule points at the kind and the item of this same object. A copied or moved OneItemRule
    // would still point into the old one, so objects have to stay where they were made.
    CvnShrRuleKindRec kind{1, nullptr};
    CvnShrRuleItem item{};
    CvnShrRule rule{&kind, 1, {&item}};
};

// The build's rules as the client writes them: the header sections from
// the rules file builder, the rule list through cVNWriteRule.
struct RulesText {
    // The character must match what separates the fields of the data: a comma in the text files
    // here, a tab for spreadsheet rows and SQL records.
    char delimiter = ',';
    std::vector<std::string> sql;
    // Build definitions {field, header type, number}, all of Region.
    std::vector<std::array<std::int16_t, 3>> fields = {{1, CVNSHR_HDR_PARENT, 0}, {2, CVNSHR_HDR_CHILD, 0}};
    std::int16_t method = 6;  // parent-child
};

// One build's surroundings: an outline file holding kStart, a matching local rules file and a
// temporary folder of its own. A test may rewrite the rules, then prepares the data, runs scan()
// and compares the outline file as members or as raw bytes. Helpers use ASSERT inside, which
// leaves only the helper, so a failed preparation is recorded but the test runs on.
class ScanWorld : public FileWorld {
public:
    // TEMP points at a folder that belongs to this object alone, so whatever is found there after
    // a build was left behind by it.
    ScanWorld() : temp_env_("TEMP", temp_.path()) {
        outline_path = sandbox.dir().file("region.otl");
        write_outline(outline_path, kStart);
        rules_path = sandbox.pevra() + "/client/Acme/Plan/pc.rul";
        write_rules(rules_path, RulesText{});
    }

    // An outline file from the builder's text, written by the engine.
    void write_outline(const std::string& path, const char* text) {
        auto o = cvn::outline::test::build(*session_, text);
        // The engine is a table of functions that has to be filled by cVNGetOutlineEngine before
        // one of them is called.
        CvnOtlEngine engine{};
        cVNGetOutlineEngine(&engine);
        ASSERT_EQ(engine.write_outline(o.get(), path.c_str(), 1), 0);
    }
    // The members of an outline as indented names.
    static std::string members(const CvnOtlData* o) {
        // Keeps the indent and the first word of each dumped line and drops the rest. For a line
        // that starts "  East " the name begins at 2 and the next blank is at 6, so six characters
        // stay. The indent carries the level, so a member under the wrong parent shows up as a
        // difference.
        const std::string lines = cvn::outline::test::dump_members(o);
        std::string out;
        std::size_t at = 0;
        while (at < lines.size()) {
            const std::size_t end = lines.find('\n', at);
            const std::string line = lines.substr(at, end - at);
            at = end + 1;
            const std::size_t name = line.find_first_not_of(' ');
            out += line.substr(0, line.find(' ', name)) + "\n";
        }
        return out;
    }
    // Reads the outline back from disk through the engine, so the comparison covers what the build
    // saved and not what it held in memory.
    std::string outline_members() {
        CvnOtlEngine engine{};
        cVNGetOutlineEngine(&engine);
        CVN_HOUTLINE o = nullptr;
        EXPECT_EQ(engine.open_outline(session_.get(), outline_path.c_str(), 0, &o), 0);
        // A file that cannot be opened gives a text no outline produces, so the comparison fails
        // with a readable message and no NULL outline is dumped.
        const std::string out = o != nullptr ? members(o) : "<unreadable>";
        (void)engine.close_outline(o);
        return out;
    }
    // The wanted text takes the same way through the builder and members() as the file's outline,
    // so both sides of a comparison have the same form.
    std::string expected(const char* text) {
        auto o = cvn::outline::test::build(*session_, text);
        return members(o.get());
    }
    std::string outline_bytes() const { return read_file(outline_path); }

    // Writes the records in a fixed order: object header, rule header, SQL section if there is
    // one, rule list, end record. An existing file at the path is replaced, which is how a test
    // swaps the constructor's rules for its own.
    void write_rules(const std::string& path, const RulesText& r) {
        rb::HeaderV2 h;
        // The count must agree with the build definitions written below, so it is taken from the
        // same list.
        h.field_count = static_cast<std::uint16_t>(r.fields.size());
        rb::DimV2 d;
        d.name = "Region";
        d.method = r.method;
        d.dimension_type = -1;
        h.dims = {d};
        // cVNCreateFile has written the container start.
        Bytes head;
        head.raw(rb::object_header(900, "", "Acme", "Plan", "admin", 0));
        head.raw(rb::opcode(rb::kRuleHeader, 2, rb::header_v2(h)));
        // Without SQL texts the section is left out altogether and not written empty.
        if (!r.sql.empty()) {
            Bytes s;
            for (const auto& t : r.sql) s.text(t);
            head.raw(rb::opcode(rb::kSqlSource, 2, s));
        }
        // One delimiter rule and one rule for each build definition. The vector gets its full size
        // at once, because growing it would move the elements and break the pointers each holds
        // into itself.
        std::vector<OneItemRule> rules(1 + r.fields.size());
        CvnShrPayDelimiter delimiter{static_cast<std::uint8_t>(r.delimiter)};
        rules[0].item = {CVNSHR_ITEM_DELIMITER, &delimiter};
        // The build definitions share this one buffer by pointer, so it has to live until the
        // rules have been written.
        char region[] = "Region";
        std::vector<CvnShrPayBuildDef> defs;
        // All definitions are added before the next loop takes their addresses. Taking them here
        // would leave dangling pointers as soon as push_back moved the elements.
        for (const auto& f : r.fields) defs.push_back({f[0], f[1], f[2], region});
        for (std::size_t i = 0; i < defs.size(); ++i)
            rules[i + 1].item = {CVNSHR_ITEM_BUILD_DEFINITION, &defs[i]};

        std::int32_t fd = -1;
        ASSERT_EQ(cVNCreateFile(local, &fd, path.c_str()), 0);
        const auto bytes = head.data();
        ASSERT_EQ(cVNWrite(local, fd, bytes.data(), static_cast<std::uint32_t>(bytes.size())), 0);
        std::int32_t at = 0;
        // The value returned in at belongs to this record and is handed back to cVNEndOpcode once
        // the count and all rules are in. Nothing else may be written between the two calls.
        ASSERT_EQ(cVNBeginOpcode(local, fd, rb::kRuleList, 2, &at), 0);
        const std::uint32_t count = static_cast<std::uint32_t>(rules.size());
        // The count takes four bytes, lowest first. Only the first is filled, which is enough for
        // up to 255 rules; the tests here write four at most.
        const std::uint8_t le[4] = {static_cast<std::uint8_t>(count), 0, 0, 0};
        ASSERT_EQ(cVNWrite(local, fd, le, 4), 0);
        for (OneItemRule& one : rules) ASSERT_EQ(cVNWriteRule(local, fd, &one.rule), 0);
        ASSERT_EQ(cVNEndOpcode(local, fd, at), 0);
        ASSERT_EQ(cVNWriteOpcode(local, fd, rb::kEnd, 1), 0);
        ASSERT_EQ(cVNCloseFile(local, fd), 0);
    }
    // The local rules file also stored on the server as Acme/Plan "pc".
    void rules_on_server() {
        // The server's copy is made from the local file as it is now, so rules that differ from
        // the default must be written before this call.
        const std::string r = read_file(rules_path);
        server().model()->objects.push_back(
            {kRules, "Acme", "Plan", "pc", ts::Bytes(r.begin(), r.end()), {}});
    }
    // The default rows hold the same two parent and child pairs as the text files, so an SQL build
    // must end in the same outline.
    void add_pc_table(std::vector<std::vector<std::string>> rows = {{"East", "Reno"}, {"West", "Yuma"}}) {
        server().model()->sql.tables.push_back(
            {"",
             "acme",
             "pc_rows",
             {{"parent", 12, "VARCHAR", 10, 10, 0, 0}, {"child", 12, "VARCHAR", 10, 10, 0, 0}},
             std::move(rows)});
    }
    // The files the temporary folder holds.
    std::size_t temporaries() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(temp_.path())) ++n;
        return n;
    }

    // Runs the build; the unknown members' names are kept and the list freed
    // on the data context.
    std::int32_t scan(CVN_HCTX call, const CvnObjectDef& rules, const CvnObjectDef& data,
                      const CvnSqlLogin* sql = nullptr, const char* error_path = nullptr) {
        unknown.clear();
        // A value no call would return marks a list that was never set. It tells a build that left
        // the argument alone from one that set it to NULL; only a list that was set is walked and
        // freed.
        CvnShrMbrUnknown* list = reinterpret_cast<CvnShrMbrUnknown*>(1);
        const std::int32_t rc =
            cVNScanObject(call, outline_path.c_str(), &rules, &data, &list, error_path, sql);
        if (list == reinterpret_cast<CvnShrMbrUnknown*>(1)) return rc;
        for (const CvnShrMbrUnknown* u = list; u != nullptr; u = u->next) unknown.emplace_back(u->name);
        EXPECT_EQ(cVNFreeMbrUnknown(data.context, list), 0);
        return rc;
    }

    static std::string read_file(const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        // A missing file gives this text and not an empty string, so it can be told from a file
        // that exists but holds nothing.
        if (f == nullptr) return "<missing>";
        std::string out;
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
        return out;
    }

    // Every message reported, one a line.
    std::string messages() const {
        std::string out;
        for (const auto& m : capture.messages()) out += std::to_string(m.number) + " " + m.text + "\n";
        return out;
    }

    // These two definitions differ only in their context: the local one finds the rules in the
    // client's folder, the other on the server.
    CvnObjectDef local_rules() { return {local, kRules, "Acme", "Plan", "pc"}; }
    CvnObjectDef server_rules() { return {ctx, kRules, "Acme", "Plan", "pc"}; }

    std::string outline_path;
    std::string rules_path;
    std::vector<std::string> unknown;

private:
    // The folder is declared before the TEMP setting because the constructor takes its path for
    // it. Destruction runs the other way, so the setting goes before the folder does.
    cvn::test::TempDir temp_;
    cvn::test::ScopedEnv temp_env_;
    cvn::test::TestHeap heap_;
    cvn::test::TestSession session_;
};

// ---- Each source adds members ----

struct SourceCase {
    const char* name;
    char delimiter;
    // Runs after the rules file has been written and before the build; it puts the records where
    // data() will point.
    std::function<void(ScanWorld&)> prepare;
    std::function<CvnObjectDef(ScanWorld&)> data;
    bool sql = false;
};

// The same two records arrive in four ways and must give the same outline, with no unknown
// members. Every case gets a new world, so nothing built by one source can stand in for another.
TEST(ScanObject, EachSourceAddsMembers) {
    const std::vector<SourceCase> cases = {
        {"a client text file", ',',
         [](ScanWorld& w) { w.write("Acme/Plan/pc.txt", "East,Reno\r\nWest,Yuma\n"); },
         [](ScanWorld& w) {
             return CvnObjectDef{w.local, kText, "Acme", "Plan", "pc"};
         }},
        {"a client spreadsheet", '\t',
         [](ScanWorld& w) {
             // The empty row in the middle must neither end the data nor add a member.
             w.write("Acme/Plan/pc.wk1", wk1_sheet({{"East", "Reno"}, {}, {"West", "Yuma"}}));
         },
         [](ScanWorld& w) {
             return CvnObjectDef{w.local, kWk1, "Acme", "Plan", "pc"};
         }},
        {"an SQL source", '\t', [](ScanWorld& w) { w.add_pc_table(); },
         [](ScanWorld& w) {
             // An SQL source has no application, database or name. What to read comes from the SQL
             // section of the rules file, so that section must be present.
             return CvnObjectDef{w.ctx, kText, nullptr, nullptr, nullptr};
         },
         true},
        {"a data file on the server", ',',
         [](ScanWorld& w) {
             const std::string text = "East,Reno\r\nWest,Yuma\n";
             w.server().model()->objects.push_back(
                 {kText, "Acme", "Plan", "pc", {text.begin(), text.end()}, {}});
         },
         [](ScanWorld& w) {
             return CvnObjectDef{w.ctx, kText, "Acme", "Plan", "pc"};
         }},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScanWorld w;
        RulesText r;
        r.delimiter = c.delimiter;
        if (c.sql) r.sql = kSqlSection;
        w.write_rules(w.rules_path, r);
        c.prepare(w);
        const CvnSqlLogin login{"sqluser", "sqlpw"};
        EXPECT_EQ(w.scan(w.ctx, w.local_rules(), c.data(w), c.sql ? &login : nullptr), 0) << w.messages();
        EXPECT_EQ(w.outline_members(), w.expected(kBuilt));
        EXPECT_TRUE(w.unknown.empty());
        EXPECT_FALSE(w.connected()) << "a server source's connection is closed";
        if (c.sql) {
            // The request carries twelve texts: the section's ten, with user and password put in
            // after the data source. That moves the table name from index 7 in kSqlSection to
            // index 9 here.
            const auto texts = w.strings_of(10709, 2);
            ASSERT_EQ(texts.size(), 12u);
            EXPECT_EQ(texts[0], "AcmeSales") << "the rules file's SQL section";
            EXPECT_EQ(texts[1], "sqluser");
            EXPECT_EQ(texts[9], "pc_rows");
        }
    }
}

// The 409 records take 4090 bytes, so the last one covers bytes 4090 to 4099. A first block of
// 4096 bytes ends after "West,Y" and the next begins with "uma"; taken as two records they would
// give wrong members.
TEST(ScanObject, ALineAcrossTwoTextBlocksIsOneRecord) {
    ScanWorld w;
    // 409 records of 10 bytes, then one that runs over byte 4096.
    std::string data;
    // The wanted outline grows along with the data: each record adds one child under East, and
    // West follows after all of them.
    std::string want = "Region\n  East\n";
    for (int i = 0; i < 409; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "E%03d", i);
        data += std::string("East,") + name + "\n";
        want += std::string("    ") + name + "\n";
    }
    data += "West,Yuma\n";
    want += "  West\n    Yuma\n";
    // These two checks hold the test to its purpose: the last record must begin before byte 4096
    // and end after it, even if someone changes the names or the count.
    ASSERT_LT(data.size() - 10, 4096u);
    ASSERT_GT(data.size(), 4096u);
    w.write("Acme/Plan/pc.txt", data);
    EXPECT_EQ(w.scan(w.ctx, w.local_rules(), CvnObjectDef{w.local, kText, "Acme", "Plan", "pc"}), 0);
    EXPECT_EQ(w.outline_members(), w.expected(want.c_str()));
}

// The extension is added only to a name that has none. "x.dat" stays as it is, although its type
// would give .xls.
TEST(ScanObject, DataNameTakesTheExtensionOfItsType) {
    struct Case {
        const char* name;
        std::uint32_t type;
        const char* file;  // the file the build reads
    };
    const Case kCases[] = {
        {"x", kExcel, "x.xls"},
        {"x", kText, "x.txt"},
        {"x.dat", kExcel, "x.dat"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        ScanWorld w;
        // A plain path (no application): the name as the caller gave it.
        const std::string dir = w.sandbox.dir().file("data");
        // Each file gets the same comma text, the .xls one too, so the cases differ only in the
        // name the build has to open.
        w.sandbox.dir().write(std::string("data/") + c.file, "East,Reno\nWest,Yuma\n");
        const std::string name = dir + "/" + c.name;
        EXPECT_EQ(
            w.scan(w.ctx, w.local_rules(), CvnObjectDef{w.local, c.type, nullptr, nullptr, name.c_str()}), 0);
        EXPECT_EQ(w.outline_members(), w.expected(kBuilt));
    }
}

TEST(ScanObject, ServerRulesAreCopiedToATemporaryFileThatIsGoneAfterwards) {
    ScanWorld w;
    w.rules_on_server();
    w.write("Acme/Plan/pc.txt", "East,Reno\nWest,Yuma\n");
    EXPECT_EQ(w.scan(w.ctx, w.server_rules(), CvnObjectDef{w.local, kText, "Acme", "Plan", "pc"}), 0);
    EXPECT_EQ(w.outline_members(), w.expected(kBuilt));
    // The folder TEMP points to belongs to this world, so a count of zero means the copy of the
    // rules has been removed.
    EXPECT_EQ(w.temporaries(), 0u);
}

// ---- Failures leave the outline file as it was ----

struct FailCase {
    const char* name;
    std::function<void(ScanWorld&)> prepare;
    // May do more than return a definition: the server variant stores the rules file first. It is
    // called once for each case, after prepare.
    std::function<CvnObjectDef(ScanWorld&)> rules;
    std::function<CvnObjectDef(ScanWorld&)> data;
    std::int32_t status;  // -2: any failure
    bool sql = false;
};

// Each case breaks the build at a different point and then checks the same things: the status, the
// outline file's bytes, an empty temporary folder and a closed connection.
TEST(ScanObject, AFailedBuildLeavesTheOutlineFileUnchanged) {
    auto local_data = [](ScanWorld& w) { return CvnObjectDef{w.local, kText, "Acme", "Plan", "pc"}; };
    auto server_data = [](ScanWorld& w) { return CvnObjectDef{w.ctx, kText, "Acme", "Plan", "pc"}; };
    auto sql_data = [](ScanWorld& w) { return CvnObjectDef{w.ctx, kText, nullptr, nullptr, nullptr}; };
    auto local_rules = [](ScanWorld& w) { return w.local_rules(); };
    // Stores the local rules on the server and then names them there. The build gets past fetching
    // its rules, so the failure must come from the data.
    auto server_rules = [](ScanWorld& w) {
        w.rules_on_server();
        return w.server_rules();
    };
    // Turns a list of scripted records into a prepare step: it writes tab-delimited rules with an
    // SQL section and makes the server answer request 10709 with those records.
    auto sql_reply = [](std::function<void(ts::Reply&)> records) {
        // Captured by value here and again in the handler: both lambdas run after the function
        // that made them has returned, when a reference to records would be dangling.
        return [records](ScanWorld& w) {
            RulesText r;
            r.delimiter = '\t';
            r.sql = kSqlSection;
            w.write_rules(w.rules_path, r);
            w.server().handlers().add(10709, "scripted", ts::Service::Application,
                                      [records](ts::Exchange& ex) {
                                          ts::Reply reply;
                                          // The answer opens with the number of columns and their
                                          // names; the records follow as strings.
                                          reply.u16s(ts::kShort4, {2}).str("parent").str("child");
                                          records(reply);
                                          ex.reply(reply);
                                      });
        };
    };
    const std::vector<FailCase> cases = {
        {"a local data file that cannot be opened: the reader's status", [](ScanWorld&) {}, local_rules,
         local_data, 1090004},
        {"the same with server rules: the copy is still removed", [](ScanWorld&) {}, server_rules, local_data,
         1090004},
        {"the data is opened before the outline: no outline file, still the reader's status",
         [](ScanWorld& w) { std::filesystem::remove(w.outline_path); }, local_rules, local_data, 1090004},
        {"server rules and a server data file that is missing: the source fails to open", [](ScanWorld&) {},
         server_rules, server_data, 1090013},
        {"rules missing on the server", [](ScanWorld&) {},
         [](ScanWorld& w) {
             return CvnObjectDef{w.ctx, kRules, "Acme", "Plan", "none"};
         },
         local_data, -2},
        {"a local rules file that is missing",
         [](ScanWorld& w) { w.write("Acme/Plan/pc.txt", "East,Reno\n"); },
         [](ScanWorld& w) {
             return CvnObjectDef{w.local, kRules, "Acme", "Plan", "none"};
         },
         local_data, -2},
        {"a 40,000-byte SQL record gives 1030005, not success", sql_reply([](ts::Reply& r) {
             // The oversized record stands between two good ones. The first row can already be
             // taken in when the failure comes, yet the file must keep its old bytes and the call
             // must not return 0.
             r.str("East\tReno\t\r\n").str(std::string(40000, 'x')).str("West\tYuma\r\n");
         }),
         local_rules, sql_data, 1030005, true},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScanWorld w;
        c.prepare(w);
        const CvnObjectDef rules = c.rules(w);
        // Taken after prepare, because one case removes the outline file. There both readings give
        // "<missing>", which shows that the failed build has not created the file either.
        const std::string before = w.outline_bytes();
        const CvnSqlLogin login{"sqluser", "sqlpw"};
        const std::int32_t rc = w.scan(w.ctx, rules, c.data(w), c.sql ? &login : nullptr);
        if (c.status == -2) {
            EXPECT_NE(rc, 0);
        } else {
            EXPECT_EQ(rc, c.status);
        }
        EXPECT_EQ(w.outline_bytes(), before);
        // With server rules this shows that the temporary copy goes away on the failing path too,
        // not only after a build that succeeds.
        EXPECT_EQ(w.temporaries(), 0u);
        EXPECT_FALSE(w.connected());
    }
}

// An empty text among the records must not be taken for the end of the data. If it were, Yuma
// would be missing from the outline.
TEST(ScanObject, AnEmptySqlRecordBetweenTwoRowsIsPassedOver) {
    ScanWorld w;
    RulesText r;
    r.delimiter = '\t';
    r.sql = kSqlSection;
    w.write_rules(w.rules_path, r);
    w.server().handlers().add(10709, "scripted", ts::Service::Application, [](ts::Exchange& ex) {
        // The two rows end in a tab and a line end after the last field. The outline matches
        // kBuilt exactly, so the trailing tab adds no member.
        ex.reply(ts::Reply()
                     .u16s(ts::kShort4, {2})
                     .str("parent")
                     .str("child")
                     .str("East\tReno\t\r\n")
                     .str("")
                     .str("West\tYuma\t\r\n"));
    });
    // A login without user and password is accepted; the struct itself is still passed.
    const CvnSqlLogin login{nullptr, nullptr};
    EXPECT_EQ(w.scan(w.ctx, w.local_rules(), CvnObjectDef{w.ctx, kText, nullptr, nullptr, nullptr}, &login),
              0);
    EXPECT_EQ(w.outline_members(), w.expected(kBuilt)) << "the row after the empty text is built too";
}

// ---- The data context's allocator ----

// A counting allocator of its own per N.
template <int N>
struct Counting {
    // Allocation callbacks are plain functions without an object, so the blocks are kept in
    // statics. Each N has its own set and lock, so blocks of two allocators are never mixed. The
    // sets last as long as the process, so a test compares against a count it took itself.
    static std::set<void*>& live() {
        static std::set<void*> blocks;
        return blocks;
    }
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    // A request for zero bytes still takes one, so that each allocation has an address of its own
    // to count.
    static std::int32_t allocate(std::uint32_t size, void** block) {
        *block = std::malloc(size == 0 ? 1 : size);
        std::lock_guard hold(lock());
        live().insert(*block);
        return 0;
    }
    static std::int32_t reallocate(std::uint32_t size, void** block) {
        void* moved = std::realloc(*block, size == 0 ? 1 : size);
        std::lock_guard hold(lock());
        // The set is keyed by address: the old one is taken out and the new one put in, so a
        // resized block still counts once, whether it moved or not.
        live().erase(*block);
        live().insert(moved);
        *block = moved;
        return 0;
    }
    static std::int32_t release(void* block) {
        {
            // The entry goes before the memory does. The other way round, another thread could be
            // given the same address and have its entry erased here.
            std::lock_guard hold(lock());
            live().erase(block);
        }
        std::free(block);
        return 0;
    }
    static std::size_t count() {
        std::lock_guard hold(lock());
        return live().size();
    }
};

// The call and the data source use contexts of two instances with separate allocators. The list
// must be charged to the data context's, and the build must leave nothing behind in the call
// context's.
TEST(ScanObject, TheUnknownMemberListComesFromTheDataContextsAllocator) {
    ScanWorld w;
    // Generation rules: "A,,C" leaves C without a parent, an unknown member.
    RulesText r;
    r.method = 1;
    // The three fields are generations 2, 3 and 4. The record has nothing for generation 3, so A
    // can be added under Region while C has no parent to go under.
    r.fields = {{1, CVNSHR_HDR_GEN, 2}, {2, CVNSHR_HDR_GEN, 3}, {3, CVNSHR_HDR_GEN, 4}};
    w.write_rules(w.rules_path, r);
    w.write("Acme/Plan/pc.txt", "A,,C\n");

    // Sets the allocator before starting the instance, so the context created from it uses these
    // three functions. Each call starts another instance in the same world.
    auto start_with = [&w](auto alloc, auto realloc, auto release) {
        w.init.alloc_fn = alloc;
        w.init.realloc_fn = realloc;
        w.init.free_fn = release;
        CVN_HINSTANCE h = w.start_ok();
        CVN_HCTX c = nullptr;
        EXPECT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &c), 0);
        return c;
    };
    CVN_HCTX call = start_with(&Counting<1>::allocate, &Counting<1>::reallocate, &Counting<1>::release);
    CVN_HCTX data_ctx = start_with(&Counting<2>::allocate, &Counting<2>::reallocate, &Counting<2>::release);
    // Both counts are taken once the instances and contexts exist, because these may hold blocks
    // of their own. Only the difference made by the build is checked.
    const std::size_t call_base = Counting<1>::count();
    const std::size_t data_base = Counting<2>::count();

    const CvnObjectDef rules{call, kRules, "Acme", "Plan", "pc"};
    const CvnObjectDef data{data_ctx, kText, "Acme", "Plan", "pc"};
    CvnShrMbrUnknown* list = nullptr;
    const std::string errors = w.sandbox.dir().file("build.err");
    // Called directly and not through scan(), which would free the list before its blocks could be
    // counted.
    ASSERT_EQ(cVNScanObject(call, w.outline_path.c_str(), &rules, &data, &list, errors.c_str(), nullptr), 0);
    EXPECT_NE(ScanWorld::read_file(errors).find("Record #1"), std::string::npos)
        << "the error file is the build's";
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->name, "C");
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(Counting<2>::count(), data_base + 2) << "the node and its name";
    EXPECT_EQ(Counting<1>::count(), call_base) << "nothing of the call's context's allocator is left";
    // An unknown member doesn't fail the build: the call returns 0, A is saved next to East and
    // West, and C is only reported.
    EXPECT_EQ(w.outline_members(), w.expected("Region\n  East\n  West\n  A\n"));
    // The list goes back through the context whose allocator supplied it; the call's context would
    // release it with the wrong functions.
    EXPECT_EQ(cVNFreeMbrUnknown(data_ctx, list), 0);
    EXPECT_EQ(Counting<2>::count(), data_base) << "the freed list leaves nothing live";
}

TEST(ScanObject, ContextAndArgumentChecks) {
    ScanWorld w;
    const CvnObjectDef rules = w.local_rules();
    // No pc.txt is written in this test. A call that got as far as opening the data would give the
    // reader's status, so the expected numbers show that the refusal comes earlier.
    const CvnObjectDef data{w.local, kText, "Acme", "Plan", "pc"};
    const std::string before = w.outline_bytes();
    CvnShrMbrUnknown* list = nullptr;
    EXPECT_EQ(cVNScanObject(nullptr, w.outline_path.c_str(), &rules, &data, &list, nullptr, nullptr),
              1030001);
    EXPECT_EQ(cVNScanObject(w.ctx, nullptr, &rules, &data, &list, nullptr, nullptr), 1030008);
    EXPECT_EQ(cVNScanObject(w.ctx, w.outline_path.c_str(), nullptr, &data, &list, nullptr, nullptr), 1030008);
    EXPECT_EQ(cVNScanObject(w.ctx, w.outline_path.c_str(), &rules, nullptr, &list, nullptr, nullptr),
              1030008);
    // Complete apart from its context. It is used once for the rules and once for the data, so
    // each definition is shown to have its own context checked, with the same number as a NULL
    // calling context.
    const CvnObjectDef no_ctx{nullptr, kText, "Acme", "Plan", "pc"};
    EXPECT_EQ(cVNScanObject(w.ctx, w.outline_path.c_str(), &no_ctx, &data, &list, nullptr, nullptr), 1030001);
    EXPECT_EQ(cVNScanObject(w.ctx, w.outline_path.c_str(), &rules, &no_ctx, &list, nullptr, nullptr),
              1030001);
    EXPECT_EQ(w.outline_bytes(), before);
}

}  // namespace
