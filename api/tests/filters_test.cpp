// Filter administration against the test server on loopback: the items
// each request carries, the name blocks that come back, the server's
// refusals (a viewer changes nothing) and the argument checks that run
// before any connection.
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

namespace {

// Statuses the server answers with, which the calls hand back as their own return value. The
// CVNAPI_ codes used further down come from the client's own checks, before a request is sent.
constexpr std::int32_t kNotPermitted = 1051040;
constexpr std::int32_t kUnknownUser = 1051012;
constexpr std::int32_t kUnknownDatabase = 1051031;
constexpr std::int32_t kObjectMissing = 1053014;
constexpr std::int32_t kFilterExists = 1053030;

// Cuts a block of `count` fixed-width fields into strings. Each field is read from its start up to
// its first NUL, so each one must hold a NUL within its width: with a width of 31 the second name
// starts at byte 31, whatever the length of the first.
std::vector<std::string> names_of(const char* block, std::uint16_t count, std::size_t width) {
    std::vector<std::string> out;
    for (std::uint16_t i = 0; i < count; ++i) out.emplace_back(block + i * width);
    return out;
}

// A name block of 31-byte fields.
std::string block_of(const std::vector<std::string>& names) {
    // Zero-filling the whole block first gives each name its NUL and its padding; two names make
    // 62 bytes.
    std::string block(names.size() * CVN_NAME_BLOCK_ENTRY, '\0');
    // Each replace swaps as many bytes as the name has, so the block keeps its length: "planners"
    // as the second name takes bytes 31 to 38. A name may have at most 30 bytes, or no NUL is left
    // in its field.
    for (std::size_t i = 0; i < names.size(); ++i)
        block.replace(i * CVN_NAME_BLOCK_ENTRY, names[i].size(), names[i]);
    return block;
}

// Puts the filter straight into the server's model, so no request is sent and no user's rights
// matter. The new filter has flag 0, access 1 and an empty list of those it is given to.
void seed_filter(SecurityWorld& w, const std::string& name,
                 std::vector<cvn::testserver::FilterRow> rows = {}) {
    auto m = w.server().model();
    m->filters.push_back(cvn::testserver::Filter{"Acme", "Plan", name, 0, 1, std::move(rows), {}});
}

// The filter names of Acme/Plan through CvnListFilters; count 0 must come
// with NULL.
std::vector<std::string> filter_names(SecurityWorld& w, CVN_HCTX ctx) {
    std::uint16_t count = 99;
    // The count of 99 and a pointer that is neither NULL nor a real block make it visible when a
    // call returns without setting its outputs.
    char* block = reinterpret_cast<char*>(&count);  // must be cleared
    EXPECT_EQ(CvnListFilters(ctx, "Acme", "Plan", &count, &block), 0);
    if (count == 0) {
        EXPECT_EQ(block, nullptr);
        return {};
    }
    // The names are copied into strings before the block is freed; they would dangle if only
    // pointers were kept. The block belongs to the caller and goes back through the instance
    // handle.
    auto out = names_of(block, count, CVN_NAME_BLOCK_ENTRY);
    EXPECT_EQ(CvnFree(w.h, block), 0);
    return out;
}

// The users and groups the filter is given to, in one list and in the order the server returns
// them. Outputs are preset and the block is freed as in filter_names.
std::vector<std::string> given_to(SecurityWorld& w, CVN_HCTX ctx, const char* filter) {
    std::uint16_t count = 99;
    char* block = reinterpret_cast<char*>(&count);
    EXPECT_EQ(CvnGetFilterList(ctx, "Acme", "Plan", filter, &count, &block), 0);
    if (count == 0) {
        EXPECT_EQ(block, nullptr);
        return {};
    }
    auto out = names_of(block, count, CVN_NAME_BLOCK_ENTRY);
    EXPECT_EQ(CvnFree(w.h, block), 0);
    return out;
}

}  // namespace

