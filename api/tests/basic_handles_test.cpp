// The Basic bindings' handle numbers and context slots: numbers for live
// handles only, never given twice, reserved numbers bound later, and the
// numbers of everything an ended instance or context owned dropped with it.
#include <gtest/gtest.h>

#include "cvn/api/api_fixture.hpp"
#include "cvn/basic_handles.hpp"

namespace {

using cvn::api::HandleKind;
using cvn::test::ApiWorld;

TEST(BasicHandles, NumbersFollowTheLivesOfInstancesAndContexts) {
    ApiWorld w;
    CVN_HINSTANCE h = w.start_ok();
    CVN_HCTX ctx = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &ctx), 0);

    const std::uint32_t hn = cvn::api::handle_number(h, HandleKind::Instance, nullptr);
    const std::uint32_t cn = cvn::api::handle_number(ctx, HandleKind::Context, h);
    ASSERT_NE(hn, 0u);
    ASSERT_NE(cn, 0u);
    EXPECT_NE(hn, cn);
    EXPECT_EQ(cvn::api::handle_number(h, HandleKind::Instance, nullptr), hn) << "one pointer, one number";
    EXPECT_EQ(cvn::api::handle_pointer(hn, HandleKind::Instance), h);
    EXPECT_EQ(cvn::api::handle_pointer(cn, HandleKind::Context), ctx);
    EXPECT_EQ(cvn::api::handle_pointer(cn, HandleKind::Instance), nullptr) << "another kind";
    EXPECT_EQ(cvn::api::handle_pointer(0, HandleKind::Instance), nullptr);
    EXPECT_EQ(cvn::api::handle_number(nullptr, HandleKind::Instance, nullptr), 0u);

    // What an outline binding numbers under the context: an outline, and a
    // member under the outline (any pointers serve).
    int outline = 0;
    int member = 0;
    const std::uint32_t on = cvn::api::handle_number(&outline, HandleKind::Outline, ctx);
    const std::uint32_t mn = cvn::api::handle_number(&member, HandleKind::Member, &outline);
    EXPECT_EQ(cvn::api::handle_pointer(mn, HandleKind::Member), &member);

    int slot = 0;
    EXPECT_TRUE(cvn::api::set_context_basic_slot(ctx, &slot));
    EXPECT_EQ(cvn::api::context_basic_slot(ctx), &slot);

    // Deleting the context ends its number, its slot and all it owned.
    ASSERT_EQ(CvnDeleteLocalContext(ctx), 0);
    EXPECT_EQ(cvn::api::handle_pointer(cn, HandleKind::Context), nullptr);
    EXPECT_EQ(cvn::api::handle_pointer(on, HandleKind::Outline), nullptr);
    EXPECT_EQ(cvn::api::handle_pointer(mn, HandleKind::Member), nullptr);
    EXPECT_EQ(cvn::api::context_basic_slot(ctx), nullptr);
    EXPECT_FALSE(cvn::api::set_context_basic_slot(ctx, &slot)) << "not live";

    // A new context gets a new number, whatever its address.
    ASSERT_EQ(CvnCreateLocalContext(h, nullptr, nullptr, &ctx), 0);
    EXPECT_GT(cvn::api::handle_number(ctx, HandleKind::Context, h), mn);

    ASSERT_EQ(w.end(h), 0);
    EXPECT_EQ(cvn::api::handle_pointer(hn, HandleKind::Instance), nullptr);
    EXPECT_EQ(cvn::api::handle_number(h, HandleKind::Instance, nullptr), 0u) << "not live";
}

