// The add-in's start in the settings folders users have: in each shape the
// host stand-in opens the add-in (xlAutoOpen answers 1 after any warning),
// the user connects through the menu and retrieves from the test server on
// loopback. The probe program runs in a child of its own per shape.
#include <gtest/gtest.h>

#include "cvn/excel/start_shapes.hpp"
#include "cvn/test/support.hpp"

namespace cvn::excel {
namespace {

TEST(AddinStartInSettingsShapes, OpensConnectsAndRetrievesInEveryShape) {
    cvn::test::ScopedEnv mdb("PEVRAMSGPATH", std::string(CVN_MDB_FILE));
    cvn::test::ScopedEnv layer("CVN_SHEET_LIBRARY", std::string(CVNSHEET_FILE));
    cvn::test::ScopedEnv language("CVNLANG", std::nullopt);
    expect_start_in_every_shape(CVNEXCEL_START_PROBE);
}

}  // namespace
}  // namespace cvn::excel
