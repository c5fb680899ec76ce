// The date edit stand-in: its ordinal table, the settings record, a typed
// date read back through the ordinals, and the start date a test set.
#include <gtest/gtest.h>

#include <cstdint>

#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "pics32.h"

namespace {

using namespace cvn::winui;
using Setter = int32_t (*)(void*, const uint8_t*);
using Getter = int32_t (*)(void*);

class DateEdit : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        Pics32SetToday(2026, 12, 15);
        auto init = reinterpret_cast<int32_t (*)()>(Pics32Ordinal(187));
        ASSERT_NE(init, nullptr);
        ASSERT_EQ(init(), 1);
        register_class({"DateParent", &def_window_proc, 0, 0});
        parent = create_window("DateParent", "", WS_VISIBLE, 0, 0, 300, 200, nullptr, 0);
        date = create_window(PICS32_DATE_CLASS, "", WS_CHILD | WS_VISIBLE, 5, 5, 100, 20, parent, 1022);
        ASSERT_NE(date, nullptr);
    }
    void TearDown() override {
        reset();
        Pics32SetToday(0, 0, 0);
    }
    int32_t get(int ordinal) { return reinterpret_cast<Getter>(Pics32Ordinal(ordinal))(date); }
    Hwnd parent = nullptr, date = nullptr;
};

// The object manager dialog's settings: pad "0", separator "/", day, month, year.
const uint8_t kSettings[48] = {
    '0', 0, 0, 0, 0,   0, 0, 0,  // 0 pad, 4 reserved
    0,   0, 0, 0, 0,   0, 0, 0,  // 8 reserved
    0,   0, 0, 0, '/', 0, 0, 0,  // 16 reserved, 20 separator
    1,   0, 0, 0, 1,   0, 0, 0,  // 24 day shown, position 1
    1,   0, 0, 0, 2,   0, 0, 0,  // 32 month shown, position 2
    1,   0, 0, 0, 3,   0, 0, 0,  // 40 year shown, position 3
};

TEST_F(DateEdit, StartsAtTheDateATestSet) {
    EXPECT_EQ(get(33), 15);
    EXPECT_EQ(get(228), 12);
    EXPECT_EQ(get(110), 2026);
    EXPECT_EQ(get_window_text(date), "15/12/2026");
}

TEST_F(DateEdit, SettingsAndATypedDateReadBackThroughTheOrdinals) {
    auto settings = reinterpret_cast<Setter>(Pics32Ordinal(196));
    uint8_t year_first[48];
    std::copy(std::begin(kSettings), std::end(kSettings), year_first);
    year_first[0] = 0;
    year_first[20] = '-';
    year_first[28] = 3;  // day last
    year_first[44] = 1;  // year first
    ASSERT_EQ(settings(date, year_first), 1);
    EXPECT_EQ(get_window_text(date), "2026-12-15");
    ASSERT_EQ(settings(date, kSettings), 1);
    EXPECT_EQ(get_window_text(date), "15/12/2026");
    EXPECT_TRUE(set_window_text(date, "03/07/2025"));  // as typed, or a driver's set_text
    EXPECT_EQ(get(33), 3);
    EXPECT_EQ(get(228), 7);
    EXPECT_EQ(get(110), 2025);
    EXPECT_NE(dump(parent).find("\"03/07/2025\""), std::string::npos);
    for (const char* bad : {"31/02/2025", "1/2", "aa/bb/cccc", "01/13/2020", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(set_window_text(date, bad));
        EXPECT_EQ(get(33), 3);  // unchanged
    }
    EXPECT_EQ(settings(parent, kSettings), 0);  // not a date control
}

TEST_F(DateEdit, OrdinalTableAndInitialisation) {
    EXPECT_EQ(Pics32Ordinal(187), reinterpret_cast<void*>(&Pics32Initialize));
    EXPECT_EQ(Pics32Ordinal(196), reinterpret_cast<void*>(&PicsDateSetSettings));
    EXPECT_EQ(Pics32Ordinal(33), reinterpret_cast<void*>(&PicsDateGetDay));
    EXPECT_EQ(Pics32Ordinal(228), reinterpret_cast<void*>(&PicsDateGetMonth));
    EXPECT_EQ(Pics32Ordinal(110), reinterpret_cast<void*>(&PicsDateGetYear));
    EXPECT_EQ(Pics32Ordinal(1), nullptr);
    EXPECT_EQ(Pics32Ordinal(186), nullptr);
    EXPECT_TRUE(class_registered(PICS32_DATE_CLASS));
    EXPECT_GE(Pics32InitializeCalls(), 1);
}

}  // namespace
