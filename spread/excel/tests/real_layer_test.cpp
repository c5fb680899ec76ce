// The add-in with the real spreadsheet layer: every import resolves to the
// name the layer's interface gives its ordinal, and the deliverable opens
// and closes twice in one process, making instances 1 and 2.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cvn/excel/host.hpp"
#include "cvn/test/support.hpp"
#include "cvn/winui/driver.hpp"
#include "cvnsheet.h"
#include "layer_imports.hpp"

namespace cvn::excel {
namespace {

using Lookup = const CslOrdinalEntry* (*)(std::uint16_t);

class RealLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept for the process, as the add-in keeps it.
        layer_ = dlopen(CVNSHEET_FILE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(layer_, nullptr) << dlerror();
        lookup_ = reinterpret_cast<Lookup>(dlsym(layer_, "cslOrdinalEntry"));
        ASSERT_NE(lookup_, nullptr);
    }
    void TearDown() override {
        if (layer_ != nullptr) dlclose(layer_);
    }
    void* layer_ = nullptr;
    Lookup lookup_ = nullptr;
};

TEST_F(RealLayerTest, EveryImportResolvesToItsName) {
    for (const std::uint16_t ordinal : kImportedOrdinals) {
        const CslOrdinalEntry* e = lookup_(ordinal);
        ASSERT_NE(e, nullptr) << ordinal;
        ASSERT_NE(imported_name(ordinal), nullptr) << ordinal;
        EXPECT_STREQ(e->name, imported_name(ordinal)) << ordinal;
    }
}

TEST_F(RealLayerTest, OpensAndClosesTwiceWithInstancesOneAndTwo) {
    // The open calls these two; a layer without them stops at its locale.
    for (std::uint16_t needed : {std::uint16_t{111}, std::uint16_t{112}}) {
        if (lookup_(needed)->address == nullptr)
            GTEST_SKIP() << "the layer's build has no " << lookup_(needed)->name << " yet";
    }
    cvn::test::Sandbox sandbox;
    cvn::test::ScopedEnv layer_file("CVN_SHEET_LIBRARY", std::string(CVNSHEET_FILE));
    cvn::test::ScopedEnv messages("PEVRAMSGPATH", std::string(CVN_MDB_FILE));
    Host host;
    auto* get_info =
        reinterpret_cast<std::int32_t (*)(std::uint16_t, const char*, CslInstance**, CslSheetConnection**)>(
            lookup_(74)->address);
    ASSERT_NE(get_info, nullptr);
    // The layer knows an instance by its number (-3 for none). The layer
    // numbers instances through the process: the first of this test is
    // the one after those earlier tests of the program started.
    const auto live = [&](std::uint16_t n) {
        CslInstance* inst = nullptr;
        CslSheetConnection* sheet = nullptr;
        return get_info(n, "[Book1]Sheet1", &inst, &sheet) != -3;
    };
    const auto live_numbers = [&] {
        std::vector<std::uint16_t> out;
        for (std::uint16_t n = 1; n < 256; ++n)
            if (live(n)) out.push_back(n);
        return out;
    };
    std::uint16_t first = 0;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const std::vector<std::uint16_t> before = live_numbers();
        ASSERT_EQ(host.load_addin(CVNEXCEL_FILE), 1) << ::testing::PrintToString(cvn::winui::ui_log());
        std::vector<std::uint16_t> opened;
        for (std::uint16_t n : live_numbers())
            if (std::find(before.begin(), before.end(), n) == before.end()) opened.push_back(n);
        ASSERT_EQ(opened.size(), 1u);
        if (round == 1) first = opened[0];
        EXPECT_EQ(opened[0], first + round - 1) << "the second open is the next instance";
        EXPECT_EQ(host.close_addin(CVNEXCEL_FILE), 1);
        EXPECT_FALSE(live(opened[0]));
    }
    EXPECT_EQ(host.outstanding_results(), 0u);
}

}  // namespace
}  // namespace cvn::excel
