// The fake recalculation switch modules: found by name as the add-in finds
// them, each call logged with its argument; the third lacks one function.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "cvn/lotus/host.hpp"

namespace cvn::lotus {
namespace {

TEST(Switches, EachCallIsLoggedWithItsArgument) {
    Host host;
    // The list of calls does not belong to a Host, so calls from an earlier test must be dropped
    // before counting.
    clear_switch_calls();
    int object = 0;
    for (const char* path : {CVN123_SWITCH_RECALC, CVN123_SWITCH_RCL91}) {
        // Both modules export the same two names. RTLD_LOCAL keeps them out of the global lookup,
        // and dlsym on the handle picks the right module's function.
        void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        auto disable = reinterpret_cast<LsxRecalcSwitch>(dlsym(h, "CvnDisableRecalc"));
        auto enable = reinterpret_cast<LsxRecalcSwitch>(dlsym(h, "CvnEnableRecalc"));
        ASSERT_NE(disable, nullptr);
        ASSERT_NE(enable, nullptr);
        EXPECT_EQ(disable(&object), 0);
        EXPECT_EQ(enable(&object), 0);
        dlclose(h);
    }
    // Read after both modules are closed, so the records have to outlast the modules that made
    // them. Two modules with two calls each give four.
    const auto calls = switch_calls();
    ASSERT_EQ(calls.size(), 4u);
    const char* expected[][2] = {{"lsxrecalc", "CvnDisableRecalc"},
                                 {"lsxrecalc", "CvnEnableRecalc"},
                                 {"lsxrcl91", "CvnDisableRecalc"},
                                 {"lsxrcl91", "CvnEnableRecalc"}};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].module, expected[i][0]);
        EXPECT_EQ(calls[i].function, expected[i][1]);
        EXPECT_EQ(calls[i].argument, &object);
    }
    // The engine's log holds them in order with what else happened.
    EXPECT_EQ(host.log().size(), 4u);
}

// A successful load does not mean that both functions exist, so a caller has to test each pointer
// from dlsym before using it.
TEST(Switches, TheThirdModuleLoadsAndLacksTheOtherFunction) {
    clear_switch_calls();
    void* h = dlopen(CVN123_SWITCH_HALF, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto disable = reinterpret_cast<LsxRecalcSwitch>(dlsym(h, "CvnDisableRecalc"));
    ASSERT_NE(disable, nullptr);
    EXPECT_EQ(dlsym(h, "CvnEnableRecalc"), nullptr);
    // A null argument is accepted and recorded as null.
    disable(nullptr);
    dlclose(h);
    const auto calls = switch_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].module, "lsxrclhalf");
    EXPECT_EQ(calls[0].argument, nullptr);
}

}  // namespace
}  // namespace cvn::lotus
