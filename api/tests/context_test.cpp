// Contexts: local contexts, the context table, the context check and its
// order, the live-handle registry, and CvnTerm with contexts left open.
#include <gtest/gtest.h>

#include <cstring>

#include "cvn/api/api_fixture.hpp"
#include "call_checks.hpp"

using cvn::test::ApiWorld;
using cvn::test::val;

namespace {

// A failed creation is recorded with EXPECT, since ASSERT cannot be used in a function that
// returns a value. The test then runs on with whatever ctx holds, so a caller that dereferences
// the result checks it for null first.
CVN_HCTX local_context(CVN_HINSTANCE h) {
    CVN_HCTX ctx = nullptr;
    EXPECT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &ctx), 0);
    return ctx;
}

}  // namespace

TEST(LocalContext, CreateFillsTheRecordAndSlot) {
    ApiWorld w;
    CVN_HINSTANCE h = w.start_ok();
    ASSERT_NE(h, nullptr);
    CVN_HCTX a = local_context(h);
    CVN_HCTX b = local_context(h);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    // Packed fields are read by value.
    const CvnContextRec ra = *a;
    // The session is copied as a whole for the same reason as the record: the EXPECT macros bind
    // their operands by reference, which a packed field does not allow.
    const CvnSessionBlock sa = *ra.session;
    EXPECT_EQ(val(ra.instance), h);
    EXPECT_EQ(ra.local, 1);
    // The low byte of context_id is the slot index, 0 for the first context and 1 for the second.
    // The masks 0x00FF, 0x7E00 and 0x8100 together cover all 16 bits, so bits 8 and 15 must be
    // clear here.
    EXPECT_EQ(ra.context_id & 0xFF, 0);
    EXPECT_EQ(b->context_id & 0xFF, 1);
    EXPECT_EQ(ra.context_id & 0x8100, 0) << "random bits only in 0x7E00; not privileged";
    EXPECT_EQ(val(ra.locale_handle), val(h->locale_handle));
    EXPECT_EQ(val(sa.locale_handle), val(h->locale_handle));
    EXPECT_EQ(val(sa.owner), static_cast<void*>(a));
    EXPECT_EQ(val(sa.session_node), nullptr) << "a local context has no transport session";
    EXPECT_EQ(val(sa.transport), val(h->session_template->transport));
    EXPECT_EQ(sa.application[0], '\0');
    CvnContextRec** table = h->contexts;
    EXPECT_EQ(table[0], a);
    EXPECT_EQ(table[1], b);

    EXPECT_EQ(CvnDeleteLocalContext(a), 0);
    // Deletion empties the slot without moving the others. With b still in slot 1, the next
    // creation must therefore get 0 and not 2.
    EXPECT_EQ(table[0], nullptr);
    CVN_HCTX c = local_context(h);
    EXPECT_EQ(c->context_id & 0xFF, 0) << "the first free slot is taken again";
}

