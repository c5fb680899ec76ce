// Applications, databases, members and streams through the Basic caller
// against the test server: names trimmed in the caller's strings, lists kept
// for CvbGetNextItem, records going out, states read, overlaid and written,
// reports read back, and a NULL handle leaving every out-parameter alone.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "basic_records.hpp"
#include "basic_world.hpp"
#include "pending_lists.hpp"

namespace cvn::basic::test {
namespace {

// Holds a running test server, a started Basic instance `h` and a logged-in context `ctx`. The
// constructor's order matters: the login needs the handle that start returns. Each test builds its
// own AppWorld, so it begins with a fresh login and no kept list.
struct AppWorld {
    AppWorld() {
        w.server();
        h = w.start();
        ctx = w.login(h);
    }
    // Makes Acme/Plan the active pair, for the tests whose calls name no application or database.
    // It returns void because ASSERT_EQ needs that, and a failed assertion leaves only this
    // helper: the failure is recorded, but the calling test carries on.
    void set_active() {
        BasicString app("Acme");
        BasicString db("Plan");
        std::int16_t access = 0;
        ASSERT_EQ(w.basic.call(CvbSetActive, Long{ctx}, app, db, &access), 0);
    }
    // The names of a kind-9 or kind-7 list, read to its end.
    std::vector<std::string> read_names(std::int16_t kind, std::size_t size, std::size_t width) {
        std::vector<std::string> out;
        Record element(size, 0);
        // Any result other than 0 ends the loop, both the 1 of a list read to its end and the -1
        // of a kind that is not the kept one. A wrong kind therefore gives an empty vector, so
        // callers compare the size with the count or look for a name.
        while (w.basic.call(CvbGetNextItem, Long{ctx}, Integer{kind}, element) == 0) {
            std::string s;
            // Splits one element into fields of `width` bytes and joins them with a slash: size 16
            // and width 8 give two fields, read as "Acme/Plan", while equal size and width give a
            // single name. `size` must be a multiple of `width`, or the last field would be read
            // past the record's end.
            for (std::size_t at = 0; at < size; at += width) {
                const std::string part(reinterpret_cast<const char*>(element.bytes.data()) + at, width);
                // The part still holds all `width` bytes, so it is cut at its first zero byte. A
                // name that fills its field has no zero; find then gives npos and substr keeps the
                // whole field.
                s += (at != 0 ? "/" : "") + part.substr(0, part.find('\0'));
            }
            out.push_back(s);
        }
        return out;
    }
    BasicWorld w;
    std::int32_t h = 0;
    std::int32_t ctx = 0;
};

// Compares whole strings, so a joined pair such as "Acme/Plan" is found only when both of its
// fields match.
bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(BasicApps, ListsAreKeptAndNamesTrimmedInTheCallersStrings) {
    AppWorld a;
    // Starts at -1 so that a call which succeeds without writing the count fails the check for a
    // count above 0.
    std::int16_t count = -1;
    ASSERT_EQ(a.w.basic.call(CvbListApplications, Long{a.ctx}, &count), 0);
    ASSERT_GT(count, 0);
    const auto apps = a.read_names(9, 9, 9);
    EXPECT_EQ(apps.size(), static_cast<std::size_t>(count));
    EXPECT_TRUE(contains(apps, "Acme"));

    BasicString app("Acme   ");
    ASSERT_EQ(a.w.basic.call(CvbListDatabases, Long{a.ctx}, app, &count), 0);
    // The string keeps its length of 7: its three trailing blanks have become zero bytes. The
    // expected value needs its explicit length, since a plain literal would stop at the first
    // zero.
    EXPECT_EQ(app.whole(), std::string("Acme\0\0\0", 7)) << "trimmed in place";
    const auto dbs = a.read_names(7, 16, 8);
    EXPECT_EQ(dbs.size(), static_cast<std::size_t>(count));
    EXPECT_TRUE(contains(dbs, "Acme/Plan"));

    // The application info record and its database names (kind 10).
    Record info(sizeof(BasicAppInfo), 0xEE);
    BasicString acme("Acme");
    ASSERT_EQ(a.w.basic.call(CvbGetApplicationInfo, Long{a.ctx}, acme, info, &count), 0);
    // Five bytes are compared so that the terminating zero counts too; the record was filled with
    // 0xEE, so that zero must have been written by the call.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.bytes.data()), 5), std::string("Acme\0", 5));
    EXPECT_TRUE(contains(a.read_names(10, 9, 9), "Plan"));

    // The database info record and its three request entries (kind 25).
    BasicString plan("Plan");
    Record dbinfo(sizeof(BasicDbInfo), 0xEE);
    ASSERT_EQ(a.w.basic.call(CvbGetDatabaseInfo, Long{a.ctx}, acme, plan, dbinfo, &count), 0);
    EXPECT_EQ(count, 3);
    // The 13 bytes from offset 30 are an 8-byte application field, "Acme" and four zeros, followed
    // at offset 38 by "Plan" and its terminator. The zeros in between show that the padding is
    // written and no 0xEE fill remains there.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dbinfo.bytes.data()) + 30, 13),
              std::string("Acme\0\0\0\0Plan\0", 13));
    Record entry(sizeof(BasicDbInfoEntry), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.w.basic.call(CvbGetNextItem, Long{a.ctx}, Integer{25}, entry), 0);
    // A fourth read gives 1, the end of a list that is still kept, and not the -1 of a list of
    // another kind.
    EXPECT_EQ(a.w.basic.call(CvbGetNextItem, Long{a.ctx}, Integer{25}, entry), 1);
}

TEST(BasicApps, StatesGetSetGetGiveEqualBytes) {
    AppWorld a;
    BasicString acme("Acme");
    BasicString plan("Plan");
    Record first(sizeof(BasicAppState), 0xEE);
    ASSERT_EQ(a.w.basic.call(CvbGetApplicationState, Long{a.ctx}, acme, first), 0);
    ASSERT_EQ(a.w.basic.call(CvbSetApplicationState, Long{a.ctx}, acme, first), 0);
    // Filled with another byte than the first record. A byte that the get call left unwritten
    // would stay 0xEE in one and 0x11 in the other, so equal records also show that the whole
    // record is written. The database records below work the same way.
    Record second(sizeof(BasicAppState), 0x11);
    ASSERT_EQ(a.w.basic.call(CvbGetApplicationState, Long{a.ctx}, acme, second), 0);
    EXPECT_EQ(second.bytes, first.bytes) << "the annexed size limit the server had is kept";

    Record db1(sizeof(BasicDbState), 0xEE);
    ASSERT_EQ(a.w.basic.call(CvbGetDatabaseState, Long{a.ctx}, acme, plan, db1), 0);
    ASSERT_EQ(a.w.basic.call(CvbSetDatabaseState, Long{a.ctx}, acme, plan, db1), 0);
    Record db2(sizeof(BasicDbState), 0x11);
    ASSERT_EQ(a.w.basic.call(CvbGetDatabaseState, Long{a.ctx}, acme, plan, db2), 0);
    EXPECT_EQ(db2.bytes, db1.bytes);
}

TEST(BasicApps, ApplicationStateSetKeepsTheAnnexedSizeLimit) {
    // The Basic record carries the limit out only: a set with another value
    // in it leaves the server's limit as it was.
    AppWorld a;
    BasicString acme("Acme");
    Record state(sizeof(BasicAppState), 0);
    ASSERT_EQ(a.w.basic.call(CvbGetApplicationState, Long{a.ctx}, acme, state), 0);
    // Works on a copy so that `state` keeps the bytes the server first gave, for the comparison
    // after the set.
    Record changed = state;
    changed.put_u32(96, 0);
    // This second change is one the server does take. Finding it again afterwards shows that the
    // set reached the server, so an unchanged limit at offset 96 does not come from a set that did
    // nothing.
    changed.put_u16(84, 0x1234);
    ASSERT_EQ(a.w.basic.call(CvbSetApplicationState, Long{a.ctx}, acme, changed), 0);
    Record after(sizeof(BasicAppState), 0);
    ASSERT_EQ(a.w.basic.call(CvbGetApplicationState, Long{a.ctx}, acme, after), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(after.bytes.begin() + 96, after.bytes.begin() + 100),
              std::vector<std::uint8_t>(state.bytes.begin() + 96, state.bytes.begin() + 100));
    // The record holds its numbers low byte first, so 0x1234 is 0x34 at offset 84 and 0x12 at 85.
    // Both bytes are checked because a field cut to 8 bits would still get the first one right.
    EXPECT_EQ(after.bytes[84], 0x34);
    EXPECT_EQ(after.bytes[85], 0x12) << "all 16 bits of the field at 84";
}

TEST(BasicApps, ReportRunAndReadBack) {
    AppWorld a;
    a.set_active();
    BasicString script("first\nsecond\n");
    ASSERT_EQ(a.w.basic.call(CvbReport, Long{a.ctx}, Integer{-1}, Integer{0}, script), 0);
    std::vector<std::string> got;
    // Reads once more than the script has lines: the end of the output is a successful call that
    // gives an empty string, not an error code.
    for (int i = 0; i < 3; ++i) {
        // The string's own length is the room the call can write to, so it is made 20 blanks long
        // and the same 20 is passed as the size. The two must be changed together.
        BasicString buffer(spaces(20));
        ASSERT_EQ(a.w.basic.call(CvbGetString, Long{a.ctx}, buffer, Integer{20}), 0);
        got.push_back(buffer.text());
    }
    EXPECT_EQ(got, (std::vector<std::string>{"first", "second", ""}));

    // Streamed the same way, through the Basic stream exports.
    ASSERT_EQ(a.w.basic.call(CvbBeginReport, Long{a.ctx}, Integer{1}, Integer{0}), 0);
    BasicString line("third");
    // Send and End belong after a Begin on the same context; the next test shows both answering
    // the busy error without one. The output is read only once End has succeeded.
    ASSERT_EQ(a.w.basic.call(CvbSendString, Long{a.ctx}, line), 0);
    ASSERT_EQ(a.w.basic.call(CvbEndReport, Long{a.ctx}), 0);
    BasicString buffer(spaces(20));
    ASSERT_EQ(a.w.basic.call(CvbGetStringBuf, Long{a.ctx}, buffer, Integer{20}), 0);
    EXPECT_EQ(buffer.text(), "third");
}

// A send, End or cancel call with nothing begun is a call out of order: the
// client API's state error (busy) with its message on the stack, not a
// transport failure of an exchange that does not exist, and the context
// stays usable.
TEST(BasicApps, CallsOfAStreamWithoutABeginAnswerTheStateError) {
    AppWorld a;
    a.set_active();
    // Pairs a call with the name shown when it fails. The calls are held as functions so that one
    // loop can make them and check each answer in the same way.
    struct Case {
        const char* name;
        std::function<std::int32_t()> call;
    };
    BasicString line("Jan Sales 1\n");
    const Case cases[] = {
        {"CvnEndReport", [&] { return a.w.basic.call(CvbEndReport, Long{a.ctx}); }},
        {"CvnEndUpdate", [&] { return a.w.basic.call(CvbEndUpdate, Long{a.ctx}); }},
        {"CvnEndCalc", [&] { return a.w.basic.call(CvbEndCalc, Long{a.ctx}); }},
        {"CvnCancelProcess", [&] { return a.w.basic.call(CvbCancelProcess, Long{a.ctx}); }},
        {"CvnSendString", [&] { return a.w.basic.call(CvbSendString, Long{a.ctx}, line); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.call(), CVNAPI_CONTEXT_BUSY);
        // The message is popped through the instance handle, not through the context that the
        // failed call was given.
        const BasicWorld::Popped m = a.w.pop(a.h);
        EXPECT_EQ(m.number, CVNAPI_CONTEXT_BUSY);
        EXPECT_NE(m.text.find("Context is busy with another operation"), std::string::npos) << m.text;
        // A second pop that gives number 0 means the stack is empty. This proves that the call
        // left a single message, and it lets the next case start without a leftover one.
        EXPECT_EQ(a.w.pop(a.h).number, 0) << "one message";
    }
    BasicString script("after\n");
    ASSERT_EQ(a.w.basic.call(CvbReport, Long{a.ctx}, Integer{-1}, Integer{0}, script), 0);
    BasicString buffer(spaces(20));
    ASSERT_EQ(a.w.basic.call(CvbGetString, Long{a.ctx}, buffer, Integer{20}), 0);
    EXPECT_EQ(buffer.text(), "after");
}

TEST(BasicApps, CalculationRunsAsAServerProcessAndItsStateIsPolled) {
    AppWorld a;
    a.set_active();
    BasicString script("CALC ALL;");
    ASSERT_EQ(a.w.basic.call(CvbCalc, Long{a.ctx}, Integer{-1}, script), 0);
    Record state(sizeof(BasicProcessState), 0xEE);
    int polls = 0;
    // The bound counts polls, not time, as there is no wait between them. Leaving by the break
    // keeps `polls` below 50; a process that never ends brings it to exactly 50, which the check
    // after the loop reports instead of hanging.
    for (; polls < 50; ++polls) {
        ASSERT_EQ(a.w.basic.call(CvbGetProcessState, Long{a.ctx}, state), 0);
        // The process is over when the two bytes at offset 2 are both zero. The 0xEE fill keeps a
        // record that was never written from looking like a finished process.
        if (state.bytes[2] == 0 && state.bytes[3] == 0) break;
    }
    EXPECT_LT(polls, 50) << "the process ends";
    EXPECT_NE(state.bytes, std::vector<std::uint8_t>(sizeof(BasicProcessState), 0xEE))
        << "the record is written";
    // The context is idle again: a new stream can start, and a poll without
    // a process answers the client API's -1 with the record left alone.
    Record after(sizeof(BasicProcessState), 0x77);
    EXPECT_EQ(a.w.basic.call(CvbGetProcessState, Long{a.ctx}, after), -1);
    EXPECT_EQ(after.bytes, std::vector<std::uint8_t>(sizeof(BasicProcessState), 0x77));
}

TEST(BasicApps, AliasTablesAreListedAndDisplayed) {
    AppWorld a;
    a.set_active();
    std::int16_t count = -1;
    ASSERT_EQ(a.w.basic.call(CvbListAliases, Long{a.ctx}, &count), 0);
    EXPECT_EQ(count, 2);
    // Comparing the whole vector fixes the order of the tables as well as their names.
    EXPECT_EQ(a.read_names(18, 31, 31), (std::vector<std::string>{"Default", "LongNames"}));

    BasicString table("LongNames");
    ASSERT_EQ(a.w.basic.call(CvbDisplayAlias, Long{a.ctx}, table, &count), 0);
    // Each element is two 80-byte fields, the member name and then its alias, so a pair reads as
    // "Year/Fiscal Year".
    const auto pairs = a.read_names(19, 160, 80);
    EXPECT_EQ(pairs.size(), static_cast<std::size_t>(count));
    EXPECT_TRUE(contains(pairs, "Year/Fiscal Year"));
    EXPECT_TRUE(contains(pairs, "Qtr1/First Quarter"));
    EXPECT_EQ(table.whole(), "LongNames") << "the table name is data, not trimmed";

    // A list of one kind read as another answers -1 and leaves it.
    Record element(160, 0);
    // The list is produced again because read_names has already read the earlier one to its end.
    // The kind-19 read below can give 0 only if an unread element is left after the refused
    // kind-18 read.
    ASSERT_EQ(a.w.basic.call(CvbDisplayAlias, Long{a.ctx}, table, &count), 0);
    EXPECT_EQ(a.w.basic.call(CvbGetNextItem, Long{a.ctx}, Integer{18}, element), -1);
    EXPECT_EQ(a.w.basic.call(CvbGetNextItem, Long{a.ctx}, Integer{19}, element), 0);
}

TEST(BasicApps, DimensionInfoWithACountOfZero) {
    AppWorld a;
    a.set_active();
    // Every dimension first, through the server.
    BasicString all("");
    std::int16_t count = -1;
    ASSERT_EQ(a.w.basic.call(CvbGetDimensionInfo, Long{a.ctx}, all, &count), 0);
    EXPECT_EQ(count, 5);
    // With width equal to size, the whole record is taken as one field and cut at its first zero,
    // which leaves the name at its start and drops the fields behind it.
    const auto names = a.read_names(26, sizeof(BasicDimension), sizeof(BasicDimension));
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "Time");

    // A server that answers a count of 0: the count is 0 and the call
    // succeeds.
    cvn::testserver::Fault none;
    none.request_code = 11031;
    none.reply = cvn::testserver::Reply().u32(cvn::testserver::kLong6, 0);
    a.w.server().add_fault(none);
    // Put back to -1 because the first call left 5 here; the 0 expected below must then come from
    // the planted reply.
    count = -1;
    ASSERT_EQ(a.w.basic.call(CvbGetDimensionInfo, Long{a.ctx}, all, &count), 0);
    EXPECT_EQ(count, 0);

    // An array that came back with a count of 0 is kept: the kind-26 list
    // replaces the old one and has nothing to read.
    std::int16_t apps = 0;
    // Puts a kind-9 list in the context first, so that the checks at the end can show it being
    // replaced.
    ASSERT_EQ(a.w.basic.call(CvbListApplications, Long{a.ctx}, &apps), 0);
    CvnContextRec* ctx = BasicWorld::context(a.ctx);
    void* empty = nullptr;
    // Allocates room for one element although the count will be 0, because the case needs a
    // pointer that is not null. The block comes from the context's own instance and is handed to
    // the list, so the test does not free it.
    ASSERT_EQ(CvnAlloc(ctx->instance, sizeof(CvnDimInfo), &empty), 0);
    // Starts at 99 so that the 0 checked below must have been written by produce_list.
    std::uint32_t answer = 99;
    EXPECT_EQ(produce_list(*ctx, 0, 26, 0, empty, &answer, true), 0);
    EXPECT_EQ(answer, 0u);
    Record element(sizeof(BasicDimension), 0);
    EXPECT_EQ(a.w.basic.call(CvbGetNextItem, Long{a.ctx}, Integer{9}, element), -1)
        << "the kind-9 list is gone";
    // The 1 here against the -1 above is the point: a kind-26 list exists and is at its end,
    // whereas no kind-9 list is kept any more.
    EXPECT_EQ(a.w.basic.call(CvbGetNextItem, Long{a.ctx}, Integer{26}, element), 1);
}

TEST(BasicApps, DatabaseStateSetSendsNoMoreEntriesThanItRead) {
    // A Basic record's entry count above what the read state holds would
    // send bytes past the record's end: the count is kept to the entries
    // read.
    AppWorld a;
    BasicString acme("Acme");
    BasicString plan("Plan");
    Record state(sizeof(BasicDbState), 0);
    ASSERT_EQ(a.w.basic.call(CvbGetDatabaseState, Long{a.ctx}, acme, plan, state), 0);
    Record big = state;
    // The entry count is the 32-bit number at offset 224. The set below must still succeed with
    // it: an excessive count is reduced, not refused.
    big.put_u32(224, 100000);
    ASSERT_EQ(a.w.basic.call(CvbSetDatabaseState, Long{a.ctx}, acme, plan, big), 0);
    Record after(sizeof(BasicDbState), 0xEE);
    ASSERT_EQ(a.w.basic.call(CvbGetDatabaseState, Long{a.ctx}, acme, plan, after), 0);
    std::uint32_t had = 0;
    std::uint32_t now = 0;
    std::memcpy(&had, state.bytes.data() + 224, 4);
    std::memcpy(&now, after.bytes.data() + 224, 4);
    // With 3 entries read the count comes back as 3; with none read it comes back as 1, never as
    // 100000.
    EXPECT_EQ(now, std::max<std::uint32_t>(had, 1)) << "the entries the read record holds (one at least)";
    // The count may rightly differ, from 0 to 1, so the first value is put back before the records
    // are compared byte for byte.
    after.put_u32(224, had);
    EXPECT_EQ(after.bytes, state.bytes) << "every other field as it was";
}

TEST(BasicApps, MemberCalcWithAZeroLengthMakesNoCall) {
    AppWorld a;
    a.set_active();
    BasicString member("Qtr1");
    BasicString formula("xxxx");
    BasicString last("yyyy");
    // Even an unknown member gives 0: no call is made.
    BasicString unknown("NoSuchMember");
    EXPECT_EQ(a.w.basic.call(CvbGetMemberCalc, Long{a.ctx}, unknown, formula, Integer{0}, last, Integer{4}),
              0);
    // Only the first byte of each string is set to zero and the rest stays, even for `last`, whose
    // own length of 4 was not zero. One zero length is enough to skip the call for both.
    EXPECT_EQ(formula.whole(), std::string("\0xxx", 4));
    EXPECT_EQ(last.whole(), std::string("\0yyy", 4));

    std::int16_t valid = -1;
    ASSERT_EQ(a.w.basic.call(CvbCheckMemberName, Long{a.ctx}, member, &valid), 0);
    // Either answer is accepted; the check is that a value was written over the -1.
    EXPECT_TRUE(valid == 0 || valid == 1);
}

TEST(BasicApps, NullHandleLeavesEveryOutParameterAlone) {
    AppWorld a;
    BasicString app("Acme  ");
    BasicString db("Plan");
    BasicString buf("zzzz");
    // One record serves calls that take different record types. A call added here with a larger
    // record needs this size raised, together with the one in the comparison below.
    Record record(1264, 0xEE);
    std::int16_t n = 0x5A5A;
    const Long none{0};
    // The lambdas share the same variables by reference and nothing resets them between calls, so
    // a value overwritten by one call also fails the checks of those after it. The trace name of
    // the first failure is the one to look at.
    const std::vector<std::pair<const char*, std::function<std::int32_t()>>> kCalls = {
        {"ListApplications", [&] { return a.w.basic.call(CvbListApplications, none, &n); }},
        {"ListDatabases", [&] { return a.w.basic.call(CvbListDatabases, none, app, &n); }},
        {"LoadApplication", [&] { return a.w.basic.call(CvbLoadApplication, none, app); }},
        {"LoadDatabase", [&] { return a.w.basic.call(CvbLoadDatabase, none, app, db); }},
        {"CreateDatabase", [&] { return a.w.basic.call(CvbCreateDatabase, none, app, db, Integer{0}); }},
        {"GetApplicationState", [&] { return a.w.basic.call(CvbGetApplicationState, none, app, record); }},
        {"SetApplicationState", [&] { return a.w.basic.call(CvbSetApplicationState, none, app, record); }},
        {"GetApplicationInfo", [&] { return a.w.basic.call(CvbGetApplicationInfo, none, app, record, &n); }},
        {"GetDatabaseState", [&] { return a.w.basic.call(CvbGetDatabaseState, none, app, db, record); }},
        {"SetDatabaseState", [&] { return a.w.basic.call(CvbSetDatabaseState, none, app, db, record); }},
        {"GetDatabaseInfo", [&] { return a.w.basic.call(CvbGetDatabaseInfo, none, app, db, record, &n); }},
        {"GetDatabaseStats", [&] { return a.w.basic.call(CvbGetDatabaseStats, none, app, db, record, &n); }},
        {"GetDimensionInfo", [&] { return a.w.basic.call(CvbGetDimensionInfo, none, app, &n); }},
        {"GetDatabaseNote",
         [&] { return a.w.basic.call(CvbGetDatabaseNote, none, app, db, buf, Integer{4}); }},
        {"ListAliases", [&] { return a.w.basic.call(CvbListAliases, none, &n); }},
        {"GetAlias", [&] { return a.w.basic.call(CvbGetAlias, none, buf, Integer{4}); }},
        {"GetMemberInfo", [&] { return a.w.basic.call(CvbGetMemberInfo, none, app, record); }},
        {"GetCurrencyRateInfo", [&] { return a.w.basic.call(CvbGetCurrencyRateInfo, none, &n); }},
        {"CheckMemberName", [&] { return a.w.basic.call(CvbCheckMemberName, none, app, &n); }},
        {"Report", [&] { return a.w.basic.call(CvbReport, none, Integer{1}, Integer{0}, db); }},
        {"EndCalc", [&] { return a.w.basic.call(CvbEndCalc, none); }},
        {"GetDefaultCalc", [&] { return a.w.basic.call(CvbGetDefaultCalc, none, buf, Integer{4}); }},
        {"GetProcessState", [&] { return a.w.basic.call(CvbGetProcessState, none, record); }},
        {"ReportFile",
         [&] {
             // Only the first of the two handles is NULL. The second is a live context, and the
             // call must still be refused.
             return a.w.basic.call(CvbReportFile, none, Long{a.ctx}, app, db, buf, Integer{1}, Integer{0});
         }},
    };
    for (const auto& [name, call] : kCalls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), CVNAPI_BAD_CONTEXT);
        EXPECT_EQ(n, 0x5A5A);
        EXPECT_EQ(record.bytes, std::vector<std::uint8_t>(1264, 0xEE));
        EXPECT_EQ(buf.whole(), "zzzz");
    }
}

}  // namespace
}  // namespace cvn::basic::test
