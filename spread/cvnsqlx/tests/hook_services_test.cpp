// The hook services table: defaults, binding by ordinal, and the recording
// fake later tests drive the drill with.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "fake_hook_services.hpp"
#include "hook_services.hpp"

namespace cvn::sqlx {
namespace {

std::int32_t sheet_name_service(std::uint16_t, char* buffer, std::int32_t size) {
    if (size > 0) buffer[0] = '\0';
    return 7;
}
std::int32_t exec_service(std::uint16_t, std::uint8_t, std::int32_t, const char*, SqlConnectRecord*,
                          std::uint16_t) {
    return 13;
}

void* lookup(int ordinal) {
    if (ordinal == 7) return reinterpret_cast<void*>(&sheet_name_service);
    if (ordinal == 13) return reinterpret_cast<void*>(&exec_service);
    return nullptr;
}

TEST(SqlxHookServices, DefaultsAnswerMinusThreeAndBindByOrdinal) {
    reset_hook_services();
    HookServices& s = hook_services();
    char name[8] = "x";
    EXPECT_EQ(s.get_sheet_name(1, name, sizeof name), -3);
    EXPECT_EQ(s.sql_exec(1, 0, 1, "Sheet1", nullptr, 3), -3);
    EXPECT_EQ(s.data_free(1, 0, nullptr), -3);
    EXPECT_EQ(s.get_num_sql_columns(1, 0, 1, "S", nullptr, nullptr), -3);

    EXPECT_EQ(bind_hook_services(lookup), 2);
    EXPECT_EQ(s.get_sheet_name(1, name, sizeof name), 7);
    EXPECT_EQ(s.sql_exec(1, 0, 1, "Sheet1", nullptr, 3), 13);
    EXPECT_EQ(s.sql_connect(1, 0, "S", nullptr, nullptr), -3);  // not found: default kept
    reset_hook_services();
    EXPECT_EQ(s.get_sheet_name(1, name, sizeof name), -3);

    // The ordinals of the interface: 4 to 17 and 20 to 27, each once.
    std::set<int> ordinals;
    std::set<std::string> names;
    for (const ServiceName& n : kHookServiceNames) {
        ordinals.insert(n.ordinal);
        names.insert(n.name);
    }
    EXPECT_EQ(ordinals.size(), 22u);
    EXPECT_EQ(names.size(), 22u);
    EXPECT_EQ(*ordinals.begin(), 4);
    EXPECT_EQ(*ordinals.rbegin(), 27);
    EXPECT_EQ(ordinals.count(18) + ordinals.count(19), 0u);
}

TEST(SqlxHookServices, TheFakeScriptsAndLogs) {
    testing::FakeHookServices fake;
    fake.script("SLXDataPoint", {0, {"Qtr1", "East"}, 0, 0}).script("SLXGetSheetName", {0, {"Sheet1"}, 0, 0});
    fake.script("SLXSQLConnect", {0, {}, 9, 0}).script("SLXSQLExec", {1030013, {}, 0, 0});
    HookServices& s = hook_services();

    std::uint16_t count = 0;
    unsigned char** members = nullptr;
    ASSERT_EQ(s.data_point(1, "Sheet1", 0, &count, &members), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(members[0][0], 4);
    EXPECT_STREQ(reinterpret_cast<char*>(members[1] + 1), "East");
    EXPECT_EQ(s.data_free(1, count, members), 0);

    char name[121] = {};
    EXPECT_EQ(s.get_sheet_name(1, name, sizeof name), 0);
    EXPECT_STREQ(name, "Sheet1");
    std::int16_t connection = 0;
    SqlConnectRecord rec{"dsn", "", "", "", "", "", "", "", "*", "T", "A = 1", ""};
    EXPECT_EQ(s.sql_connect(1, 0, "Sheet1", &rec, &connection), 0);
    EXPECT_EQ(connection, 9);
    EXPECT_EQ(s.sql_exec(1, 0, connection, "Sheet1", &rec, 3), 1030013);
    EXPECT_EQ(fake.log(),
              (std::vector<std::string>{"SLXDataPoint(1, Sheet1, 0)", "SLXDataFree(1, 2)",
                                        "SLXGetSheetName(1, 121)", "SLXSQLConnect(1, 0, Sheet1, [*|T|A = 1])",
                                        "SLXSQLExec(1, 0, 9, Sheet1, [*|T|A = 1], 3)"}));
}

}  // namespace
}  // namespace cvn::sqlx
