// Groups against the test server on loopback: creation, membership as name
// blocks both ways, adding and removing members.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cvnapi.h"
#include "cvn/api/security_fixture.hpp"

using cvn::test::SecurityWorld;
using cvn::test::val;

namespace {

std::vector<std::string> names_of(const char* block, std::uint16_t count) {
    std::vector<std::string> out;
    for (std::uint16_t i = 0; i < count; ++i) out.emplace_back(block + i * CVN_NAME_BLOCK_ENTRY);
    return out;
}

std::vector<std::string> group_list(SecurityWorld& w, CVN_HCTX ctx, const char* name) {
    char buf[32];
    std::strcpy(buf, name);
    std::uint16_t count = 77;
    char* block = buf;  // must be cleared
    EXPECT_EQ(CvnGetGroupList(ctx, buf, &count, &block), 0);
    if (count == 0) {
        EXPECT_EQ(block, nullptr);
        return {};
    }
    auto out = names_of(block, count);
    EXPECT_EQ(CvnFree(w.h, block), 0);
    return out;
}

}  // namespace

TEST(Groups, MembershipBothWays) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(group_list(w, ctx, "planners"), (std::vector<std::string>{"admin", "viewer"}));
    cvn::test::expect_request_items(w.only(15009), {{10, "planners"}});

    char group[32] = " auditors ";
    ASSERT_EQ(CvnCreateGroup(ctx, group), 0);
    cvn::test::expect_request_items(w.only(15003), {{4, "", 2}, {10, "auditors"}});
    char user[32] = "bob";
    ASSERT_EQ(CvnCreateUser(ctx, user, "Pw-bob-1"), 0);
    // A user in no group: count 0 and NULL.
    EXPECT_TRUE(group_list(w, ctx, "bob").empty());

    // Either order: the server tells the group from the member.
    ASSERT_EQ(CvnAddToGroup(ctx, user, group), 0);
    cvn::test::expect_request_items(w.only(15011), {{10, "bob"}, {10, "auditors"}});
    EXPECT_EQ(group_list(w, ctx, "bob"), (std::vector<std::string>{"auditors"}));
    ASSERT_EQ(CvnDeleteFromGroup(ctx, group, user), 0);
    cvn::test::expect_request_items(w.only(15012), {{10, "auditors"}, {10, "bob"}});
    EXPECT_TRUE(group_list(w, ctx, "auditors").empty());

    // The groups of a user replaced by a block of two names.
    char block[2 * CVN_NAME_BLOCK_ENTRY] = {};
    std::strcpy(block, "planners");
    std::strcpy(block + CVN_NAME_BLOCK_ENTRY, "auditors");
    w.server().clear_request_log();
    ASSERT_EQ(CvnSetGroupList(ctx, user, 2, block), 0);
    const auto sent = w.only(15010);
    ASSERT_EQ(sent.items.size(), 3u);
    EXPECT_EQ(sent.items[0].str(), "bob");
    EXPECT_EQ(sent.items[1].type, 4);
    EXPECT_EQ(sent.items[1].u16(), 2);
    EXPECT_EQ(sent.items[2].type, 10);
    EXPECT_EQ(sent.items[2].data.size(), 2u * CVN_NAME_BLOCK_ENTRY);
    EXPECT_EQ(group_list(w, ctx, "bob"), (std::vector<std::string>{"planners", "auditors"}));

    // An empty list: the count 0 and a zero-length block.
    w.server().clear_request_log();
    ASSERT_EQ(CvnSetGroupList(ctx, user, 0, nullptr), 0);
    const auto cleared = w.only(15010);
    ASSERT_EQ(cleared.items.size(), 3u);
    EXPECT_EQ(cleared.items[2].data.size(), 0u);
    EXPECT_TRUE(group_list(w, ctx, "bob").empty());

    // Deleting a group removes it; deleting a user removes it from its groups.
    ASSERT_EQ(CvnDeleteUser(ctx, group), 0);
    ASSERT_EQ(CvnDeleteUser(ctx, user), 0);
    std::uint16_t count = 0;
    CvnUserInfo* groups = nullptr;
    ASSERT_EQ(CvnListGroups(ctx, nullptr, nullptr, &count, &groups), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(groups[0].name, "planners");
    EXPECT_EQ(CvnFree(w.h, groups), 0);
    EXPECT_EQ(val(ctx->pending), CVN_PENDING_IDLE);
}

// A name block shorter than its count says is not believed.
TEST(Groups, ShortNameBlockIsRefused) {
    SecurityWorld w;
    CVN_HCTX ctx = w.admin();
    ASSERT_NE(ctx, nullptr);
    using namespace cvn::testserver;
    w.server().handlers().add(15009, "short block", Service::Agent, [](Exchange& ex) {
        const std::uint8_t one[31] = {'a'};
        ex.reply(Reply().u16s(kShort4, {3}).add(make_item(kString10, one)));
    });
    char name[32] = "admin";
    std::uint16_t count = 5;
    char* block = name;
    EXPECT_EQ(CvnGetGroupList(ctx, name, &count, &block), 1040004);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(block, nullptr);
}
