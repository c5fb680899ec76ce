// Loading the library as its callers do, by name: the "OCTOGRID" class is
// registered, again after the window system is reset, and gone after the
// library is unloaded; the browse exports are there by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "base_grid.hpp"
#include "cvn/winui/window.hpp"
#include "cvnanx.h"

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

// The ordinal table answers each export's name and the address the
// library exports it at; nothing outside it.
TEST(LibraryLoad, OrdinalTableMatchesTheBuiltLibrary) {
    void* lib = dlopen(CVNANX_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Lookup = const CvnAnxOrdinalEntry* (*)(std::uint16_t);
    auto lookup = reinterpret_cast<Lookup>(dlsym(lib, "anxOrdinalEntry"));
    ASSERT_NE(lookup, nullptr);
    const char* const names[] = {"anxBrowserRtnRequest", "anxObjectManager", "anxObjectManagerByCriteria"};
    for (std::uint16_t ordinal = 1; ordinal <= std::size(names); ++ordinal) {
        const CvnAnxOrdinalEntry* e = lookup(ordinal);
        ASSERT_NE(e, nullptr) << ordinal;
        EXPECT_EQ(e->ordinal, ordinal);
        EXPECT_STREQ(e->name, names[ordinal - 1]);
        EXPECT_EQ(reinterpret_cast<void*>(e->address), dlsym(lib, names[ordinal - 1])) << e->name;
    }
    EXPECT_EQ(lookup(0), nullptr);
    EXPECT_EQ(lookup(std::size(names) + 1), nullptr);
    dlclose(lib);
    winui::reset();
}

}  // namespace
}  // namespace cvn::anx
