// The security, variable, object and log, annexed object and partition
// exports against the test server: records read, written and read again,
// lists read element by element, and the cases where the binding decides
// itself (text lists that do not match their count, change files announced
// but not given, the annexed get modes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "basic_records.hpp"
#include "basic_world.hpp"
#include "cvnapi_security.h"

namespace cvn::basic::test {
namespace {

namespace ts = cvn::testserver;

using Bytes = std::vector<std::uint8_t>;

// The bytes up to width are copied first and then cut at the first NUL, so a name that fills its
// slot comes back whole: the copy has its own terminator, the field has none. Blanks are kept, so
// comparing with "viewer" also proves that the padding was removed.
std::string field(const Record& r, std::size_t at, std::size_t width) {
    std::string s(reinterpret_cast<const char*>(r.bytes.data() + at), width);
    s.resize(std::strlen(s.c_str()));
    return s;
}

// memcpy is used because offsets in packed records need not be aligned. The value is read in the
// machine's byte order, and the caller has to keep at + 2 within the record.
std::uint16_t u16_at(const Record& r, std::size_t at) {
    std::uint16_t v = 0;
    std::memcpy(&v, r.bytes.data() + at, 2);
    return v;
}
std::uint32_t u32_at(const Record& r, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, r.bytes.data() + at, 4);
    return v;
}

// A server with a request log, an instance with a message stack and an
// admin context with Acme/Plan active.
struct Admin {
    // The request log has to be asked for in the options before the server is created, and the
    // login needs a started instance, so the order of these steps matters.
    Admin() {
        ts::ServerOptions options;
        options.request_log = ts::kTestRequestLog;
        w.server(std::move(options));
        h = w.start();
        ctx = fresh_context(h);
    }
    // The new context is returned, not stored: a test that wants call() and next() to use it has
    // to assign it to ctx.
    std::int32_t fresh_context(std::int32_t instance) { return w.active_login(instance); }
    // The context goes in front of the arguments, so a test writes only what follows it. The
    // parameter types come from fn and the argument types from the call, which lets wrappers such
    // as Integer or NullRef stand for plain parameters.
    template <class... P, class... A>
    std::int32_t call(std::int32_t (*fn)(std::int32_t, P...), A&&... args) {
        return w.basic.call(fn, Long{ctx}, std::forward<A>(args)...);
    }
    // The return code drives the reading loops: 0 means an element was handed out, 1 that the list
    // has ended.
    std::int32_t next(std::int16_t kind, Record& element) {
        return w.basic.call(CvbGetNextItem, Long{ctx}, Integer{kind}, element);
    }
    std::vector<ts::LoggedRequest> log() { return w.server().request_log(); }
    void clear_log() { w.server().clear_request_log(); }
    // The string items of the logged requests with code.
    std::vector<std::string> texts_of(std::uint16_t code) {
        // Texts of several matching requests run together in order. An empty string item counts as
        // an entry too, which is how the missing database of a replication area shows up.
        std::vector<std::string> out;
        for (const ts::LoggedRequest& r : log())
            if (r.code == code)
                for (const ts::Item& i : r.items)
                    if (i.type == ts::kString10) out.push_back(i.str());
        return out;
    }
    // This gives the C record behind the handle, so a test can go round the binding and set or
    // read what a Basic record cannot carry.
    CvnContextRec* c_context() const { return BasicWorld::context(ctx); }

