// A spreadsheet host with the spy layer as the add-in's layer, the add-in to
// load into it, and the tests' seam library (with its GCInit seam), which
// links that add-in.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cvn/excel/host.hpp"
#include "cvn/excel/spy_layer.hpp"
#include "cvn/winui/driver.hpp"

namespace cvn::excel::test {

// The add-in the host loads, whose internals the seam library reaches (the
// deliverable itself: no test build of the add-in is made).
inline const std::string kAddin = CVNEXCEL_FILE;
inline const std::string kDeliverable = CVNEXCEL_FILE;

using GcInitFn = std::int32_t (*)(const char*, std::int32_t, std::int32_t, std::int32_t, std::int32_t);

// What the GCInit seam saw and answers.
struct GcInitSpy {
    std::vector<std::string> dirs;
    std::int32_t answer = 0;
};
inline GcInitSpy& gc_init_spy() {
    static GcInitSpy s;
    return s;
}
inline std::int32_t fake_gc_init(const char* dir, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    gc_init_spy().dirs.push_back(dir != nullptr ? dir : "");
    return gc_init_spy().answer;
}

class AddinTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("CVN_SHEET_LIBRARY", CVNEXCEL_SPY_FILE, 1);
        unsetenv("PEVRAPATH");
        spy::reset();
        gc_init_spy() = GcInitSpy{};
        // The test's own reference to the seam library keeps the add-in it
        // links loaded, the one the host loads; the seam is set before every
        // open. The add-in's exports are found through the same reference.
        seams_ = dlopen(CVNEXCEL_TESTING_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(seams_, nullptr) << dlerror();
        set_gc_init_ = reinterpret_cast<void (*)(GcInitFn)>(dlsym(seams_, "cvnexcelTestSetGcInit"));
        ASSERT_NE(set_gc_init_, nullptr);
        set_gc_init_(&fake_gc_init);
    }
    void TearDown() override {
        host.close_addin(kAddin);
        EXPECT_EQ(host.outstanding_results(), 0u);
        EXPECT_TRUE(spy::layer().live.empty()) << spy::layer().live.size() << " blocks of the layer left";
        if (set_gc_init_ != nullptr) set_gc_init_(nullptr);
        if (seams_ != nullptr) dlclose(seams_);
    }

    int open(std::string_view version = "5.0") {
        host.set_version(version);
        return host.load_addin(kAddin);
    }
    int close() { return host.close_addin(kAddin); }
    // An export of the add-in by name, from the test's own reference.
    void* export_named(const char* name) const {
        void* f = dlsym(seams_, name);
        EXPECT_NE(f, nullptr) << name;
        return f;
    }

    // The arguments of each logged call of function number fn.
    std::vector<std::string> calls_of(int fn) const {
        std::vector<std::string> out;
        for (const CallLogEntry& e : host.call_log()) {
            if (e.fn == fn) out.push_back(e.args);
        }
        return out;
    }
    const MenuInfo* menu(int bar, std::string_view text) const {
        menus_ = host.menus(bar);
        for (const MenuInfo& m : menus_) {
            if (m.text == text) return &m;
        }
        return nullptr;
    }

    Host host;
    cvn::winui::Driver driver;
    void* seams_ = nullptr;
    void (*set_gc_init_)(GcInitFn) = nullptr;
    mutable std::vector<MenuInfo> menus_;
};

}  // namespace cvn::excel::test
