// The library frame: one drill application object with the library's
// string table.
#include <gtest/gtest.h>

#include "drill_app.hpp"

namespace cvn::sqlx {
namespace {

TEST(SqlxFrame, OneApplicationObjectWithItsCaptions) {
    CDrillApp& app = CDrillApp::get();
    EXPECT_EQ(&app, &CDrillApp::get());
    EXPECT_EQ(app.module().name(), "sql_add.dll");
    EXPECT_EQ(app.load_string(kStrAddinCaption), "Přídavný modul tabulkového procesoru Corvane");
    EXPECT_EQ(app.load_string(kStrErrorCaption), "Chyba Corvane");
    EXPECT_EQ(app.load_string(kStrInfoCaption), "Informace Corvane");
    EXPECT_EQ(app.load_string(kStrWarningCaption), "Varování Corvane");
    EXPECT_TRUE(app.profile.profile_list.IsEmpty());
}

}  // namespace
}  // namespace cvn::sqlx