    BasicWorld w;
    std::int32_t h = 0;
    std::int32_t ctx = 0;
};

TEST(BasicSecurity, UserAndGroupRecordsGetSetGetGiveEqualBytes) {
    Admin a;
    for (auto [get, set, name] : {std::tuple{&CvbGetUser, &CvbSetUser, "viewer  "},
                                  std::tuple{&CvbGetGroup, &CvbSetGroup, "planners"}}) {
        SCOPED_TRACE(name);
        BasicString who(name);
        Record first(234, 0xEE);
        ASSERT_EQ(a.call(get, who, first), 0);
        // For "viewer  " the expected text is the part before the first blank, "viewer".
        // "planners" has no blank, so find gives npos and the whole name is kept.
        EXPECT_EQ(field(first, 24, 30), std::string(name).substr(0, std::string(name).find(' ')));
        // The set export trims names in the record it is given, so a copy is sent and first stays
        // as the reference for both comparisons.
        Record sent = first;
        ASSERT_EQ(a.call(set, sent), 0);
        EXPECT_EQ(sent.bytes, first.bytes) << "a record read back has nothing to trim";
        Record again(234, 0xEE);
        ASSERT_EQ(a.call(get, who, again), 0);
        EXPECT_EQ(again.bytes, first.bytes);
    }
}

TEST(BasicSecurity, DeleteGroupSendsWhatDeleteUserSends) {
    Admin a;
    std::vector<std::vector<ts::LoggedRequest>> logs;
    for (auto fn : {&CvbDeleteUser, &CvbDeleteGroup}) {
        // A new string is needed for each call, because the export cuts the blanks out of the
        // caller's text, as the check on name.text() shows. The deletes fail, but their requests
        // are still logged.
        BasicString name("Nobody  ");
        a.clear_log();
        EXPECT_NE(a.call(fn, name), 0);
        EXPECT_EQ(name.text(), "Nobody");
        logs.push_back(a.log());
    }
    // The sizes are asserted before the loop indexes both logs. The log must not be empty either,
    // or two exports that sent nothing would count as equal.
    ASSERT_EQ(logs[0].size(), logs[1].size());
    ASSERT_FALSE(logs[0].empty());
    for (std::size_t i = 0; i < logs[0].size(); ++i) {
        EXPECT_EQ(logs[0][i].code, logs[1][i].code);
        ASSERT_EQ(logs[0][i].items.size(), logs[1][i].items.size());
        for (std::size_t j = 0; j < logs[0][i].items.size(); ++j)
            EXPECT_EQ(logs[0][i].items[j].data, logs[1][i].items[j].data);
    }
}

TEST(BasicSecurity, AccessRecordsSetWithCountOneAndReadBack) {
    Admin a;
    // Application access: access levels, then user and application, as a
    // Basic program fills them (blank-padded).
    Record app(42);
    app.put_u16(0, 2);
    app.put_u16(2, 1);
    app.put_fixed(4, 30, "viewer");
    app.put_fixed(34, 8, "Acme");
    // The 9 does not describe the data: a single 42-byte record follows, and the call must take no
    // more than that one.
    ASSERT_EQ(a.call(CvbSetApplicationAccess, Long{9}, app), 0);
    EXPECT_EQ(field(app, 4, 30), "viewer") << "trimmed in place";
    EXPECT_EQ(app.bytes[10], 0) << "the blanks after the name became NULs";
    BasicString viewer("viewer");
    BasicString acme("Acme");
    std::int16_t n = 0;
    ASSERT_EQ(a.call(CvbGetApplicationAccess, viewer, acme, &n), 0);
    ASSERT_GE(n, 1);
    Record read(42, 0xEE);
    ASSERT_EQ(a.next(3, read), 0);
    // Whole records are compared, padding included. That works only because the set export left
    // NULs in place of the blanks in app, the form in which the list hands the record out.
    EXPECT_EQ(read.bytes, app.bytes);

    Record db(80);
    db.put_u16(0, 1);
    db.put_u16(2, 0);
    db.put_fixed(4, 8, "Acme");
    db.put_fixed(12, 8, "Plan");
    db.put_fixed(20, 30, "viewer");
    db.put_fixed(50, 30, "");
    ASSERT_EQ(a.call(CvbSetDatabaseAccess, Long{9}, db), 0);
    BasicString plan("Plan");
    ASSERT_EQ(a.call(CvbGetDatabaseAccess, viewer, acme, plan, &n), 0);
    ASSERT_GE(n, 1);
    Record read_db(80, 0xEE);
    ASSERT_EQ(a.next(4, read_db), 0);
    EXPECT_EQ(read_db.bytes, db.bytes);
}

TEST(BasicSecurity, GlobalStateSetKeepsTheFieldsTheBasicRecordLacks) {
    Admin a;
    // The server holds values in the fields after the Basic record's.
    CvnGlobalState* state = nullptr;
    // The C call hands back a block that the caller must release with CvnFree. Its contents are
    // copied to full first, because state is not to be used after the release.
    ASSERT_EQ(CvnGetGlobalState(a.c_context(), &state), 0);
    ASSERT_NE(state, nullptr);
    CvnGlobalState full = *state;
    (void)CvnFree(a.c_context()->instance, state);
    full.word17 = 0x1117;
    full.word19 = 0x1119;
    full.word21 = 0x1121;
    full.word23 = 0x1123;
    ASSERT_EQ(CvnSetGlobalState(a.c_context(), &full), 0);

    Record first(20, 0xEE);
    ASSERT_EQ(a.call(CvbGetGlobalState, first), 0);
    // Offset 4 of the Basic record is word2 of the C one, as the check for 77 below proves.
    // Changing fields makes sure that the set really stored something and did not just leave the
    // old state.
    first.put_u16(4, 77);
    first.put_u32(12, 123456);
    ASSERT_EQ(a.call(CvbSetGlobalState, first), 0);
    Record again(20, 0xEE);
    ASSERT_EQ(a.call(CvbGetGlobalState, again), 0);
    EXPECT_EQ(again.bytes, first.bytes);

    // The final read goes round the binding, since the 20-byte Basic record ends before word17 and
    // could not show whether the set kept it.
    ASSERT_EQ(CvnGetGlobalState(a.c_context(), &state), 0);
    EXPECT_EQ(val(state->word2), 77);
    EXPECT_EQ(val(state->word17), 0x1117);
    EXPECT_EQ(val(state->word19), 0x1119);
    EXPECT_EQ(val(state->word21), 0x1121);
    EXPECT_EQ(val(state->word23), 0x1123);
    (void)CvnFree(a.c_context()->instance, state);
}

TEST(BasicSecurity, FilterWrittenAndReadByRows) {
    Admin a;
    BasicString acme("Acme  ");
    BasicString plan("Plan  ");
    BasicString name("Flt  ");
    // SetFilter starts a definition, each SetFilterRow adds one row with its access value, and the
    // call with a null row ends it. The filter is read only after that.
    ASSERT_EQ(a.call(CvbSetFilter, acme, plan, name, Integer{-1}, Integer{2}), 0);
    BasicString row1("East");
    BasicString row2("Qtr1, Revenue");
    ASSERT_EQ(a.call(CvbSetFilterRow, row1, Integer{1}), 0);
    ASSERT_EQ(a.call(CvbSetFilterRow, row2, Integer{2}), 0);
    ASSERT_EQ(a.call(CvbSetFilterRow, NullRef{}, Integer{0}), 0);

    std::int16_t flag = 0x5A5A;
    std::int16_t access = 0x5A5A;
    ASSERT_EQ(a.call(CvbGetFilter, acme, plan, name, &flag, &access), 0);
    EXPECT_EQ(flag, 1) << "the flag byte as 0 or 1";
    EXPECT_EQ(access, 2);
    std::vector<std::pair<std::string, std::int16_t>> rows;
    for (int i = 0; i < 4; ++i) {
        // Buffer and access value are renewed in each turn. Only then do the checks for the no-row
        // case see what the last call wrote and not what an earlier one left.
        BasicString buf(spaces(40));
        std::int16_t row_access = 0x5A5A;
        ASSERT_EQ(a.call(CvbGetFilterRow, buf, Integer{40}, &row_access), 0);
        if (buf.text().empty()) {
            EXPECT_EQ(buf.whole(), std::string(40, '\0')) << "no row: a cleared buffer";
            EXPECT_EQ(row_access, 0x5A5A) << "no row: the access value is not written";
            break;
        }
        rows.emplace_back(buf.text(), row_access);
    }
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::int16_t>>{{"East", 1}, {"Qtr1, Revenue", 2}}));

    std::int16_t n = 0;
    ASSERT_EQ(a.call(CvbListFilters, acme, plan, &n), 0);
    ASSERT_EQ(n, 1);
    Record element(31, 0xEE);
    ASSERT_EQ(a.next(12, element), 0);
    EXPECT_EQ(field(element, 0, 31), "Flt");
    ASSERT_EQ(a.call(CvbDeleteFilter, acme, plan, name), 0);
}

