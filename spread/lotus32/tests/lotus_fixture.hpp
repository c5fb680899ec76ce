// The fixture the add-in's internal tests share: the stand-in 1-2-3 with
// document SALES.123, the spy layer bound as the add-in's layer, an
// extension context and an add-in object on the application; after each
// test nothing may be left held (references, strings, arrays, layer
// blocks, holder blocks) and the process-wide object pointer is cleared.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "addin.hpp"
#include "cvn/excel/spy_layer.hpp"
#include "cvn/lotus/app.hpp"
#include "cvn/test/support.hpp"
#include "cvn/winui/driver.hpp"
#include "layer.hpp"

namespace cvn::lotus32 {

class LotusFixture : public ::testing::Test {
protected:
    void SetUp() override {
        excel::spy::reset();
        ASSERT_TRUE(bind_layer());
        extension().services = app.engine().services();
        context = context_for(app.instance());
        ASSERT_NE(context, nullptr);
        o = create_addin(*context);
        ASSERT_NE(o, nullptr);
        o->application = app.application();
        app.new_document("SALES.123");
        live_blocks = excel::spy::layer().live.size();
    }
    void TearDown() override {
        EXPECT_THAT(app.leftovers(), ::testing::IsEmpty());
        EXPECT_THAT(app.engine().leftover_strings(), ::testing::IsEmpty());
        delete_context(app.instance());
        EXPECT_EQ(extension().addin, nullptr);
        EXPECT_EQ(live_holder_blocks(), 0u);
        EXPECT_EQ(excel::spy::layer().live.size(), live_blocks);
        extension().services = nullptr;
    }

    cvn::test::ScopedEnv env{"CVN_SHEET_LIBRARY", std::string(CVNLOTUS_SPY_FILE)};
    cvn::test::TempDir dir;
    cvn::winui::Driver driver;
    lotus::Lotus123 app{dir.path()};
    Context* context = nullptr;
    AddinObject* o = nullptr;
    std::size_t live_blocks = 0;
};

}  // namespace cvn::lotus32