// One filter goes through its whole life: seeded as "north", given out, renamed to "south", copied
// to "east" and deleted. Each step builds on the state the step before it left, so the steps can't
// be reordered.
TEST(Filters, AdministrationEndToEnd) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    // A database without filters: count 0 and NULL.
    EXPECT_TRUE(filter_names(w, ctx).empty());
    // Only one list request has been sent so far, so the log needs no clearing here. Later steps
    // clear it first, so that the request they look up is their own.
    cvn::test::expect_request_items(w.only(15100), {{10, "Acme"}, {10, "Plan"}});

    // The single row "Jan" is what later shows that the copy took the rows along.
    seed_filter(w, "north", {{"Jan", 2}});
    EXPECT_EQ(filter_names(w, ctx), (std::vector<std::string>{"north"}));
    EXPECT_TRUE(given_to(w, ctx, "north").empty());

    // Given to a user and a group: five items, the block at count x 31.
    const std::string block = block_of({"viewer", "planners"});
    w.server().clear_request_log();
    ASSERT_EQ(CvnSetFilterList(ctx, "Acme", "Plan", "north", 2, block.data()), 0);
    const auto sent = w.only(15104);
    ASSERT_EQ(sent.items.size(), 5u);
    // Items 0 and 1 are the application and the database, so the filter is item 2, the count item
    // 3 and the block item 4.
    EXPECT_EQ(sent.items[2].str(), "north");
    EXPECT_EQ(sent.items[3].type, 4);
    EXPECT_EQ(sent.items[3].u16(), 2);
    EXPECT_EQ(sent.items[4].type, 10);
    // Compared byte by byte over the full 62 bytes, since the block has NULs inside: a comparison
    // as a C string would stop after "viewer" and miss the second name.
    EXPECT_EQ(std::string(sent.items[4].data.begin(), sent.items[4].data.end()), block);
    w.server().clear_request_log();
    EXPECT_EQ(given_to(w, ctx, "north"), (std::vector<std::string>{"viewer", "planners"}));
    cvn::test::expect_request_items(w.only(15103), {{10, "Acme"}, {10, "Plan"}, {10, "north"}});

    // Rename, then copy: the copy keeps the rows and is given to nobody.
    w.server().clear_request_log();
    // The old name travels before the new one.
    ASSERT_EQ(CvnRenameFilter(ctx, "Acme", "Plan", "north", "south"), 0);
    cvn::test::expect_request_items(w.only(15106),
                                    {{10, "Acme"}, {10, "Plan"}, {10, "north"}, {10, "south"}});
    // The second argument has a striking value that must not show up in the request: the six items
    // expected are strings only, the source application and database, the target's, then the
    // source and the target filter.
    ASSERT_EQ(CvnCopyFilter(ctx, 0xDEADBEEF, "Acme", "Plan", "Acme", "Plan", "south", "east"), 0);
    cvn::test::expect_request_items(
        w.only(15107), {{10, "Acme"}, {10, "Plan"}, {10, "Acme"}, {10, "Plan"}, {10, "south"}, {10, "east"}});
    // The renamed filter keeps its place in the list and the copy comes after it.
    EXPECT_EQ(filter_names(w, ctx), (std::vector<std::string>{"south", "east"}));
    EXPECT_TRUE(given_to(w, ctx, "east").empty());
    {
        // The list calls return names only, so the rows of the copy are looked up in the server's
        // model. The inner block ends the life of `m` before the next call goes to the server.
        auto m = w.server().model();
        const auto* east = m->find_filter("Acme", "Plan", "east");
        ASSERT_NE(east, nullptr);
        ASSERT_EQ(east->rows.size(), 1u);
        EXPECT_EQ(east->rows[0].text, "Jan");
    }

    // An empty list: the count 0 and a zero-length block; a NULL filter
    // goes as the empty string, which names no filter.
    w.server().clear_request_log();
    ASSERT_EQ(CvnSetFilterList(ctx, "Acme", "Plan", "south", 0, nullptr), 0);
    // The block item is sent even for a count of 0, so item 4 exists and is merely empty.
    EXPECT_EQ(w.only(15104).items[4].data.size(), 0u);
    EXPECT_TRUE(given_to(w, ctx, "south").empty());
    w.server().clear_request_log();
    // Here a NULL filter passes the client's checks and it is the server that refuses it, unlike
    // CvnGetFilterList, which reports a NULL filter as a missing argument.
    EXPECT_EQ(CvnSetFilterList(ctx, "Acme", "Plan", nullptr, 0, nullptr), kObjectMissing);
    EXPECT_EQ(w.only(15104).items[2].str(), "");

    w.server().clear_request_log();
    ASSERT_EQ(CvnDeleteFilter(ctx, "Acme", "Plan", "south"), 0);
    cvn::test::expect_request_items(w.only(15105), {{10, "Acme"}, {10, "Plan"}, {10, "south"}});
    EXPECT_EQ(filter_names(w, ctx), (std::vector<std::string>{"east"}));
    EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
}

