// Substitution variables against the test server on loopback: the items
// each call sends (texts read within their fields), create, read, list and
// delete end to end, the name rules refused before any connection, the
// server's refusals, and replies that do not fit the record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cvnapi.h"
#include "cvn/api/security_fixture.hpp"

using cvn::test::SecurityWorld;
using cvn::test::val;
using cvn::test::WantItem;
using namespace cvn::testserver;

namespace {

// Kept unsigned like message numbers; the tests cast them to the signed status type before
// comparing.
constexpr std::uint32_t kUnknownVariable = 1051053;  // the test server's refusals
constexpr std::uint32_t kNotPermitted = 1051040;
constexpr std::uint32_t kNameExists = 1051041;
constexpr std::uint32_t kUnknownApplication = 1051030;

// Copies text into a field; a text as wide as the field fills it without
// a NUL.
template <std::size_t N>
void put(char (&field)[N], std::string_view text) {
    // A failed ASSERT leaves put and not its caller: the test is marked as failed and goes on with
    // the field as it was, but the copy below never runs past the field.
    ASSERT_LE(text.size(), N);
    // An empty view, such as the default value of variable(), may hold a null pointer, which
    // memcpy must not be given even for zero bytes.
    if (!text.empty()) std::memcpy(field, text.data(), text.size());
}

CvnVariableRec variable(std::string_view app, std::string_view db, std::string_view name,
                        std::string_view value = {}) {
    CvnVariableRec v;
    // put writes no NUL and does not clear the rest of a field, so the terminators of shorter
    // texts come from this zeroing. It has to run before the first put.
    std::memset(&v, 0, sizeof v);
    put(v.server, "127.0.0.1");
    put(v.application, app);
    put(v.database, db);
    put(v.name, name);
    put(v.value, value);
    return v;
}

std::string value_of(const CvnVariableRec& v) {
    // A value may fill all 256 bytes without a NUL, so the search for its end is bounded by the
    // field.
    return std::string(v.value, strnlen(v.value, sizeof v.value));
}

struct Listed {
    std::string server, app, db, name, value;
    // Lets two vectors of entries be compared as a whole, order included; the stream operator
    // below makes a mismatch readable.
    bool operator==(const Listed&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Listed& l) {
    return os << l.server << "/" << l.app << "/" << l.db << "/" << l.name << "=" << l.value;
}

std::int32_t list(CVN_HCTX ctx, std::string_view app, std::string_view db, std::vector<Listed>& out,
                  CVN_HINSTANCE h) {
    out.clear();
    const CvnVariableRec scope = variable(app, db, "");
    // The count and the array pointer start with values no result could have, so the checks after
    // a failure prove that the call itself set them to 0 and null. The pointer is not followed
    // before the call has replaced it.
    std::uint32_t count = 77;
    CvnVariableRec* array = reinterpret_cast<CvnVariableRec*>(&count);
    const std::int32_t rc = CvnListVariables(ctx, &scope, &count, &array);
    if (rc != 0) {
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(array, nullptr);
        return rc;
    }
    // An empty list has no array at all, so a caller has a block to free exactly when the count is
    // above 0.
    EXPECT_EQ(array == nullptr, count == 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        const CvnVariableRec& v = array[i];
        // The first four fields are read up to their NUL, while the value goes through value_of
        // because it may have none.
        out.push_back({v.server, v.application, v.database, v.name, value_of(v)});
    }
    if (array != nullptr) {
        // All entries lie in one block, so a single free releases the list.
        EXPECT_EQ(CvnFree(h, array), 0);
    }
    return rc;
}

}  // namespace

TEST(SubVars, CreateGetListDeleteEndToEnd) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);

    // The steps build on each other: the variables created here are read, listed and then deleted
    // on the same server, so moving one changes what the later ones find.
    const CvnVariableRec qtr = variable("Acme", "Plan", "Cur_Qtr2", "Qtr2");
    ASSERT_EQ(CvnCreateVariable(ctx, &qtr), 0);
    cvn::test::expect_request_items(
        w.only(10070), {{10, "127.0.0.1"}, {10, "Acme"}, {10, "Plan"}, {10, "Cur_Qtr2"}, {10, "Qtr2"}});
    // An empty database puts the variable at the application's scope, which the listings below
    // tell apart from the database's.
    const CvnVariableRec lead = variable("Acme", "", "Lead", "North");
    ASSERT_EQ(CvnCreateVariable(ctx, &lead), 0);

    // The value replaces the field's old bytes, NUL-filled behind it.
    CvnVariableRec got = variable("acme", "plan", "cur_qtr2");
    // Fills the field without any NUL, so that bytes left over from the old value would be seen
    // behind the four of "Qtr2".
    std::memset(got.value, 'x', sizeof got.value);
    w.server().clear_request_log();
    ASSERT_EQ(CvnGetVariable(ctx, &got), 0);
    // The names travel in the caller's lower case, and the server still finds Acme, Plan and
    // Cur_Qtr2: the call sends the text as it is and leaves the matching of case to the server.
    cvn::test::expect_request_items(w.only(10072),
                                    {{10, "127.0.0.1"}, {10, "acme"}, {10, "plan"}, {10, "cur_qtr2"}});
    EXPECT_EQ(value_of(got), "Qtr2");
    // The length is given because a string built from the pointer alone would end at the first NUL
    // and miss anything behind it. Here 252 bytes must be NUL.
    EXPECT_EQ(std::string(got.value + 4, sizeof got.value - 4), std::string(sizeof got.value - 4, '\0'));
    EXPECT_EQ(std::string(got.name), "cur_qtr2");  // the rest of the record stays

    // What applies at each scope: the server's own, the application's, the
    // database's; the server field is the context's server name.
    struct Scope {
        const char* app;
        const char* db;
        std::vector<Listed> want;
    };
    // A scope takes in those above it but not those below: Acme alone lists Lead but no variable
    // of Plan. The order counts in the comparison; the two variables created above come last, in
    // the order they were created.
    const Scope scopes[] = {
        {"", "", {{"127.0.0.1", "", "", "CurYear", "2000"}}},
        {"Acme", "", {{"127.0.0.1", "", "", "CurYear", "2000"}, {"127.0.0.1", "Acme", "", "Lead", "North"}}},
        {"Acme",
         "Plan",
         {{"127.0.0.1", "", "", "CurYear", "2000"},
          {"127.0.0.1", "Acme", "Plan", "CurQtr", "Qtr1"},
          {"127.0.0.1", "Acme", "Plan", "CurMonth", "Jan"},
          {"127.0.0.1", "Acme", "Plan", "Cur_Qtr2", "Qtr2"},
          {"127.0.0.1", "Acme", "", "Lead", "North"}}},
    };
    for (const Scope& s : scopes) {
        SCOPED_TRACE(std::string(s.app) + "/" + s.db);
        w.server().clear_request_log();
        std::vector<Listed> got_list;
        ASSERT_EQ(list(ctx, s.app, s.db, got_list, w.h), 0);
        cvn::test::expect_request_items(w.only(10073), {{10, "127.0.0.1"}, {10, s.app}, {10, s.db}});
        EXPECT_EQ(got_list, s.want);
    }

    w.server().clear_request_log();
    // The record still holds its value, but a delete sends just the four items that name the
    // variable.
    ASSERT_EQ(CvnDeleteVariable(ctx, &qtr), 0);
    cvn::test::expect_request_items(w.only(10071),
                                    {{10, "127.0.0.1"}, {10, "Acme"}, {10, "Plan"}, {10, "Cur_Qtr2"}});
    // The copy carries the value "Qtr2" into the failing read, which shows whether a refusal
    // touches the field.
    CvnVariableRec gone = qtr;
    EXPECT_EQ(CvnGetVariable(ctx, &gone), static_cast<std::int32_t>(kUnknownVariable));
    EXPECT_EQ(value_of(gone), "Qtr2");  // untouched by the failure
    std::vector<Listed> after;
    ASSERT_EQ(list(ctx, "Acme", "Plan", after, w.h), 0);
    // The five entries of the Plan scope less the deleted Cur_Qtr2.
    EXPECT_EQ(after.size(), 4u);
    EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
}