// Member numbers answer for the outline they were given for alone; ending
// one member ends that number only, ending the outline ends all of them
// (held and queried alike) and nothing of another outline.
TEST(BasicHandles, MemberNumbersBelongToTheirOutline) {
    int context = 0;
    int a = 0;
    int b = 0;
    int held[3] = {};
    int queried = 0;
    int other = 0;
    ASSERT_NE(cvn::api::handle_number(&a, HandleKind::Outline, &context), 0u);
    ASSERT_NE(cvn::api::handle_number(&b, HandleKind::Outline, &context), 0u);
    std::uint32_t n[3] = {};
    for (int i = 0; i < 3; ++i) n[i] = cvn::api::handle_number(&held[i], HandleKind::Member, &a);
    const std::uint32_t q = cvn::api::handle_number(&queried, HandleKind::QueriedMember, &a);
    const std::uint32_t o = cvn::api::handle_number(&other, HandleKind::Member, &b);

    EXPECT_EQ(cvn::api::owned_handle_pointer(n[0], HandleKind::Member, &a), &held[0]);
    EXPECT_EQ(cvn::api::owned_handle_pointer(n[0], HandleKind::Member, &b), nullptr) << "another outline";
    EXPECT_EQ(cvn::api::owned_handle_pointer(q, HandleKind::Member, &a), nullptr) << "another kind";
    EXPECT_EQ(cvn::api::owned_handle_pointer(q, HandleKind::QueriedMember, &a), &queried);
    EXPECT_EQ(cvn::api::owned_handle_number(&queried, HandleKind::QueriedMember, &a), q);
    EXPECT_EQ(cvn::api::owned_handle_number(&queried, HandleKind::QueriedMember, &b), 0u);
    int never = 0;
    EXPECT_EQ(cvn::api::owned_handle_number(&never, HandleKind::Member, &a), 0u) << "no number is made";
    EXPECT_EQ(cvn::api::owned_handle_number(&never, HandleKind::Member, &a), 0u);

    cvn::api::drop_handle_numbers(&held[1]);
    EXPECT_EQ(cvn::api::handle_pointer(n[1], HandleKind::Member), nullptr);
    EXPECT_EQ(cvn::api::handle_pointer(n[0], HandleKind::Member), &held[0]);
    EXPECT_EQ(cvn::api::handle_pointer(n[2], HandleKind::Member), &held[2]);

    cvn::api::drop_handle_numbers(&a);
    EXPECT_EQ(cvn::api::handle_pointer(n[0], HandleKind::Member), nullptr);
    EXPECT_EQ(cvn::api::handle_pointer(n[2], HandleKind::Member), nullptr);
    EXPECT_EQ(cvn::api::handle_pointer(q, HandleKind::QueriedMember), nullptr);
    EXPECT_EQ(cvn::api::owned_handle_number(&queried, HandleKind::QueriedMember, &a), 0u);
    EXPECT_EQ(cvn::api::handle_pointer(o, HandleKind::Member), &other) << "the other outline's stays";
    // Numbered again, a member gets a new number.
    EXPECT_GT(cvn::api::handle_number(&held[0], HandleKind::Member, &a), o);
    cvn::api::drop_handle_numbers(&a);
    cvn::api::drop_handle_numbers(&b);
    EXPECT_EQ(cvn::api::handle_pointer(o, HandleKind::Member), nullptr);
}

TEST(BasicHandles, ReservedNumberStandsForNothingUntilBound) {
    ApiWorld w;
    const std::uint32_t n = cvn::api::reserve_instance_number();
    ASSERT_NE(n, 0u);
    EXPECT_EQ(cvn::api::handle_pointer(n, HandleKind::Instance), nullptr);
    CVN_HINSTANCE h = w.start_ok();
    ASSERT_TRUE(cvn::api::bind_instance_number(n, h));
    EXPECT_EQ(cvn::api::handle_pointer(n, HandleKind::Instance), h);
    EXPECT_EQ(cvn::api::handle_number(h, HandleKind::Instance, nullptr), n);
    EXPECT_FALSE(cvn::api::bind_instance_number(n, h)) << "bound once";

    // A reserved number given up is never given again.
    const std::uint32_t gone = cvn::api::reserve_instance_number();
    cvn::api::release_instance_number(gone);
    CVN_HINSTANCE h2 = w.start_ok();
    EXPECT_FALSE(cvn::api::bind_instance_number(gone, h2));
    EXPECT_GT(cvn::api::handle_number(h2, HandleKind::Instance, nullptr), gone);
}

}  // namespace