// The server's refusals are the call's status; list results stay count 0
// and NULL and the context is idle.
TEST(Filters, ServerRefusalsAreTheStatus) {
    SecurityWorld w;
    CVN_HCTX admin = w.admin();
    CVN_HCTX viewer = w.viewer();
    ASSERT_NE(admin, nullptr);
    ASSERT_NE(viewer, nullptr);
    // Two filters, so that renaming or copying "north" to "south" meets a name already taken.
    seed_filter(w, "north");
    seed_filter(w, "south");
    const std::string someone = block_of({"nobody"});
    const std::string viewer_block = block_of({"viewer"});
    char user[32] = "viewer";
    // One whole entry, zero-filled after the name, to match the count of 1 passed with it.
    const char scripts[CVN_CALC_LIST_ENTRY] = "CalcAll";
    std::uint16_t count = 7;
    // The address of `count` serves as a marker: a call without a names output leaves it in place,
    // which the loop uses to tell such calls from the list calls.
    char* names = reinterpret_cast<char*>(&count);
    struct Case {
        const char* name;
        std::function<std::int32_t()> call;
        std::int32_t want;
    };
    // count and names are the list calls' results.
    const Case cases[] = {
        {"unknown filter's list",
         [&] { return CvnGetFilterList(admin, "Acme", "Plan", "west", &count, &names); }, kObjectMissing},
        {"filters of an unknown database",
         [&] { return CvnListFilters(admin, "Acme", "Nope", &count, &names); }, kUnknownDatabase},
        {"rename onto another filter",
         [&] { return CvnRenameFilter(admin, "Acme", "Plan", "north", "south"); }, kFilterExists},
        {"copy onto another filter",
         [&] { return CvnCopyFilter(admin, 0, "Acme", "Plan", "Acme", "Plan", "north", "south"); },
         kFilterExists},
        {"copy from an unknown filter",
         [&] { return CvnCopyFilter(admin, 0, "Acme", "Plan", "Acme", "Plan", "west", "east"); },
         kObjectMissing},
        {"delete an unknown filter", [&] { return CvnDeleteFilter(admin, "Acme", "Plan", "west"); },
         kObjectMissing},
        {"give to an unknown user",
         [&] { return CvnSetFilterList(admin, "Acme", "Plan", "north", 1, someone.data()); }, kUnknownUser},
        // A viewer reads but changes nothing.
        {"viewer lists", [&] { return CvnListFilters(viewer, "Acme", "Plan", &count, &names); }, 0},
        {"viewer gives",
         [&] { return CvnSetFilterList(viewer, "Acme", "Plan", "north", 1, viewer_block.data()); },
         kNotPermitted},
        {"viewer renames", [&] { return CvnRenameFilter(viewer, "Acme", "Plan", "north", "mine"); },
         kNotPermitted},
        {"viewer copies",
         [&] { return CvnCopyFilter(viewer, 0, "Acme", "Plan", "Acme", "Plan", "north", "mine"); },
         kNotPermitted},
        {"viewer deletes", [&] { return CvnDeleteFilter(viewer, "Acme", "Plan", "north"); }, kNotPermitted},
        {"viewer sets a calculation list",
         [&] { return CvnSetCalcList(viewer, user, "Acme", "Plan", 0, 1, scripts); }, kNotPermitted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambdas capture both variables by reference, so they are preset again for each case;
        // otherwise one case would see the results of the one before.
        count = 7;
        names = reinterpret_cast<char*>(&count);
        const std::int32_t rc = c.call();
        EXPECT_EQ(rc, c.want);
        const bool listed = names != reinterpret_cast<char*>(&count);
        // A refused list call must have brought the count from 7 down to 0 and the marker to NULL.
        // A list call that succeeds, such as the viewer's, returns a block that has to be freed.
        if (listed && rc != 0) {
            EXPECT_EQ(count, 0);
            EXPECT_EQ(names, nullptr);
        } else if (listed && names != nullptr) {
            EXPECT_EQ(CvnFree(w.h, names), 0);
        }
        // Both contexts are checked after each case, whichever of them made the call.
        EXPECT_EQ(val(admin->pending), CVN_PENDING_IDLE);
        EXPECT_EQ(val(viewer->pending), CVN_PENDING_IDLE);
    }
    // After all the refusals the model is as seeded: two filters under their old names, "north"
    // given to nobody, and no calculation list.
    auto m = w.server().model();
    ASSERT_EQ(m->filters.size(), 2u);
    EXPECT_EQ(m->filters[0].name, "north");
    EXPECT_TRUE(m->filters[0].given_to.empty());
    EXPECT_TRUE(m->calc_lists.empty());
}

// Every argument check runs before any connection and names its position.
TEST(Filters, ArgumentChecksNameTheirPositionBeforeAnyConnection) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    // Valid outputs for the cases to point at, so that each case has just the one bad argument it
    // is named after.
    std::uint16_t count = 0;
    std::uint16_t access = 0;
    std::uint8_t flag = 0;
    char* names = nullptr;
    char user[32] = "viewer";
    struct Case {
        const char* name;
        std::function<std::int32_t()> call;
        std::int32_t want;
        const char* text;  // the reported message's text, when one is checked
    };
    // Positions count the context as argument 1, so a NULL application is argument 2. An empty
    // database name counts as missing, just like NULL. A NULL block is missing only when the count
    // says there are entries: the end-to-end test passes NULL with a count of 0 and succeeds.
    const Case cases[] = {
        {"NULL application", [&] { return CvnListFilters(ctx, nullptr, "Plan", &count, &names); },
         CVNAPI_MISSING_ARG, "Argument 2 of CvnListFilters is missing"},
        {"blank in the database", [&] { return CvnListFilters(ctx, "Acme", "Pl an", &count, &names); },
         CVNAPI_NAME_BLANK, "Name [Pl an] contains a blank character"},
        {"nine-byte application", [&] { return CvnDeleteFilter(ctx, "AcmeAcme1", "Plan", "f"); },
         CVNAPI_NAME_TOO_LONG, nullptr},
        {"forbidden character", [&] { return CvnRenameFilter(ctx, "Acme", "Pl;n", "a", "b"); },
         CVNAPI_NAME_BAD_CHAR, nullptr},
        {"list count", [&] { return CvnListFilters(ctx, "Acme", "Plan", nullptr, &names); },
         CVNAPI_MISSING_ARG, "Argument 4 of CvnListFilters is missing"},
        {"filter of a list", [&] { return CvnGetFilterList(ctx, "Acme", "Plan", nullptr, &count, &names); },
         CVNAPI_MISSING_ARG, "Argument 4 of CvnGetFilterList is missing"},
        {"names of a list", [&] { return CvnGetFilterList(ctx, "Acme", "Plan", "f", &count, nullptr); },
         CVNAPI_MISSING_ARG, "Argument 6 of CvnGetFilterList is missing"},
        {"block of a counted list", [&] { return CvnSetFilterList(ctx, "Acme", "Plan", "f", 2, nullptr); },
         CVNAPI_MISSING_ARG, "Argument 6 of CvnSetFilterList is missing"},
        {"deleted filter", [&] { return CvnDeleteFilter(ctx, "Acme", "Plan", nullptr); }, CVNAPI_MISSING_ARG,
         "Argument 4 of CvnDeleteFilter is missing"},
        {"new name", [&] { return CvnRenameFilter(ctx, "Acme", "Plan", "a", nullptr); }, CVNAPI_MISSING_ARG,
         "Argument 5 of CvnRenameFilter is missing"},
        {"copy: fourth name",
         [&] { return CvnCopyFilter(ctx, 0, "Acme", "Plan", "Acme", nullptr, "a", "b"); }, CVNAPI_MISSING_ARG,
         "Argument 6 of CvnCopyFilter is missing"},
        {"copy: target filter",
         [&] { return CvnCopyFilter(ctx, 0, "Acme", "Plan", "Acme", "Plan", "a", nullptr); },
         CVNAPI_MISSING_ARG, "Argument 8 of CvnCopyFilter is missing"},
        {"get filter: flag", [&] { return CvnGetFilter(ctx, "Acme", "Plan", "f", nullptr, &access); },
         CVNAPI_MISSING_ARG, "Argument 5 of CvnGetFilter is missing"},
        {"get filter: access", [&] { return CvnGetFilter(ctx, "Acme", "Plan", "f", &flag, nullptr); },
         CVNAPI_MISSING_ARG, "Argument 6 of CvnGetFilter is missing"},
        {"set filter: name", [&] { return CvnSetFilter(ctx, "Acme", "Plan", nullptr, 0, 0); },
         CVNAPI_MISSING_ARG, "Argument 4 of CvnSetFilter is missing"},
        {"verify: database", [&] { return CvnVerifyFilter(ctx, "Acme", ""); }, CVNAPI_MISSING_ARG,
         "Argument 3 of CvnVerifyFilter is missing"},
        {"locks list", [&] { return CvnListLocks(ctx, "Acme", "Plan", &count, nullptr); }, CVNAPI_MISSING_ARG,
         "Argument 5 of CvnListLocks is missing"},
        {"locks removal database", [&] { return CvnRemoveLocks(ctx, "Acme", "Plan?", 0); },
         CVNAPI_NAME_BAD_CHAR, nullptr},
        {"calc list user",
         [&] { return CvnGetCalcList(ctx, nullptr, "Acme", "Plan", &flag, &count, &names); },
         CVNAPI_MISSING_ARG, "Argument 2 of CvnGetCalcList is missing"},
        {"calc list out", [&] { return CvnGetCalcList(ctx, user, "Acme", "Plan", &flag, &count, nullptr); },
         CVNAPI_MISSING_ARG, "Argument 7 of CvnGetCalcList is missing"},
        {"counted calc list", [&] { return CvnSetCalcList(ctx, user, "Acme", "Plan", 1, 3, nullptr); },
         CVNAPI_MISSING_ARG, "Argument 7 of CvnSetCalcList is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both logs are emptied per case, so an empty request log speaks for this call alone and
        // the last captured message is the one it reported.
        w.server().clear_request_log();
        w.capture.clear();
        EXPECT_EQ(c.call(), c.want);
        EXPECT_TRUE(w.server().request_log().empty());
        if (c.text != nullptr) {
            // Stops the test here if nothing was reported, because back() on an empty list is
            // undefined.
            ASSERT_FALSE(w.capture.messages().empty());
            EXPECT_EQ(w.capture.messages().back().text, c.text);
            EXPECT_EQ(w.capture.messages().back().level, CVN_MSG_ERROR);
        }
    }
    // A NULL context has a status of its own and isn't reported as a missing argument 1.
    EXPECT_EQ(CvnListFilters(nullptr, "Acme", "Plan", &count, &names), CVNAPI_BAD_CONTEXT);
}

// A local context has no server: every call refuses it before any connection.
TEST(Filters, LocalContextIsRefused) {
    SecurityWorld w;
    CVN_HCTX local = nullptr;
    // Made from the instance handle without a login. The test never asks for an admin or viewer
    // context.
    ASSERT_EQ(CvnCreateLocalContext(w.h, nullptr, nullptr, &local), 0);
    std::uint16_t count = 0;
    char* names = nullptr;
    std::uint8_t flag = 0;
    std::uint16_t access = 0;
    char user[32] = "viewer";
    // The arguments are otherwise valid, including the NULL list with a count of 0, so the local
    // context is the only ground for refusal.
    const std::function<std::int32_t()> calls[] = {
        [&] { return CvnListFilters(local, "Acme", "Plan", &count, &names); },
        [&] { return CvnGetFilter(local, "Acme", "Plan", "f", &flag, &access); },
        [&] { return CvnSetFilter(local, "Acme", "Plan", "f", 0, 0); },
        [&] { return CvnVerifyFilter(local, "Acme", "Plan"); },
        [&] { return CvnRemoveLocks(local, "Acme", "Plan", 0); },
        [&] { return CvnSetCalcList(local, user, "Acme", "Plan", 1, 0, nullptr); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(call(), CVNAPI_LOCAL_CONTEXT);
    }
    // The log isn't cleared anywhere in this test, so this covers creating the local context as
    // well as the calls.
    EXPECT_TRUE(w.server().request_log().empty());
}
