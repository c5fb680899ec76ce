// Loading the library as its callers do, by name: the "OCTOGRID" class is
// registered, again after the window system is reset, and gone after the
// library is unloaded; the browse exports are there by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "base_grid.hpp"
#include "cvn/winui/window.hpp"

namespace cvn::anx {
namespace {

TEST(LibraryLoad, RegistersTheGridClassAndAgainAfterReset) {
    winui::reset();
    unregister_grid_class();  // the test program's own registration
    ASSERT_FALSE(winui::class_registered(kGridClass));
    void* lib = dlopen(CVNANX_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_TRUE(winui::class_registered(kGridClass));
    // The layer binds the browse exports by name.
    EXPECT_NE(dlsym(lib, "anxObjectManager"), nullptr);
    EXPECT_NE(dlsym(lib, "anxBrowserRtnRequest"), nullptr);
    winui::reset();
    EXPECT_TRUE(winui::class_registered(kGridClass));
    const winui::Hwnd w = winui::create_window(kGridClass, "", 0, 0, 0, 100, 100, nullptr, 1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(winui::send_message(w, winui::WM_GETDLGCODE), kGridDlgCode);
    winui::destroy_window(w);
    dlclose(lib);
    EXPECT_FALSE(winui::class_registered(kGridClass));
    winui::reset();
    EXPECT_FALSE(winui::class_registered(kGridClass));
}

}  // namespace
}  // namespace cvn::anx
