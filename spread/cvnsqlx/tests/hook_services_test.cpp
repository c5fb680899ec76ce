// The hook services table: defaults and binding by ordinal.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "hook_services.hpp"

namespace cvn::sqlx {
namespace {

// Returns its own ordinal, as exec_service does, so a result of 7 or 13 proves which function was
// bound to the entry.
std::int32_t sheet_name_service(std::uint16_t, char* buffer, std::int32_t size) {
    if (size > 0) buffer[0] = '\0';
    return 7;
}
std::int32_t exec_service(std::uint16_t, std::uint8_t, std::int32_t, const char*, SqlConnectRecord*,
                          std::uint16_t) {
    return 13;
}

// Null stands for an ordinal that is not found; only 7 and 13 are answered, hence the 2 that
// binding returns below.
void* lookup(int ordinal) {
    if (ordinal == 7) return reinterpret_cast<void*>(&sheet_name_service);
    if (ordinal == 13) return reinterpret_cast<void*>(&exec_service);
    return nullptr;
}

TEST(SqlxHookServices, DefaultsAnswerMinusThreeAndBindByOrdinal) {
    // The table is shared by the whole process, so the test starts from the defaults whatever ran
    // before it.
    reset_hook_services();
    // The reference is taken once: binding and resetting change the entries in place, and s shows
    // each change.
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
    // 4 to 17 makes 14 ordinals and 20 to 27 makes 8, together 22.
    EXPECT_EQ(ordinals.size(), 22u);
    EXPECT_EQ(names.size(), 22u);
    EXPECT_EQ(*ordinals.begin(), 4);
    EXPECT_EQ(*ordinals.rbegin(), 27);
    // The sum is 0 only if both ordinals of the gap are absent.
    EXPECT_EQ(ordinals.count(18) + ordinals.count(19), 0u);
}

}  // namespace
}  // namespace cvn::sqlx