// Full fields have no NUL: each text is sent as wide as its field, and no
// byte of the next field goes with it.
TEST(SubVars, FullFieldsAreSentAtTheirWidth) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    // The name stops at 80 although its field has 81 bytes: a longer one would be refused by the
    // name rules, and the create would send no request to examine. The other texts leave no NUL in
    // their fields.
    const std::string server(31, 's'), app(9, 'a'), db(9, 'd'), name(80, 'n'), value(256, 'v');
    CvnVariableRec v = variable("", "", "");
    std::memcpy(v.server, server.data(), 31);
    put(v.application, app);
    put(v.database, db);
    put(v.name, name);
    put(v.value, value);
    using Call = std::function<std::int32_t()>;
    struct Case {
        const char* name;
        std::uint16_t code;
        Call call;
        std::uint32_t want;
        std::vector<WantItem> items;
    };
    // The list call's lambda refers to these two, so they are declared ahead of the table and
    // outlive it.
    std::uint32_t count = 0;
    CvnVariableRec* array = nullptr;
    // The expected statuses are the server's own, so they also show that the request got through.
    // Create and list stop at the unknown application, while delete and get report an unknown
    // variable.
    const Case cases[] = {
        {"create",
         10070,
         [&] { return CvnCreateVariable(ctx, &v); },
         kUnknownApplication,
         {{10, server}, {10, app}, {10, db}, {10, name}, {10, value}}},
        {"delete",
         10071,
         [&] { return CvnDeleteVariable(ctx, &v); },
         kUnknownVariable,
         {{10, server}, {10, app}, {10, db}, {10, name}}},
        {"get",
         10072,
         [&] { return CvnGetVariable(ctx, &v); },
         kUnknownVariable,
         {{10, server}, {10, app}, {10, db}, {10, name}}},
        {"list",
         10073,
         [&] { return CvnListVariables(ctx, &v, &count, &array); },
         kUnknownApplication,
         {{10, server}, {10, app}, {10, db}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.server().clear_request_log();
        // The server knows no application of nine letters.
        EXPECT_EQ(c.call(), static_cast<std::int32_t>(c.want));
        cvn::test::expect_request_items(w.only(c.code), c.items);
    }
}

TEST(SubVars, NameRulesAreCheckedBeforeAnyConnection) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    struct Case {
        const char* label;
        std::string name;
        std::string value;
        std::int32_t want;
        std::string shown;  // the message's argument; empty: none
    };
    // The name field has 81 bytes, so 80 characters leave room for the NUL and 81 do not. The
    // value has no such limit and may use its whole field. The names that pass differ from one
    // another, since all are created in the same scope and a repeated one would be refused as
    // taken.
    const Case cases[] = {
        {"letters, digits and underscores", "Cur_Year_2", "2001", 0, ""},
        {"80 characters pass", std::string(80, 'N'), "x", 0, ""},
        {"a value filling its 256-byte field passes", "Full_Value", std::string(256, 'v'), 0, ""},
        {"empty name", "", "x", CVNAPI_VAR_NAME_EMPTY, ""},
        {"81 characters fill the field", std::string(81, 'L'), "x", CVNAPI_VAR_NAME_TOO_LONG,
         std::string(81, 'L')},
        {"blank", "Cur Year", "x", CVNAPI_VAR_NAME_BAD_CHAR, "Cur Year"},
        {"hyphen", "Cur-Year", "x", CVNAPI_VAR_NAME_BAD_CHAR, "Cur-Year"},
        {"dot after letters", "Year.", "x", CVNAPI_VAR_NAME_BAD_CHAR, "Year."},
        {"byte that starts no character", "Cur\xff", "x", CVNAPI_VAR_NAME_BAD_CHAR, "Cur\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const CvnVariableRec v = variable("Acme", "Plan", c.name, c.value);
        // Kept to compare the whole record byte by byte after the call, whether it was accepted or
        // refused.
        const CvnVariableRec before = v;
        w.server().clear_request_log();
        w.capture.clear();
        ASSERT_EQ(CvnCreateVariable(ctx, &v), c.want);
        EXPECT_EQ(std::memcmp(&v, &before, sizeof v), 0);
        if (c.want == 0) {
            const LoggedRequest r = w.only(10070);
            ASSERT_EQ(r.items.size(), 5u);
            EXPECT_EQ(r.items[3].str(), c.name);
            EXPECT_EQ(r.items[4].str(), c.value);
            // The NUL travels with the text even when the field has none: "2001" is sent as 5
            // bytes and the 256-byte value as 257.
            EXPECT_EQ(r.items[4].data.size(), c.value.size() + 1);
            continue;
        }
        // Accepted names have left the loop body by now; from here on the call must have failed
        // without a request and with exactly one message.
        EXPECT_TRUE(w.server().request_log().empty());
        const auto messages = w.capture.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].number, static_cast<std::uint32_t>(c.want));
        EXPECT_EQ(messages[0].level, CVN_MSG_ERROR);
        // The empty name has no text to show. For the 81 letters the closing bracket proves that
        // the message ends the name at the field's width, although no NUL does.
        if (!c.shown.empty()) {
            EXPECT_NE(messages[0].text.find("[" + c.shown + "]"), std::string::npos) << messages[0].text;
        }
    }
}