TEST(LocalContext, RefusalsOfCreateAndDelete) {
    ApiWorld w;
    // The limit is set before the instance starts, so a single context fills the table and the
    // second creation below is refused.
    w.init.max_contexts = 1;
    CVN_HINSTANCE h = w.start_ok();
    ASSERT_NE(h, nullptr);
    CVN_HCTX ctx = nullptr;
    EXPECT_EQ(CvnCreateLocalContext(nullptr, nullptr, nullptr, &ctx), CVNAPI_BAD_INSTANCE);
    EXPECT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, nullptr), CVNAPI_MISSING_ARG);
    // Two calls were refused but one message was captured: the bad instance is answered by its
    // status alone, the missing argument also by a text.
    ASSERT_EQ(w.capture.size(), 1u);
    EXPECT_EQ(w.capture.messages()[0].text, "Argument 4 of CvnCreateLocalContext is missing");
    w.capture.clear();

    CVN_HCTX only = local_context(h);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &ctx), CVNAPI_NO_FREE_CONTEXT);
    EXPECT_EQ(ctx, nullptr);
    ASSERT_EQ(w.capture.size(), 1u);
    EXPECT_EQ(w.capture.messages()[0].level, CVN_MSG_ERROR);
    EXPECT_EQ(w.capture.messages()[0].text, "No free context: at most 1 contexts");

    EXPECT_EQ(CvnDeleteLocalContext(only), 0);
    // Deleted, NULL and foreign handles are refused without being read.
    EXPECT_EQ(CvnDeleteLocalContext(only), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(CvnDeleteLocalContext(nullptr), CVNAPI_BAD_CONTEXT);
    // This record carries the right instance and the local flag, so its contents give no ground
    // for refusal; what it lacks is an entry among the live handles.
    CvnContextRec foreign{};
    foreign.instance = h;
    foreign.local = 1;
    EXPECT_EQ(CvnDeleteLocalContext(&foreign), CVNAPI_BAD_CONTEXT);
    w.capture.clear();
    // A context of an ended instance is no longer live either.
    CVN_HCTX orphan = local_context(h);
    ASSERT_EQ(w.end(h), 0);
    EXPECT_EQ(CvnDeleteLocalContext(orphan), CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(w.capture.size(), 0u) << "1030001 is returned without a message";
}

// Which refusal wins when several apply: no context, then busy, then local,
// then privilege.
TEST(GetContext, CheckOrder) {
    // One row is one call of get_context: the first three values describe the context, required
    // and rule are what the caller demands, and want is the expected status.
    struct Case {
        const char* name;
        std::uint16_t pending;
        bool local;
        bool privileged;
        std::uint16_t required;
        cvn::api::CallRule rule;
        std::int32_t want;
    };
    // The row "pending 2 passes 98" is local, unprivileged and under the Privileged rule, yet
    // succeeds: once the pending code fits the required one, neither the local nor the privilege
    // check applies. On an idle context both do, with local tested first.
    const Case kCases[] = {
        {"idle, plain call", 0, false, false, 0, cvn::api::CallRule::ServerOnly, 0},
        {"idle passes a check for code 1", 0, false, false, 1, cvn::api::CallRule::ServerOnly, 0},
        {"pending 2 passes 2", 2, false, false, 2, cvn::api::CallRule::ServerOnly, 0},
        {"pending 2 passes 98", 2, true, false, 98, cvn::api::CallRule::Privileged, 0},
        {"pending 2 fails 0", 2, false, false, 0, cvn::api::CallRule::ServerOnly, CVNAPI_CONTEXT_BUSY},
        {"pending 2 fails 4", 2, false, false, 4, cvn::api::CallRule::ServerOnly, CVNAPI_CONTEXT_BUSY},
        {"busy wins over local", 3, true, false, 0, cvn::api::CallRule::Privileged, CVNAPI_CONTEXT_BUSY},
        {"local refused", 0, true, false, 0, cvn::api::CallRule::ServerOnly, CVNAPI_LOCAL_CONTEXT},
        {"local wins over privilege", 0, true, false, 0, cvn::api::CallRule::Privileged,
         CVNAPI_LOCAL_CONTEXT},
        {"local allowed", 0, true, false, 0, cvn::api::CallRule::LocalAllowed, 0},
        {"privilege required", 0, false, false, 0, cvn::api::CallRule::Privileged, CVNAPI_NOT_PRIVILEGED},
        {"privilege present", 0, false, true, 0, cvn::api::CallRule::Privileged, 0},
    };
    ApiWorld w;
    CVN_HINSTANCE h = w.start_ok();
    ASSERT_NE(h, nullptr);
    CVN_HCTX ctx = local_context(h);
    ASSERT_NE(ctx, nullptr);
    // The original id is kept so that each row sets or clears bit 8 from the same start, whatever
    // the row before it left behind.
    const std::uint16_t id = ctx->context_id;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        w.capture.clear();
        ctx->pending = c.pending;
        ctx->local = c.local ? 1 : 0;
        ctx->context_id = static_cast<std::uint16_t>(c.privileged ? (id | 0x100) : (id & ~0x100));
        CvnContextRec* out = nullptr;
        const cvn::Status s = cvn::api::get_context(ctx, &out, c.required, c.rule, "TestCall");
        EXPECT_EQ(s.code(), c.want);
        // The record is handed out even when the check refuses the call, so a caller has to go by
        // the status and not by a non-null pointer.
        EXPECT_EQ(out, ctx);
        if (c.want == 0) {
            EXPECT_EQ(w.capture.size(), 0u);
        } else {
            // Level 6 is reported (the transport drops it unless debug reports are on).
            EXPECT_LE(w.capture.size(), 1u);
        }
    }
    // The last row leaves the context marked as a server context; pending and local go back to the
    // state of an idle local one.
    ctx->pending = 0;
    ctx->local = 1;
    // The output starts non-null, so the null found afterwards must have been written by
    // get_context.
    CvnContextRec* out = ctx;
    EXPECT_EQ(cvn::api::get_context(nullptr, &out, 0, cvn::api::CallRule::LocalAllowed, "TestCall").code(),
              CVNAPI_BAD_CONTEXT);
    EXPECT_EQ(out, nullptr);
}

