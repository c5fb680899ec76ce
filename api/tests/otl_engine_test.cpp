// The outline engine's table as the client API holds it: loaded by itself
// in a program that links the client API alone; where the engine cannot be
// loaded, every slot callable and answering "not supported".
#include <gtest/gtest.h>

#include <filesystem>

#include "cvn/api/api_fixture.hpp"
#include "cvn/api/engine_library.hpp"
#include "cvnapi_otl_engine.h"

namespace {

// Restores the engine's own library name after a test that names another.
struct EngineLibrary {
    explicit EngineLibrary(const char* soname) { cvn::api::set_outline_engine_library(soname); }
    ~EngineLibrary() { cvn::api::set_outline_engine_library(nullptr); }
};

TEST(OutlineEngineTable, AnEngineThatCannotBeLoadedLeavesEverySlotNotSupported) {
    EngineLibrary missing("libcvn-no-such-engine.so.5");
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
    EngineLibrary missing("libcvn-no-such-engine.so.5");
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

// A C program linked with the client API alone writes an outline through
// the engine table, builds a dimension into it from a local rules file and
// data file with cVNScanObject and reads the result back.
TEST(OutlineEngineTable, AProgramLinkingTheClientApiAloneReachesTheEngine) {
    cvn::test::ApiWorld w;
    const std::string folder = w.sandbox.dir().file("scan");
    std::filesystem::create_directories(folder);
    EXPECT_EQ(cvn::test::run_program({CVNAPI_SCAN_SESSION, folder}), 0);
}

}  // namespace
