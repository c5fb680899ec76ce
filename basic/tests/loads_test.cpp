// Loads through the Basic caller against the test server: the rejected
// records written to the error file the program names (or to none), the
// records passed only when present, and the copies freed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "basic_records.hpp"
#include "basic_world.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/api/load_fixture.hpp"

namespace cvn::basic::test {
namespace {

namespace ts = cvn::testserver;
using cvn::test::load::kRules;
using cvn::test::load::kText;
using cvn::test::load::rules_file;

const std::string kCsv = "Jan,Revenue,Boston,Tools,Actual,5\nFeb,Nowhere,Boston,Tools,Actual,1\n";

// A Basic object definition record: blank-padded texts.
Record object_def(std::int32_t ctx, std::int32_t type, std::string_view name) {
    BasicObjectDef def;
    std::memset(&def, ' ', sizeof def);
    def.context = ctx;
    def.type = type;
    std::memcpy(def.application, "Acme", 4);
    std::memcpy(def.database, "Plan", 4);
    std::memcpy(def.name, name.data(), name.size());
    Record r(sizeof def);
    std::memcpy(r.bytes.data(), &def, sizeof def);
    return r;
}

Record sql_login(std::string_view user) {
    BasicSqlLogin login;
    std::memset(&login, ' ', sizeof login);
    std::memcpy(login.user, user.data(), user.size());
    Record r(sizeof login);
    std::memcpy(r.bytes.data(), &login, sizeof login);
    return r;
}

struct LoadWorld {
    LoadWorld() {
        ts::ServerOptions options;
        options.request_log = ts::kTestRequestLog;
        w.server(std::move(options));
        {
            auto m = w.server().model();
            const auto rules = rules_file(',');
            m->objects.push_back({kRules, "Acme", "Plan", "srv", ts::Bytes(rules.begin(), rules.end()), {}});
            m->objects.push_back({kText, "Acme", "Plan", "dat", ts::Bytes(kCsv.begin(), kCsv.end()), {}});
        }
        h = w.start();
        ctx = w.login(h);
        BasicString app("Acme");
        BasicString db("Plan");
        std::int16_t access = 0;
        EXPECT_EQ(w.basic.call(CvbSetActive, Long{ctx}, app, db, &access), 0);
    }
    BasicWorld w;
    std::int32_t h = 0;
    std::int32_t ctx = 0;
};

TEST(BasicLoads, RejectedRecordsGoToTheNamedErrorFile) {
    LoadWorld l;
    const std::string path = l.w.sandbox.dir().file("load.err");
    struct Case {
        const char* name;
        std::string error_file;  // as the program passes it
        bool written;
    };
    const Case kCases[] = {
        {"named, with blanks after it", path + "   ", true},
        {"all blanks: no file", "    ", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        Record rules = object_def(l.ctx, kRules, "srv");
        Record data = object_def(l.ctx, kText, "dat");
        Record login = sql_login("");
        BasicString error_file(c.error_file);
        EXPECT_EQ(l.w.basic.call(CvbImport, Long{l.ctx}, rules, data, login, error_file, Integer{0}), 0);
        EXPECT_EQ(std::filesystem::exists(path), c.written);
        if (c.written) {
            const std::string text = l.w.sandbox.dir().read("load.err");
            EXPECT_NE(text.find("Feb,Nowhere,Boston,Tools,Actual,1"), std::string::npos) << text;
            EXPECT_EQ(text.find("Jan,Revenue"), std::string::npos) << "only the rejected record";
            EXPECT_EQ(error_file.text(), path) << "trimmed in the caller's string";
        }
    }

    // An error file that cannot be written: its failure is the result.
    Record rules = object_def(l.ctx, kRules, "srv");
    Record data = object_def(l.ctx, kText, "dat");
    BasicString unwritable(l.w.sandbox.dir().file("no-such-folder/load.err"));
    EXPECT_NE(l.w.basic.call(CvbImport, Long{l.ctx}, rules, data, NullRef{}, unwritable, Integer{0}), 0);
}

TEST(BasicLoads, AFailedImportAnswersItsFailureOverTheErrorFile) {
    // The server sends the rejected record, then refuses the load: the
    // rejects still reach the file, and the answer is the load's failure,
    // not the file write's success.
    constexpr std::int32_t kRefused = ts::kMsgNotPermitted;
    LoadWorld l;
    const std::string path = l.w.sandbox.dir().file("load.err");
    ts::Fault fault{11022, 1, ts::ScriptedMessage{kRefused, 4, "load", "", 3}, std::nullopt,
                    std::chrono::milliseconds(0)};
    fault.within_reply = true;  // after the reject's reason, member and record
    l.w.server().add_fault(fault);
    Record rules = object_def(l.ctx, kRules, "srv");
    Record data = object_def(l.ctx, kText, "dat");
    BasicString error_file(path);
    EXPECT_EQ(l.w.basic.call(CvbImport, Long{l.ctx}, rules, data, NullRef{}, error_file, Integer{0}),
              kRefused);
    ASSERT_TRUE(std::filesystem::exists(path));
    const std::string text = l.w.sandbox.dir().read("load.err");
    EXPECT_NE(text.find("Feb,Nowhere,Boston,Tools,Actual,1"), std::string::npos) << text;

    // Without an error file the failure is answered the same.
    l.w.server().add_fault(fault);
    BasicString none("");
    EXPECT_EQ(l.w.basic.call(CvbImport, Long{l.ctx}, rules, data, NullRef{}, none, Integer{0}), kRefused);
}

TEST(BasicLoads, BlankNamesAndUsersPassNoRecord) {
    // An all-blank rules name with a data object and a login user: no rules
    // record, so the load goes as an update of the data, not as a load
    // with rules.
    LoadWorld l;
    Record rules = object_def(l.ctx, kRules, "");
    Record data = object_def(l.ctx, kText, "dat");
    Record login = sql_login("sa");
    BasicString error_file("");
    l.w.server().clear_request_log();
    (void)l.w.basic.call(CvbImport, Long{l.ctx}, rules, data, login, error_file, Integer{0});
    EXPECT_TRUE(l.w.server().requests(11022).empty()) << "no load with rules";
    EXPECT_FALSE(l.w.server().requests(10701).empty()) << "an update of the data object";

    // All three present: a load with rules from the stored data object.
    Record named = object_def(l.ctx, kRules, "srv");
    l.w.server().clear_request_log();
    (void)l.w.basic.call(CvbImport, Long{l.ctx}, named, data, NullRef{}, error_file, Integer{-1});
    const auto loads = l.w.server().requests(11022);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].items[0].u16(), 1) << "a stored data object";
    EXPECT_EQ(loads[0].items[1].u16(), 1) << "the abort flag -1 goes as 1";
}

}  // namespace
}  // namespace cvn::basic::test
