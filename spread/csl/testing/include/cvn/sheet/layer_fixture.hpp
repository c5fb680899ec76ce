// Fixture of the layer's tests: one sandbox for the process (the layer's
// global state is built once per process, so its Windows directory and
// PEVRAPATH must outlive every test), the build's message database, the
// layer started, and helpers to start and end instances on the test
// adapter.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "neighbours.hpp"
#include "sheet_testing.hpp"
#include "message_box_seam.hpp"
#include "cvn/sheet/test_adapter.hpp"
#include "cvn/test/support.hpp"
#include "cvn/util/text_file.hpp"
#include "cvn/w32/profile.hpp"
#include "cvnsheet.h"

namespace cvn::sheet::test {

// A packed record's field, read by value (gtest's macros bind references).
template <class T>
T val(T v) {
    return v;
}

// The process's sandbox, made before the layer's first CSLLibMain.
class LayerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        sandbox_ = std::make_unique<cvn::test::Sandbox>();
        msgdb_ = std::make_unique<cvn::test::ScopedEnv>("PEVRAMSGPATH", std::string(CVN_MDB_FILE));
        lang_ = std::make_unique<cvn::test::ScopedEnv>("CVNLANG", std::nullopt);
        CSLLibMain();
    }
    void TearDown() override {
        testing::detach();
        msgdb_.reset();
        lang_.reset();
        sandbox_.reset();
    }
    static cvn::test::Sandbox& sandbox() { return *instance_->sandbox_; }
    static LayerEnvironment* instance_;

private:
    std::unique_ptr<cvn::test::Sandbox> sandbox_;
    std::unique_ptr<cvn::test::ScopedEnv> msgdb_;
    std::unique_ptr<cvn::test::ScopedEnv> lang_;
};

// The profile's bytes as a test found them, put back when it ends: the
// sandbox (and with it CORVANE.INI) is the process's, and options a test
// saves there must not reach the next one.
class ProfileSnapshot {
public:
    ProfileSnapshot()
        : path_(cvn::w32::profile_path(testing::profile_path())), bytes_(cvn::util::read_file(path_)) {}
    ~ProfileSnapshot() {
        if (path_.empty()) return;
        if (bytes_)
            (void)cvn::util::replace_file(path_, *bytes_);
        else
            (void)std::remove(path_.c_str());
    }
    ProfileSnapshot(const ProfileSnapshot&) = delete;
    ProfileSnapshot& operator=(const ProfileSnapshot&) = delete;

private:
    std::string path_;
    std::optional<std::string> bytes_;
};

// Per test: a test adapter, instances ended at the end, the neighbour
// table and the allocator seam put back, the profile as it was.
class LayerTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (std::uint16_t n : started_) (void)cslTerminate(n);
        testing::fail_allocation_after(0);
        restore_default_neighbours();
    }
    std::uint16_t start(TestAdapter& a) {
        std::uint16_t n = 0;
        EXPECT_EQ(a.start(&n), 0);
        if (n != 0) started_.push_back(n);
        return n;
    }
    void forget(std::uint16_t n) { std::erase(started_, n); }
    std::vector<std::uint16_t> started_;

private:
    ProfileSnapshot profile_;
};

// Gives the sheet an undo copy of the range's size: the text "u" (type 1,
// its block from CSLAlloc) in every cell.
inline void give_undo_copy(CslSheetConnection& s, CslRange range, bool range_given) {
    CslCellTable t = nullptr;
    ASSERT_EQ(CSLAlloc2Dim(static_cast<std::uint32_t>(range.rows), range.columns, &t), 0);
    for (std::int32_t r = 0; r < range.rows; ++r)
        for (std::int32_t c = 0; c < range.columns; ++c) {
            void* block = nullptr;
            ASSERT_EQ(CSLAlloc(3, &block), 0);
            std::memcpy(block, "\x01u", 3);
            t[r][c].type = CSL_CELL_STRING;
            t[r][c].value.counted = static_cast<unsigned char*>(block);
        }
    s.undo = t;
    s.undo_range = range;
    s.undo_range_given = range_given ? 1 : 0;
}

// A style store that counts: each read gives the sheet's database record a
// style set of its own, each free frees one. install() puts it in the
// neighbour table (LayerTest puts the defaults back) and zeroes the counts.
struct CountingStyles {
    static inline int reads = 0;
    static inline int frees = 0;
    static std::int32_t read(CslSheetConnection* s) {
        ++reads;
        void* set = nullptr;
        (void)CSLAlloc(60, &set);
        s->database_record->styles = set;
        return 0;
    }
    static std::int32_t free(void** set) {
        ++frees;
        CSLFree(*set);
        *set = nullptr;
        return 0;
    }
    static void install() {
        reads = frees = 0;
        neighbours().vicReadStyles = &read;
        neighbours().vicFreeStyles = &free;
    }
};

}  // namespace cvn::sheet::test
