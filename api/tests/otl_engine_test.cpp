// The outline engine's table as the client API holds it without an engine
// loaded: every slot callable and answering "not supported".
#include <gtest/gtest.h>

#include "cvnapi_otl_engine.h"

namespace {

TEST(OutlineEngineTable, WithoutAnEngineEverySlotAnswersNotSupported) {
    CvnOtlEngine t{};
    cVNGetOutlineEngine(&t);
    EXPECT_EQ(t.size, sizeof t);
    CVN_HOUTLINE outline = nullptr;
    CVN_HMEMBER member = nullptr;
    std::uint16_t n = 0;
    EXPECT_EQ(t.open_outline(nullptr, "a.otl", 1, &outline), CVNAPI_NOT_SUPPORTED);
    EXPECT_EQ(t.write_outline(nullptr, "a.otl", 0), CVNAPI_NOT_SUPPORTED);
    EXPECT_EQ(t.close_outline(nullptr), CVNAPI_NOT_SUPPORTED);
    EXPECT_EQ(t.count_dims(nullptr, &n), CVNAPI_NOT_SUPPORTED);
    EXPECT_EQ(t.add_member(nullptr, nullptr, nullptr, nullptr, &member, 0), CVNAPI_NOT_SUPPORTED);
    EXPECT_EQ(t.clean_match(nullptr), CVNAPI_NOT_SUPPORTED);
    // Every slot is filled.
    const auto* slots = reinterpret_cast<void* const*>(&t.open_outline);
    const std::size_t count = (sizeof t - offsetof(CvnOtlEngine, open_outline)) / sizeof(void*);
    for (std::size_t i = 0; i < count; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

// A registered slot is taken, a NULL one falls back to the default, and a
// NULL table puts every default back.
int32_t fake_clean_match(CVN_HOUTLINE) {
    return 0;
}

TEST(OutlineEngineTable, RegisteredSlotsReplaceTheDefaults) {
    CvnOtlEngine mine{};
    mine.size = sizeof mine;
    mine.clean_match = fake_clean_match;
    cVNRegisterOutlineEngine(&mine);
    CvnOtlEngine t{};
    cVNGetOutlineEngine(&t);
    EXPECT_EQ(t.clean_match, &fake_clean_match);
    EXPECT_EQ(t.close_outline(nullptr), CVNAPI_NOT_SUPPORTED);
    cVNRegisterOutlineEngine(nullptr);
    cVNGetOutlineEngine(&t);
    EXPECT_EQ(t.clean_match(nullptr), CVNAPI_NOT_SUPPORTED);
}

}  // namespace
