// The add-in's start in the settings folders users have: in each shape the
// host script of the stand-in 1-2-3 starts the add-in (after any warning),
// the user connects through the menu and retrieves from the test server on
// loopback. The probe program runs in a child of its own per shape.
#include <gtest/gtest.h>

#include "cvn/excel/start_shapes.hpp"
#include "cvn/test/support.hpp"

namespace cvn::lotus32 {
namespace {

TEST(AddinStartInSettingsShapes, StartsConnectsAndRetrievesInEveryShape) {
    cvn::test::ScopedEnv mdb("PEVRAMSGPATH", std::string(CVN_MDB_FILE));
    cvn::test::ScopedEnv layer("CVN_SHEET_LIBRARY", std::string(CVNSHEET_FILE));
    cvn::test::ScopedEnv language("CVNLANG", std::nullopt);
    cvn::excel::expect_start_in_every_shape(CVNLOTUS_START_PROBE);
}

}  // namespace
}  // namespace cvn::lotus32