TEST(CvnTerm, EndsBusyAndLocalContextsWithoutLeaks) {
    ApiWorld w;
    CVN_HINSTANCE h = w.start_ok();
    ASSERT_NE(h, nullptr);
    CVN_HCTX idle = local_context(h);
    CVN_HCTX busy = local_context(h);
    // The pending code is set by hand, with no request sent; it alone makes the deletion below
    // fail as busy.
    busy->pending = CVN_PENDING_TABLE;
    // A busy context cannot be deleted on its own...
    EXPECT_EQ(CvnDeleteLocalContext(busy), CVNAPI_CONTEXT_BUSY);
    // ...but CvnTerm aborts its exchange and frees it (ASan checks the leak).
    ASSERT_EQ(w.end(h), 0);
    EXPECT_FALSE(cvn::api::context_live(idle));
    EXPECT_FALSE(cvn::api::context_live(busy));
    // The second argument is missing too, but the dead context is what gets reported: the context
    // check precedes the argument check.
    EXPECT_EQ(CvnGetActiveEx(busy, nullptr), CVNAPI_BAD_CONTEXT);
}

TEST(CvnGetActiveEx, RefusesLocalContextsAndMissingRecord) {
    ApiWorld w;
    CVN_HINSTANCE h = w.start_ok();
    ASSERT_NE(h, nullptr);
    CVN_HCTX ctx = local_context(h);
    CvnActiveLogin login{};
    EXPECT_EQ(CvnGetActiveEx(ctx, &login), CVNAPI_LOCAL_CONTEXT);
    EXPECT_EQ(CvnGetActiveEx(nullptr, &login), CVNAPI_BAD_CONTEXT);
    // Made a server context by hand: the record comes from the context.
    ctx->local = 0;
    w.capture.clear();
    EXPECT_EQ(CvnGetActiveEx(ctx, nullptr), CVNAPI_MISSING_ARG);
    ASSERT_EQ(w.capture.size(), 1u);
    EXPECT_EQ(w.capture.messages()[0].text, "Argument 2 of CvnGetActiveEx is missing");
    // No login took place, so the session strings are planted directly. The database is left alone
    // and must come back empty.
    std::strcpy(ctx->session->user, "admin");
    std::strcpy(ctx->session->server, "127.0.0.1");
    std::strcpy(ctx->session->application, "Acme");
    ctx->access_level = 3;
    ASSERT_EQ(CvnGetActiveEx(ctx, &login), 0);
    const CvnActiveLogin got = login;
    EXPECT_EQ(val(got.instance), h);
    EXPECT_STREQ(login.user, "admin");
    EXPECT_STREQ(login.server, "127.0.0.1");
    EXPECT_STREQ(login.application, "Acme");
    EXPECT_STREQ(login.database, "");
    EXPECT_EQ(val(got.access_level), 3);
    // The flag is put back to the value CvnCreateLocalContext gave it before the world is torn
    // down.
    ctx->local = 1;
}