TEST(BasicSecurity, NameListsMustHoldTheirCount) {
    Admin a;
    BasicString viewer("viewer");
    BasicString acme("Acme");
    BasicString plan("Plan");
    // Group and calculation lists with another number of names than the
    // count are refused before anything is sent (the server would empty the
    // list and report success).
    for (std::int16_t count : {3, 1}) {
        // Both texts hold two names, so 3 is one too many and 1 is one too few. calcs has three
        // lines, one of them empty; it would satisfy a count of 3 if empty lines were names.
        SCOPED_TRACE(count);
        BasicString groups("planners\r\nothers");
        BasicString calcs("CalcAll\r\n\r\nCalcTwo");
        a.clear_log();
        // Each refusal leaves its message for the program's error handler.
        EXPECT_EQ(a.call(CvbSetGroupList, viewer, groups, Integer{count}), CVNAPI_MISSING_ARG);
        // The message is taken off the stack before the second call, so each refusal is matched
        // with its own text and not with the one before.
        BasicWorld::Popped m = a.w.pop(a.h);
        EXPECT_EQ(m.number, CVNAPI_MISSING_ARG);
        EXPECT_NE(m.text.find("Argument 4 of CvnSetGroupList is missing"), std::string::npos) << m.text;
        EXPECT_EQ(a.call(CvbSetCalcList, viewer, acme, plan, Integer{1}, calcs, Integer{count}),
                  CVNAPI_MISSING_ARG);
        m = a.w.pop(a.h);
        EXPECT_EQ(m.number, CVNAPI_MISSING_ARG);
        EXPECT_NE(m.text.find("Argument 7 of CvnSetCalcList is missing"), std::string::npos) << m.text;
        EXPECT_TRUE(a.log().empty());
    }
    BasicString groups("planners");
    ASSERT_EQ(a.call(CvbSetGroupList, viewer, groups, Integer{1}), 0);
    std::int16_t n = 0;
    ASSERT_EQ(a.call(CvbGetGroupList, viewer, &n), 0);
    ASSERT_EQ(n, 1);
    Record element(31, 0xEE);
    ASSERT_EQ(a.next(11, element), 0);
    EXPECT_EQ(field(element, 0, 31), "planners");

    BasicString calcs("\r\nCalcAll\r\n");
    ASSERT_EQ(a.call(CvbSetCalcList, viewer, acme, plan, Integer{0}, calcs, Integer{1}), 0);
    std::int16_t flag = 0x5A5A;
    ASSERT_EQ(a.call(CvbGetCalcList, viewer, acme, plan, &flag, &n), 0);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(n, 1);
    Record script(9, 0xEE);
    ASSERT_EQ(a.next(14, script), 0);
    EXPECT_EQ(field(script, 0, 9), "CalcAll");
    // Every script allowed: the flag byte comes back as 1, not -1.
    ASSERT_EQ(a.call(CvbSetCalcList, viewer, acme, plan, Integer{-1}, calcs, Integer{1}), 0);
    ASSERT_EQ(a.call(CvbGetCalcList, viewer, acme, plan, &flag, &n), 0);
    EXPECT_EQ(flag, 1);
}