TEST(SubVars, MissingArgumentsAreRefusedByPosition) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    const CvnVariableRec scope = variable("Acme", "Plan", "");
    std::uint32_t count = 0;
    CvnVariableRec* array = nullptr;
    struct Case {
        const char* function;
        std::function<std::int32_t()> call;
        const char* position;
    };
    // Positions count from 1 with the context first, so the record is 2, the count 3 and the array
    // 4. Each call leaves out one argument and gives the rest, so the position reported can be no
    // other.
    const Case cases[] = {
        {"CvnCreateVariable", [&] { return CvnCreateVariable(ctx, nullptr); }, "2"},
        {"CvnDeleteVariable", [&] { return CvnDeleteVariable(ctx, nullptr); }, "2"},
        {"CvnGetVariable", [&] { return CvnGetVariable(ctx, nullptr); }, "2"},
        {"CvnListVariables", [&] { return CvnListVariables(ctx, nullptr, &count, &array); }, "2"},
        {"CvnListVariables", [&] { return CvnListVariables(ctx, &scope, nullptr, &array); }, "3"},
        {"CvnListVariables", [&] { return CvnListVariables(ctx, &scope, &count, nullptr); }, "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + c.position);
        w.server().clear_request_log();
        w.capture.clear();
        EXPECT_EQ(c.call(), CVNAPI_MISSING_ARG);
        EXPECT_TRUE(w.server().request_log().empty());
        ASSERT_EQ(w.capture.size(), 1u);
        EXPECT_EQ(w.capture.messages()[0].text,
                  std::string("Argument ") + c.position + " of " + c.function + " is missing");
    }
    // The remaining arguments are present, so the status can come from the context alone.
    EXPECT_EQ(CvnCreateVariable(nullptr, &scope), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(CvnListVariables(nullptr, &scope, &count, &array), CVNAPI_BAD_CONTEXT);
}

TEST(SubVars, ServerRefusalsAreTheStatus) {
    SecurityWorld w;
    CVN_HCTX admin = w.admin();
    CVN_HCTX viewer = w.viewer();
    ASSERT_NE(admin, nullptr);
    ASSERT_NE(viewer, nullptr);
    // CurQtr is already on the server with the value Qtr1. The different value here would show in
    // the final read if a refused create had overwritten it.
    const CvnVariableRec existing = variable("Acme", "Plan", "CurQtr", "Qtr3");
    const CvnVariableRec fresh = variable("Acme", "Plan", "NewOne", "1");
    const CvnVariableRec elsewhere = variable("Nowhere", "", "NewOne", "1");
    struct Case {
        const char* name;
        std::function<std::int32_t()> call;
        std::uint32_t want;
    };
    // The viewer's calls would be valid for an administrator, so the missing privilege is their
    // one reason to fail. The order matters for the last case: NewOne is unknown to the server
    // because the viewer's create was refused.
    const Case cases[] = {
        {"a viewer may not create", [&] { return CvnCreateVariable(viewer, &fresh); }, kNotPermitted},
        {"a viewer may not delete", [&] { return CvnDeleteVariable(viewer, &existing); }, kNotPermitted},
        {"the name is taken in that scope", [&] { return CvnCreateVariable(admin, &existing); }, kNameExists},
        {"no such application", [&] { return CvnCreateVariable(admin, &elsewhere); }, kUnknownApplication},
        {"no such variable to delete", [&] { return CvnDeleteVariable(admin, &fresh); }, kUnknownVariable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), static_cast<std::int32_t>(c.want));
    }
    // Nothing changed on the server, and a viewer may still read.
    CvnVariableRec read = variable("Acme", "Plan", "CurQtr");
    ASSERT_EQ(CvnGetVariable(viewer, &read), 0);
    EXPECT_EQ(value_of(read), "Qtr1");
}

