// The library's start-up: the application object with its strings and
// dialog colours, the grid class, the date edit library initialised once
// through its ordinal, and the help file with and without PEVRAPATH.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base_grid.hpp"
#include "cvn/winui/window.hpp"
#include "pics32.h"
#include "start_up.hpp"
#include "strings.hpp"

namespace cvn::anx {
namespace {

TEST(StartUp, ClassDateLibraryStringsAndHelpFile) {
    winui::reset();
    unregister_grid_class();
    const char* saved = std::getenv("PEVRAPATH");
    const std::string saved_value = saved ? saved : "";
    unsetenv("PEVRAPATH");
    const std::int32_t calls = Pics32InitializeCalls();

    ASSERT_TRUE(start_library());
    EXPECT_TRUE(winui::class_registered(kGridClass));
    EXPECT_TRUE(winui::class_registered(PICS32_DATE_CLASS));
    EXPECT_EQ(Pics32InitializeCalls(), calls + 1);
    winui::App& app = anx_app();
    EXPECT_EQ(app.help_file(), "");  // the default stays
    EXPECT_EQ(app.title(), "Propojené objekty");
    EXPECT_EQ(app.dialog_back(), winui::rgb(192, 192, 192));
    EXPECT_EQ(app.dialog_text(), winui::rgb(0, 0, 0));
    EXPECT_EQ(app.load_string(22), "Ve vybrané oblasti buněk není žádný propojený oddíl.");
    EXPECT_EQ(app.load_string(kStrTitleSeparator), ":");
    EXPECT_EQ(app.load_string(kStrMemberSeparator), ";");

    setenv("PEVRAPATH", "C:\\PEVRA", 1);
    ASSERT_TRUE(start_library());
    EXPECT_EQ(Pics32InitializeCalls(), calls + 1);  // once
    EXPECT_EQ(app.help_file(), "C:\\PEVRA\\bin\\CVNANX.HLP");
    EXPECT_EQ(help_file_for(nullptr, app.module()), "");

    if (saved)
        setenv("PEVRAPATH", saved_value.c_str(), 1);
    else
        unsetenv("PEVRAPATH");
    winui::reset();
    EXPECT_TRUE(winui::class_registered(PICS32_DATE_CLASS));  // the date library registers again
}

}  // namespace
}  // namespace cvn::anx