// A name in a list, or the user of the annex list and purge, that its
// record cannot hold whole (30 bytes for a user or group, 8 for a script)
// is refused whole in the client API's words, and nothing is sent: cut, it
// would put another user in the group, give the filter to another user,
// allow another script or purge another user's objects. The names at
// their limit, Czech ones counted in bytes, go whole.
TEST(BasicSecurity, ANameTooLongForItsSlotIsRefusedWholeNeverCut) {
    Admin a;
    BasicString viewer("viewer");
    BasicString acme("Acme");
    BasicString plan("Plan");
    BasicString filter("Flt");
    const std::string user31 = std::string(30, 'p') + "X";
    // Ú and č take two bytes each in UTF-8, so "Účet" is 6 bytes and the whole 25 + 6 = 31. A
    // check that counted letters would see 29 and let the name pass.
    const std::string czech31 = std::string(25, 'u') + "Účet";  // 29 letters, 31 bytes
    const std::string script9 = "CalcAll1X";
    const std::string czech_script9 = "Účty123";  // 7 letters, 9 bytes
    struct Case {
        const char* what;
        std::string name;
        std::function<std::int32_t(BasicString&)> call;
    };
    const std::vector<Case> kCases = {
        {"group list", user31,
         [&](BasicString& l) { return a.call(CvbSetGroupList, viewer, l, Integer{1}); }},
        {"Czech group list", czech31,
         [&](BasicString& l) { return a.call(CvbSetGroupList, viewer, l, Integer{1}); }},
        {"filter list", user31,
         [&](BasicString& l) { return a.call(CvbSetFilterList, acme, plan, filter, l, Integer{1}); }},
        {"calculation list", script9,
         [&](BasicString& l) {
             return a.call(CvbSetCalcList, viewer, acme, plan, Integer{0}, l, Integer{1});
         }},
        {"Czech calculation list", czech_script9,
         [&](BasicString& l) {
             return a.call(CvbSetCalcList, viewer, acme, plan, Integer{0}, l, Integer{1});
         }},
        {"annex list", user31,
         [&](BasicString& u) {
             std::int32_t count = 0;
             return a.call(CvbANXListObjects, u, Long{0}, &count);
         }},
        {"annex purge", user31,
         [&](BasicString& u) {
             std::int32_t count = 0;
             return a.call(CvbANXPurgeObjects, u, Long{0}, &count);
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        a.clear_log();
        BasicString text(c.name);
        EXPECT_EQ(c.call(text), CVNAPI_NAME_TOO_LONG);
        const BasicWorld::Popped m = a.w.pop(a.h);
        EXPECT_EQ(m.number, CVNAPI_NAME_TOO_LONG);
        EXPECT_NE(m.text.find("[" + c.name + "]"), std::string::npos) << m.text;
        EXPECT_TRUE(a.log().empty()) << "a request was sent";
    }
    // At the limit: sent whole; so is a name a fixed-length string pads
    // with blanks past its slot (its blanks are the server's to judge).
    a.clear_log();
    // The checks ask only that length is not the reason for a refusal, since the server may still
    // turn down thirty letters p as a group it does not know.
    BasicString at_limit(std::string(30, 'p'));
    EXPECT_NE(a.call(CvbSetGroupList, viewer, at_limit, Integer{1}), CVNAPI_NAME_TOO_LONG);
    // This text is 8 + 40 = 48 bytes long, yet it passes: the blanks past the slot do not count as
    // part of the name.
    BasicString padded("planners" + std::string(40, ' '));
    EXPECT_NE(a.call(CvbSetGroupList, viewer, padded, Integer{1}), CVNAPI_NAME_TOO_LONG);
    BasicString czech_at_limit("Účty12");  // 8 bytes
    EXPECT_NE(a.call(CvbSetCalcList, viewer, acme, plan, Integer{0}, czech_at_limit, Integer{1}),
              CVNAPI_NAME_TOO_LONG);
    EXPECT_FALSE(a.log().empty()) << "the lists at their limit are sent";
}

// A Basic variable record of Acme/Plan, filled as a Basic program fills it.
Record variable_record(std::string_view name, std::string_view value) {
    // The name takes 80 bytes from 46 and the value 256 bytes from 126, which ends the record at
    // 382. The first field stays blank, and the application and database are fixed to Acme and
    // Plan.
    Record v(382);
    v.put_fixed(0, 30, "");
    v.put_fixed(30, 8, "Acme");
    v.put_fixed(38, 8, "Plan");
    v.put_fixed(46, 80, name);
    v.put_fixed(126, 256, value);
    return v;
}

TEST(BasicVariables, CreatedReadListedDeleted) {
    Admin a;
    Record v = variable_record("NewVar", "42");
    ASSERT_EQ(a.call(CvbCreateVariable, v), 0);

    // The value "junk" serves as a marker: it must neither appear in a request nor survive in the
    // record once "42" is read.
    Record read = variable_record("NewVar", "junk");
    a.clear_log();
    ASSERT_EQ(a.call(CvbGetVariable, read), 0);
    for (const ts::LoggedRequest& r : a.log())
        for (const ts::Item& i : r.items) EXPECT_NE(i.str(), "junk") << "the value is sent empty";
    EXPECT_EQ(field(read, 126, 256), "42");
    EXPECT_EQ(field(read, 46, 80), "NewVar");
    EXPECT_EQ(field(read, 30, 8), "Acme");

    Record scope = variable_record("Ignored", "Ignored");
    a.clear_log();
    std::int16_t n = 0;
    ASSERT_EQ(a.call(CvbListVariables, scope, &n), 0);
    for (const ts::LoggedRequest& r : a.log())
        for (const ts::Item& i : r.items) EXPECT_NE(i.str(), "Ignored") << "only the scope is sent";
    ASSERT_GE(n, 1);
    std::vector<std::string> names;
    Record element(382, 0xEE);
    while (a.next(29, element) == 0) names.push_back(field(element, 46, 80));
    EXPECT_NE(std::find(names.begin(), names.end(), "NewVar"), names.end());

    ASSERT_EQ(a.call(CvbDeleteVariable, v), 0);
    EXPECT_NE(a.call(CvbGetVariable, read), 0);
}

TEST(BasicObjects, PutLockedListedFetchedRenamedDeleted) {
    Admin a;
    a.w.sandbox.dir().write("up.txt", "PRINT ALL;\n");
    BasicString acme("Acme  ");
    BasicString plan("Plan  ");
    BasicString name("NewRep");
    BasicString up(a.w.sandbox.dir().file("up.txt"));
    ASSERT_EQ(a.call(CvbCreateObject, Long{4}, acme, plan, name), 0);
    ASSERT_EQ(a.call(CvbLockObject, Long{4}, acme, plan, name), 0);
    ASSERT_EQ(a.call(CvbPutObject, Long{4}, acme, plan, name, up, Integer{-1}), 0);

    std::int16_t n = 0;
    ASSERT_EQ(a.call(CvbListObjects, Long{4}, acme, plan, &n), 0);
    std::vector<std::string> names;
    // Object elements share the 88-byte layout of the information record read further down:
    // application at 0, object name at 16.
    Record element(88, 0xEE);
    while (a.next(6, element) == 0) names.push_back(field(element, 16, 8));
    EXPECT_EQ(static_cast<std::size_t>(n), names.size());
    EXPECT_NE(std::find(names.begin(), names.end(), "NewRep"), names.end());

    Record info(88, 0xEE);
    ASSERT_EQ(a.call(CvbGetObjectInfo, Long{4}, acme, plan, name, info), 0);
    EXPECT_EQ(field(info, 16, 8), "NewRep");
    EXPECT_EQ(field(info, 0, 8), "Acme");

    BasicString down(a.w.sandbox.dir().file("down.txt"));
    ASSERT_EQ(a.call(CvbGetObject, Long{4}, acme, plan, name, down, Integer{0}), 0);
    EXPECT_EQ(a.w.sandbox.dir().read("down.txt"), "PRINT ALL;\n");

    BasicString renamed("NewRep2");
    ASSERT_EQ(a.call(CvbRenameObject, Long{4}, acme, plan, name, renamed), 0);
    ASSERT_EQ(a.call(CvbDeleteObject, Long{4}, acme, plan, renamed), 0);
    EXPECT_NE(a.call(CvbGetObjectInfo, Long{4}, acme, plan, renamed, info), 0);
}

TEST(BasicObjects, LogReadAndAnEmptyApplicationIsTheServersLog) {
    Admin a;
    {
        // The block ends the life of m before the first call goes to the server, so the test does
        // not keep hold of the model while the server works on it.
        auto m = a.w.server().model();
        m->logs["Acme"] = "acme log\n";
        m->logs[""] = "server log\n";
    }
    for (auto [app, want] : {std::pair{"Acme  ", "acme log\n"}, std::pair{"   ", "server log\n"}}) {
        SCOPED_TRACE(app);
        BasicString name(app);
        // Both turns use one file, so the second must replace what the first wrote; text added at
        // the end would not equal the expected log.
        BasicString path(a.w.sandbox.dir().file("log.txt"));
        ASSERT_EQ(a.call(CvbGetLogFile, name, Long{0}, path), 0);
        EXPECT_EQ(a.w.sandbox.dir().read("log.txt"), want);
    }
}

// A cell of the sample, one member of each dimension.
constexpr const char* kCell = "Jan\r\nSales\r\nEast\r\nHardware\r\nActual";

Record note_record(std::string_view text) {
    // Kind 0 is a note. The user is at 38 and the text at 72 with 600 bytes, then come 512 and 80
    // bytes that end the record at 1184 + 80 = 1264. Bytes 2 to 37 are not filled here; the add
    // call writes its results there.
    Record r(1264);
    r.put_u16(0, 0);
    r.put_fixed(38, 30, "admin");
    r.put_fixed(72, 600, text);
    r.put_fixed(672, 512, "");
    r.put_fixed(1184, 80, "");
    return r;
}

TEST(BasicAnnex, NoteAddedListedUpdatedAndDeleted) {
    Admin a;
    BasicString members(kCell);
    Record note = note_record("Call me");
    // Five members are passed, one for each dimension of the sample. The record is both input and
    // output: user and text go in, and the member count, cell and time come back in the same
    // bytes.
    ASSERT_EQ(a.call(CvbANXAddObject, Long{5}, members, Long{1}, note), 0);
    EXPECT_NE(u32_at(note, 32), 0u) << "time written back";
    EXPECT_EQ(u32_at(note, 4), 5u) << "the member count the call used";
    EXPECT_EQ(field(note, 38, 30), "admin");
    EXPECT_EQ(field(note, 72, 600), "Call me");

    std::int32_t count = 0;
    ASSERT_EQ(a.call(CvbANXGetCatalog, Long{5}, members, &count), 0);
    ASSERT_EQ(count, 1);
    Record listed(1264, 0xEE);
    ASSERT_EQ(a.next(30, listed), 0);
    EXPECT_EQ(field(listed, 72, 600), "Call me");
    // Bytes 8 to 31 identify the object. If the listing and the write-back disagreed, the address
    // built from note further down would not match the listed object.
    EXPECT_EQ(std::vector<std::uint8_t>(listed.bytes.begin() + 8, listed.bytes.begin() + 32),
              std::vector<std::uint8_t>(note.bytes.begin() + 8, note.bytes.begin() + 32))
        << "the cell block of the write-back is the object's";
    // Members are numbered from 1, so 1 asks for the first dimension's, Jan. The 81 bytes are a
    // name of 80 and its terminator.
    Record member(81, 0xEE);
    ASSERT_EQ(a.w.basic.call(CvbANXGetMemberCombo, Long{a.ctx}, Long{1}, member), 0);
    EXPECT_EQ(field(member, 0, 81), "Jan");

    BasicString user("admin     ");
    ASSERT_EQ(a.call(CvbANXListObjects, user, Long{0}, &count), 0);
    EXPECT_EQ(count, 1);

    // The 24-byte address is the cell block that the add call wrote back into note; update, get
    // and delete all find the note by it.
    Record address(24);
    std::memcpy(address.bytes.data(), note.bytes.data() + 8, 24);
    BasicString path(a.w.sandbox.dir().file("note.txt"));
    // Mode 1 reads the file alone: the record stays as it was.
    Record untouched(1264, 0xEE);
    (void)a.call(CvbANXGetObject, address, path, Integer{1}, untouched);
    EXPECT_EQ(untouched.bytes, std::vector<std::uint8_t>(1264, 0xEE));

    Record changed = note_record("Changed");
    ASSERT_EQ(a.call(CvbANXUpdateObject, address, Long{2}, changed), 0);
    Record read(1264, 0xEE);
    ASSERT_EQ(a.call(CvbANXGetObject, address, path, Integer{2}, read), 0);
    EXPECT_EQ(field(read, 72, 600), "Changed");
    EXPECT_EQ(u16_at(read, 0), 0);

    ASSERT_EQ(a.call(CvbANXDeleteObject, address), 0);
    ASSERT_EQ(a.call(CvbANXGetCatalog, Long{5}, members, &count), 0);
    EXPECT_EQ(count, 0);
}

TEST(BasicPartitions, ListKeptEvenWhenEmpty) {
    Admin a;
    Record query(6);
    query.put_u16(0, 7);
    query.put_u16(2, 3);
    query.put_u16(4, 3);
    // A list of another kind first: the empty answer takes its place.
    std::int16_t n = 0;
    // With connections in the list of this context, an export that kept nothing for an empty
    // answer would leave them there for the next read.
    ASSERT_EQ(a.call(CvbListConnections, &n), 0);
    ASSERT_GT(n, 0);
    n = 0x5A5A;
    ASSERT_EQ(a.call(CvbPartitionGetList, query, &n), 0);
    EXPECT_EQ(n, 0);
    Record element(70, 0xEE);
    EXPECT_EQ(a.next(31, element), 1) << "an empty kind-31 list, not another kind";

    {
        auto m = a.w.server().model();
        m->partitions.push_back(
            ts::Partition{"Acme", "Plan", 1, 1, 1, "far", "FarApp", "FarDb", {{"Jan", 0}}});
    }
    ASSERT_EQ(a.call(CvbPartitionGetList, query, &n), 0);
    ASSERT_EQ(n, 1);
    ASSERT_EQ(a.next(31, element), 0);
    EXPECT_EQ(field(element, 54, 8), "FarApp");
    EXPECT_EQ(field(element, 62, 8), "FarDb");

    // An error writes a count of 0.
    query.put_u16(0, 0);
    // The pattern again tells a written 0 from an untouched count. A null context differs: there
    // the count keeps its pattern, as NullContextsReachTheClientApi checks.
    n = 0x5A5A;
    EXPECT_NE(a.call(CvbPartitionGetList, query, &n), 0);
    EXPECT_EQ(n, 0);
}

TEST(BasicPartitions, ReplicationAreasGoAsThreeTextsEach) {
    Admin a;
    {
        auto m = a.w.server().model();
        m->partitions.push_back(
            ts::Partition{"Acme", "Plan", 1, 1, 1, "far", "FarApp", "FarDb", {{"Jan", 0}}});
    }
    Record area(6);
    // 0x0101 is 257 as a 16-bit number; a single byte with the value 1 must reach the server.
    area.put_u16(4, 0x0101);
    // A name longer than its field is refused whole in the client API's
    // words and nothing is sent: cut, "NearApplication" would name the
    // application NearAppl.
    {
        // The second application has 15 bytes where the slot has 8. The error lies in the second
        // area, so the refusal must come before the valid first area is sent.
        BasicString too_long("far\r\nFarApp\r\nFarDb\r\n\r\nnear\r\nNearApplication");
        area.put_u32(0, 2);
        // Each replication call gets a context of its own, because a context that has started a
        // replication goes on following it.
        a.ctx = a.fresh_context(a.h);
        a.clear_log();
        EXPECT_EQ(a.call(CvbPartitionPutReplCells, area, too_long), CVNAPI_NAME_TOO_LONG);
        EXPECT_TRUE(a.texts_of(15601).empty()) << "nothing was sent";
        const BasicWorld::Popped m = a.w.pop(a.h);
        EXPECT_EQ(m.number, CVNAPI_NAME_TOO_LONG);
        EXPECT_NE(m.text.find("Name [NearApplication] is longer than its limit"), std::string::npos)
            << m.text;
    }
    // The second area lacks its database. Three areas announced, two
    // found: two go; a name of 8 bytes goes whole.
    BasicString list("far\r\nFarApp\r\nFarDb\r\n\r\nnear\r\nNearAppl");
    for (std::uint32_t count : {2u, 3u}) {
        SCOPED_TRACE(count);
        area.put_u32(0, count);
        a.ctx = a.fresh_context(a.h);
        a.clear_log();
        ASSERT_EQ(a.call(CvbPartitionPutReplCells, area, list), 0);
        // Six texts are expected for two areas: the blank line between them is skipped, and the
        // database that the second area lacks is filled with an empty text.
        EXPECT_EQ(a.texts_of(15601),
                  (std::vector<std::string>{"far", "FarApp", "FarDb", "near", "NearAppl", ""}));
        for (const ts::LoggedRequest& r : a.log()) {
            if (r.code != 15601) continue;
            EXPECT_EQ(r.items[0].u8(), 1) << "the low byte of the flag";
            EXPECT_EQ(r.items[1].u32(), 2u);
        }
    }
    // One area announced: the first three texts alone.
    area.put_u32(0, 1);
    a.ctx = a.fresh_context(a.h);
    a.clear_log();
    ASSERT_EQ(a.call(CvbPartitionPutReplCells, area, list), 0);
    EXPECT_EQ(a.texts_of(15601), (std::vector<std::string>{"far", "FarApp", "FarDb"}));
    // No text: the count and the flag alone (on another context: the first
    // follows its replication process).
    area.put_u32(0, 0xFFFFFFFFu);
    a.ctx = a.fresh_context(a.h);
    a.clear_log();
    ASSERT_EQ(a.call(CvbPartitionGetReplCells, area, NullRef{}), 0);
    EXPECT_TRUE(a.texts_of(15602).empty());
}

TEST(BasicPartitions, ChangeFilesAppliedAsFoundAndListedWithEveryTextFreed) {
    Admin a;
    // A count of 0 sends nothing.
    BasicString files("one.chg  \r\ntwo.chg");
    a.clear_log();
    EXPECT_EQ(a.call(CvbPartitionApplyOtlChangeFile, Integer{0}, files), 0);
    EXPECT_TRUE(a.log().empty());
    // Three announced, two given: two go.
    ASSERT_EQ(a.call(CvbPartitionApplyOtlChangeFile, Integer{3}, files), 0);
    // The blanks after one.chg are gone, and the third file, announced but absent, adds no empty
    // entry.
    EXPECT_EQ(a.texts_of(15713), (std::vector<std::string>{"one.chg", "two.chg"}));

    {
        auto m = a.w.server().model();
        for (const char* name : {"c1.chg", "c2.chg", "c3.chg"})
            m->outline_changes.push_back(ts::OutlineChangeFile{name, "127.0.0.1", "Acme", "Plan", {}});
    }
    // On an instance over a counting heap: every name and the array freed.
    cvn::test::TestHeap heap;
    CVN_HINSTANCE inst = nullptr;
    const std::int32_t hh = heap_instance(inst);
    // The world no longer ends this instance, so the test does it with CvbTerm below. That must
    // happen while heap exists, and heap, declared after a, is destroyed before it.
    a.w.forget(hh);
    const std::int32_t ctx = a.fresh_context(hh);
    Record query(64);
    query.put_u16(0, 7);
    query.put_fixed(2, 30, "127.0.0.1");
    query.put_fixed(32, 8, "Acme");
    query.put_fixed(40, 8, "Plan");
    // The baseline is taken after the login, so what the context itself holds is not mistaken for
    // a leak.
    const std::size_t before = heap.live_blocks();
    BasicString buf(spaces(20));
    ASSERT_EQ(a.w.basic.call(CvbPartitionGetOtlChanges, Long{ctx}, query, buf, Integer{20}), 0);
    // Three changes were added, but the buffer gets the first name only. The other two names are
    // not shown to the caller and must still be freed, which the next check covers.
    EXPECT_EQ(buf.text(), "c1.chg");
    EXPECT_EQ(heap.live_blocks(), before);
    EXPECT_EQ(a.w.basic.call(CvbTerm, Long{hh}), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// The admin world with a second instance over a counting heap and an
// active context of it.
struct HeapAdmin {
    // hh is taken out of the world's care, so a test using this type has to call CvbTerm on it
    // before it ends; heap is destroyed before a.
    HeapAdmin() {
        hh = heap_instance(inst);
        a.w.forget(hh);
        ctx = a.fresh_context(hh);
    }
    Admin a;
    cvn::test::TestHeap heap;
    CVN_HINSTANCE inst = nullptr;
    std::int32_t hh = 0;
    // This context belongs to the counted instance, a.ctx to the other one. a.call() and a.next()
    // use a.ctx and so would miss the counting heap.
    std::int32_t ctx = 0;
};

TEST(BasicMends, TheBindingsOwnAllocationFailingSendsNothing) {
    HeapAdmin ha;
    Admin& a = ha.a;
    cvn::test::TestHeap& heap = ha.heap;
    const std::int32_t hh = ha.hh;
    const std::int32_t ctx = ha.ctx;
    // The failing heap gives back this code, and the exports must return it unchanged.
    constexpr std::int32_t kFailed = 1130203;
    BasicString name("viewer  ");
    BasicString acme("Acme");
    BasicString plan("Plan");
    BasicString names("planners");
    BasicString members(kCell);
    BasicString areas("far\r\nFarApp\r\nFarDb");
    BasicString files("a.chg");
    Record note = note_record("Call me");
    Record area(6);
    area.put_u32(0, 1);
    std::int32_t count = 0;
    struct Case {
        const char* name;
        std::function<std::int32_t()> call;
    };
    BasicCaller& b = a.w.basic;
    const Long c{ctx};
    const Case cases[] = {
        {"SetGroupList", [&] { return b.call(CvbSetGroupList, c, name, names, Integer{1}); }},
        {"SetFilterList", [&] { return b.call(CvbSetFilterList, c, acme, plan, name, names, Integer{1}); }},
        {"SetCalcList",
         [&] { return b.call(CvbSetCalcList, c, name, acme, plan, Integer{0}, names, Integer{1}); }},
        {"ANXAddObject", [&] { return b.call(CvbANXAddObject, c, Long{5}, members, Long{1}, note); }},
        {"ANXGetCatalog", [&] { return b.call(CvbANXGetCatalog, c, Long{5}, members, &count); }},
        {"ANXDeleteCellObjects",
         [&] { return b.call(CvbANXDeleteCellObjects, c, Long{5}, members, &count); }},
        {"PartitionPutReplCells", [&] { return b.call(CvbPartitionPutReplCells, c, area, areas); }},
        {"PartitionApplyOtlChangeFile",
         [&] { return b.call(CvbPartitionApplyOtlChangeFile, c, Integer{1}, files); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::size_t before = heap.live_blocks();
        a.clear_log();
        // The next allocation is made to fail, the one the binding needs for the names it takes
        // from the text. fail_at(0) lifts that again, so that later cases start with a working
        // heap.
        heap.fail_at(1, kFailed);
        EXPECT_EQ(k.call(), kFailed);
        heap.fail_at(0);
        EXPECT_TRUE(a.log().empty());
        EXPECT_EQ(heap.live_blocks(), before);
    }
    EXPECT_EQ(b.call(CvbTerm, Long{hh}), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// A negative member count passes no names, and the client API refuses
// the call: nothing is allocated, sent or written back.
TEST(BasicMends, NegativeMemberCountsPassNoNames) {
    HeapAdmin ha;
    Admin& a = ha.a;
    cvn::test::TestHeap& heap = ha.heap;
    const std::int32_t hh = ha.hh;
    const std::int32_t ctx = ha.ctx;
    BasicCaller& b = a.w.basic;
    const Long c{ctx};
    // The three values cover the smallest step below zero, a large one and the lowest int32, which
    // has no positive counterpart, so negating the count would overflow.
    for (const std::int32_t count : {-1, -53'024'617, std::numeric_limits<std::int32_t>::min()}) {
        BasicString members("Jan\r\nSales");
        Record note = note_record("Call me");
        std::int32_t n = 0x5A5A;
        const std::pair<const char*, std::function<std::int32_t()>> calls[] = {
            {"ANXAddObject", [&] { return b.call(CvbANXAddObject, c, Long{count}, members, Long{1}, note); }},
            {"ANXGetCatalog", [&] { return b.call(CvbANXGetCatalog, c, Long{count}, members, &n); }},
            {"ANXDeleteCellObjects",
             [&] { return b.call(CvbANXDeleteCellObjects, c, Long{count}, members, &n); }},
        };
        for (const auto& [name, call] : calls) {
            SCOPED_TRACE(std::string(name) + " count " + std::to_string(count));
            const std::size_t live = heap.live_blocks();
            a.clear_log();
            EXPECT_EQ(call(), CVNAPI_MISSING_ARG);
            EXPECT_TRUE(a.log().empty());
            EXPECT_EQ(heap.live_blocks(), live);
            EXPECT_EQ(n, 0x5A5A);
            // The time at 32 is nonzero after a successful add, so 0 here shows that the
            // write-back did not happen.
            EXPECT_EQ(u32_at(note, 32), 0u) << "nothing written back";
        }
    }
    EXPECT_EQ(b.call(CvbTerm, Long{hh}), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// A filter list and a member combination take at most count names and stop
// at the text's end: a count beyond the names (up to counts whose array
// would not fit in one allocation: 81 bytes a name, 53,024,617 is the first
// count whose size wraps at 32 bits) sends the names the text holds, with
// their number as the count, and no blank name. More names than the count
// still send the first count.
TEST(BasicMends, ListsShortOfTheirCountSendTheNamesTheyHold) {
    HeapAdmin ha;
    Admin& a = ha.a;
    cvn::test::TestHeap& heap = ha.heap;
    const std::int32_t hh = ha.hh;
    BasicCaller& b = a.w.basic;
    const Long c{ha.ctx};
    BasicString acme("Acme");
    BasicString plan("Plan");
    BasicString name("Flt");
    ASSERT_EQ(b.call(CvbSetFilter, c, acme, plan, name, Integer{0}, Integer{2}), 0);
    // The filter must exist before it can be given users, so a definition is opened and closed
    // without any row.
    ASSERT_EQ(b.call(CvbSetFilterRow, c, NullRef{}, Integer{0}), 0);
    // The filter list's users, as the server keeps them.
    auto users = [&] {
        std::int16_t n = 0;
        EXPECT_EQ(b.call(CvbGetFilterList, c, acme, plan, name, &n), 0);
        std::vector<std::string> out;
        Record element(30, 0);
        while (b.call(CvbGetNextItem, c, Integer{13}, element) == 0) {
            const std::string s(reinterpret_cast<const char*>(element.bytes.data()), 30);
            // If the text is all blanks, find_last_not_of returns npos, and npos + 1 is 0, which
            // gives an empty name. Only blanks are cut; a NUL in the element would stay and fail
            // the comparison.
            out.push_back(s.substr(0, s.find_last_not_of(' ') + 1));
        }
        EXPECT_EQ(out.size(), static_cast<std::size_t>(n));
        return out;
    };
    // 3 is one more than the text holds, and 0x7FFF is the largest count a 16-bit Integer can
    // carry. Each must give the same two users.
    for (const std::int16_t count : {3, 5, 0x7FFF}) {
        SCOPED_TRACE(count);
        BasicString two("admin\r\nviewer\r\n\r\n");
        ASSERT_EQ(b.call(CvbSetFilterList, c, acme, plan, name, two, Integer{count}), 0);
        EXPECT_EQ(users(), (std::vector<std::string>{"admin", "viewer"}));
    }
    BasicString three("admin\r\nviewer\r\nextra");
    // Here the text is the longer one: extra is dropped and the call still succeeds, unlike
    // SetGroupList, which refuses a text that does not match its count.
    ASSERT_EQ(b.call(CvbSetFilterList, c, acme, plan, name, three, Integer{2}), 0);
    EXPECT_EQ(users(), (std::vector<std::string>{"admin", "viewer"}));

    // At 81 bytes a name, 53,024,617 names need 4,294,993,977 bytes, which wraps to 26,681 in 32
    // bits: an array sized that way would be far too small for its count.
    for (const std::int32_t count : {6, 1000, 53'024'617, 0x7FFFFFFF}) {
        SCOPED_TRACE(count);
        BasicString cell(kCell);
        Record note = note_record("Call me");
        ASSERT_EQ(b.call(CvbANXAddObject, c, Long{count}, cell, Long{1}, note), 0);
        EXPECT_EQ(u32_at(note, 4), 5u) << "the member count the call used";
        std::int32_t n = 0;
        ASSERT_EQ(b.call(CvbANXGetCatalog, c, Long{count}, cell, &n), 0);
        EXPECT_EQ(n, 1);
        // The delete leaves the cell empty again, so the next count starts from the same state and
        // its catalogue must again hold one object.
        ASSERT_EQ(b.call(CvbANXDeleteCellObjects, c, Long{count}, cell, &n), 0);
        EXPECT_EQ(n, 1);
        ASSERT_EQ(b.call(CvbANXGetCatalog, c, Long{count}, cell, &n), 0);
        EXPECT_EQ(n, 0);
    }
    EXPECT_EQ(b.call(CvbTerm, Long{hh}), 0);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// A change-file list of separators alone names no file: refused as an
// empty list, nothing sent.
TEST(BasicMends, ChangeFileListOfSeparatorsAloneIsRefused) {
    Admin a;
    BasicString files("\r\n\n\r\n");
    a.clear_log();
    // The count is 2, so this is not the case of 0 files, which returns 0 without a call. The text
    // also has a bare LF, which parts names just as CR LF does.
    EXPECT_EQ(a.call(CvbPartitionApplyOtlChangeFile, Integer{2}, files), CVNAPI_MISSING_ARG);
    EXPECT_TRUE(a.log().empty());
    const BasicWorld::Popped m = a.w.pop(a.h);
    EXPECT_EQ(m.number, CVNAPI_MISSING_ARG);
    EXPECT_NE(m.text.find("Argument 3 of CvnPartitionApplyOtlChangeFile is missing"), std::string::npos)
        << m.text;
}

// A filter list text that names nobody, with a count that asks for names, is
// refused as a missing list: nothing is sent, and the filter keeps the users
// it listed.
TEST(BasicMends, FilterListTextWithoutNamesIsRefused) {
    Admin a;
    BasicString acme("Acme");
    BasicString plan("Plan");
    BasicString name("Flt");
    ASSERT_EQ(a.call(CvbSetFilter, acme, plan, name, Integer{0}, Integer{2}), 0);
    ASSERT_EQ(a.call(CvbSetFilterRow, NullRef{}, Integer{0}), 0);
    BasicString two("admin\r\nviewer");
    ASSERT_EQ(a.call(CvbSetFilterList, acme, plan, name, two, Integer{2}), 0);
    auto users = [&] {
        std::int16_t n = 0;
        EXPECT_EQ(a.call(CvbGetFilterList, acme, plan, name, &n), 0);
        std::vector<std::string> out;
        Record element(30, 0);
        while (a.next(13, element) == 0) {
            const std::string s(reinterpret_cast<const char*>(element.bytes.data()), 30);
            out.push_back(s.substr(0, s.find_last_not_of(' ') + 1));
        }
        return out;
    };
    ASSERT_EQ(users(), (std::vector<std::string>{"admin", "viewer"}));
    struct Case {
        const char* text;
        std::int16_t count;
    };
    // The cases are an empty text, separators of mixed kinds, and a single LF with the largest
    // count; none holds a name, whatever the number asked for.
    for (const Case& c : {Case{"", 3}, Case{"\r\n\n\r", 1}, Case{"\n", 0x7FFF}}) {
        SCOPED_TRACE(std::to_string(c.count) + " names asked");
        BasicString none(c.text);
        a.clear_log();
        EXPECT_EQ(a.call(CvbSetFilterList, acme, plan, name, none, Integer{c.count}), CVNAPI_MISSING_ARG);
        EXPECT_TRUE(a.log().empty());
        const BasicWorld::Popped m = a.w.pop(a.h);
        EXPECT_EQ(m.number, CVNAPI_MISSING_ARG);
        EXPECT_NE(m.text.find("Argument 6 of CvnSetFilterList is missing"), std::string::npos) << m.text;
        EXPECT_EQ(users(), (std::vector<std::string>{"admin", "viewer"}));
    }
    // Asking for no names still sends the empty list the program asked for.
    BasicString empty("");
    // Count and text agree here, none and none, so the call is a valid request to remove all users
    // and not a missing argument.
    EXPECT_EQ(a.call(CvbSetFilterList, acme, plan, name, empty, Integer{0}), 0);
    EXPECT_TRUE(users().empty());
}

TEST(BasicMends, NullContextsReachTheClientApi) {
    Admin a;
    // The record is all blanks, which trimming would change. The comparison below thus shows that
    // the three variable calls left it as it was when the context was refused.
    Record v(382, ' ');
    Record query(6);
    Record site(50, ' ');
    BasicString files("a.chg");
    BasicString buf("zzzz");
    std::int16_t n = 0x5A5A;
    EXPECT_EQ(a.w.basic.call(CvbCreateVariable, Long{0}, v), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(a.w.basic.call(CvbDeleteVariable, Long{0}, v), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(a.w.basic.call(CvbGetVariable, Long{0}, v), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(v.bytes, std::vector<std::uint8_t>(382, ' '));
    EXPECT_EQ(a.w.basic.call(CvbPartitionGetList, Long{0}, query, &n), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(n, 0x5A5A);
    EXPECT_EQ(a.w.basic.call(CvbPartitionApplyOtlChangeFile, Long{0}, Integer{1}, files), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(a.w.basic.call(CvbPartitionPurgeOtlChangeFile, Long{0}, site, Long{0}), CVNAPI_BAD_CONTEXT);
    // Nothing to apply is still no call at all.
    EXPECT_EQ(a.w.basic.call(CvbPartitionApplyOtlChangeFile, Long{0}, Integer{0}, files), 0);
}

}  // namespace
}  // namespace cvn::basic::test