// Replies that do not fit the record are refused; the caller's record and
// out arguments are left as they were or empty, and nothing is leaked.
TEST(SubVars, RepliesThatDoNotFitAreRefused) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);

    struct GetCase {
        const char* name;
        Handler reply;
        std::int32_t want;
        std::string value;
    };
    // The value needs no NUL, so 256 characters are the most that fit. The other replies must
    // leave "old" in place, which means that a reply has to be checked before the field is
    // written.
    const GetCase gets[] = {
        {"256 characters fill the field", [](Exchange& ex) { ex.reply(Reply().str(std::string(256, 'v'))); },
         0, std::string(256, 'v')},
        {"257 characters do not fit", [](Exchange& ex) { ex.reply(Reply().str(std::string(257, 'v'))); },
         1040004, "old"},
        {"no value", [](Exchange& ex) { ex.reply(Reply()); }, 1040004, "old"},
        {"a number instead of the value", [](Exchange& ex) { ex.reply(Reply().u32(kLong6, 1)); }, 1040004,
         "old"},
    };
    for (const GetCase& c : gets) {
        SCOPED_TRACE(c.name);
        w.server().handlers().add(10072, "fixture", Service::Agent, c.reply);
        CvnVariableRec v = variable("Acme", "Plan", "CurQtr", "old");
        EXPECT_EQ(CvnGetVariable(ctx, &v), c.want);
        EXPECT_EQ(value_of(v), c.value);
        EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
    }

    // A group is four texts in this order. It has no server name, yet the array's entries must
    // have one, as the check on array[0] below shows.
    auto group = [](Reply& r, std::string app, std::string db, std::string name, std::string value) {
        r.str(app).str(db).str(name).str(value);
    };
    struct ListCase {
        const char* name;
        std::function<void(Reply&)> build;
        std::int32_t want;
        std::uint32_t count;
    };
    // A reply is a count followed by that many groups, and one bad group refuses the whole list.
    // The count is not to be believed on its own: 0xFFFFFFFF records would need far more than 32
    // bits can measure, and no group follows to back them.
    const ListCase lists[] = {
        {"no variables: count 0 and no array", [](Reply& r) { r.u32(kLong6, 0); }, 0, 0},
        {"fields at their widest",
         [&](Reply& r) {
             r.u32(kLong6, 1);
             // The widest texts differ in kind: application, database and name keep a byte for the
             // NUL, while the value uses all 256.
             group(r, std::string(8, 'a'), std::string(8, 'd'), std::string(80, 'n'), std::string(256, 'v'));
         },
         0, 1},
        {"fewer groups than counted",
         [&](Reply& r) {
             r.u32(kLong6, 3);
             group(r, "Acme", "Plan", "One", "1");
         },
         1040004, 0},
        {"a group cut short",
         [&](Reply& r) {
             r.u32(kLong6, 1);
             // Three of the four texts: the value is missing, so the count is right but the group
             // is not complete.
             r.str("Acme").str("Plan").str("One");
         },
         1040004, 0},
        {"application of 9 characters",
         [&](Reply& r) {
             r.u32(kLong6, 1);
             group(r, std::string(9, 'a'), "", "One", "1");
         },
         1040004, 0},
        {"name of 81 characters",
         [&](Reply& r) {
             r.u32(kLong6, 2);
             // A good group comes first, so the failure is met after one entry has been read, and
             // that entry must not be handed out.
             group(r, "", "", "Fine", "1");
             group(r, "", "", std::string(81, 'n'), "1");
         },
         1040004, 0},
        {"value of 257 characters",
         [&](Reply& r) {
             r.u32(kLong6, 1);
             group(r, "", "", "One", std::string(257, 'v'));
         },
         1040004, 0},
        {"a huge count backed by nothing", [](Reply& r) { r.u32(kLong6, 0xFFFFFFFFu); }, 1040004, 0},
        {"no count", [](Reply&) {}, 1040004, 0},
    };
    const CvnVariableRec scope = variable("Acme", "Plan", "");
    for (const ListCase& c : lists) {
        SCOPED_TRACE(c.name);
        Reply r;
        c.build(r);
        // The handler keeps its own copy of the reply, because r ends with this pass of the loop
        // while the handler stays registered with the server.
        w.server().handlers().add(10073, "fixture", Service::Agent, [r](Exchange& ex) { ex.reply(r); });
        // Neither start value is a valid result, so a refused reply must have reset both to 0 and
        // null.
        std::uint32_t count = 99;
        CvnVariableRec* array = reinterpret_cast<CvnVariableRec*>(&count);
        EXPECT_EQ(CvnListVariables(ctx, &scope, &count, &array), c.want);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(array == nullptr, c.count == 0);
        // One case gets here, the one with the widest fields, so the checks can name its texts
        // directly. The value is read by length because it has no NUL.
        if (array != nullptr) {
            EXPECT_EQ(std::string(array[0].server), "127.0.0.1");
            EXPECT_EQ(std::string(array[0].name), std::string(80, 'n'));
            EXPECT_EQ(std::string(array[0].value, sizeof array[0].value), std::string(256, 'v'));
            EXPECT_EQ(CvnFree(w.h, array), 0);
        }
        EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
    }
}
