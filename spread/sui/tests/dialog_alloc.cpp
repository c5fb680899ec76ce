// The cascade browse and the region login with the counting allocator
// ahead of the layer's: the browse's parameter block is freed, a browse
// whose block cannot be had changes nothing, the login grows its blocks to
// the text's length plus one, and a block that cannot be grown leaves both
// fields as they were.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <string>

#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvnsheetui.h"
#include "test_alloc.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CVN_SUI_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CVN_SUI_ASAN 1
#endif
#ifdef CVN_SUI_ASAN
// The sanitizer's own record of a block's size (its public interface).
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace ui = cvn::winui;
namespace ta = cvn::clues::testalloc;

namespace {

// The size the block was asked for (at least that much without ASan).
std::size_t block_size(const void* p) {
#ifdef CVN_SUI_ASAN
    return __sanitizer_get_allocated_size(p);
#else
    return malloc_usable_size(const_cast<void*>(p));
#endif
}

char* layer_text(const char* s) {
    void* p = nullptr;
    EXPECT_EQ(CSLAlloc(static_cast<std::int32_t>(std::strlen(s) + 1), &p), 0);
    std::memcpy(p, s, std::strlen(s) + 1);
    return static_cast<char*>(p);
}

struct Region {
    CslLinkPartition rec{};
    CslLinkEntry entry{};
    Region(const char* user, const char* password) {
        ui::reset();
        ta::fail_after(0);
        rec.server = layer_text("olap2");
        rec.application = layer_text("Acme");
        rec.database = layer_text("Plan");
        rec.user = layer_text(user);
        rec.password = layer_text(password);
        entry.kind = CSL_LINK_PARTITION;
        entry.record = &rec;
    }
    ~Region() {
        ta::fail_after(0);
        for (char* p : {rec.server, rec.application, rec.database, rec.user, rec.password}) CSLFree(p);
    }
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
};

struct Cascade {
    CslInstance host{};
    CslCascadeRecord rec{};
    CslCascadeMember node{};
    char name[5] = "Qtr1";
    Cascade() {
        ui::reset();
        ta::fail_after(0);
        rec.instance = &host;
        rec.result = 77;
        node.name = name;
    }
};

}  // namespace

TEST(DialogAlloc, LoginGrowsTheEmptyUserBlockToTheNameAndOne) {
    Region r("", "pw");
    ASSERT_EQ(block_size(r.rec.user), 1u);
    ui::Driver d;
    d.when("241").set_text(1211, "twelve_chars").set_text(1212, "").press(1206);
    EXPECT_EQ(suiLRegLoginDlg(&r.entry, nullptr), SUI_CONFIRMED);
    EXPECT_STREQ(r.rec.user, "twelve_chars");
    EXPECT_EQ(block_size(r.rec.user), 13u);
    EXPECT_STREQ(r.rec.password, "");
    EXPECT_EQ(block_size(r.rec.password), 3u);  // a shorter text keeps its block
}

// Failing the first or the second growth: -14, both texts as they were.
TEST(DialogAlloc, LoginWhoseBlockCannotGrowChangesNeitherField) {
    for (long n : {1L, 2L}) {
        SCOPED_TRACE(n);
        Region r("u", "p");
        const long live = ta::live_blocks();
        ui::Driver d;
        d.when("241")
            .set_text(1211, "a_longer_user")
            .set_text(1212, "a_longer_password")
            .run([n](ui::Hwnd) { ta::fail_after(n); })
            .press(1206);
        EXPECT_EQ(suiLRegLoginDlg(&r.entry, nullptr), SUI_NOT_SHOWN);
        ta::fail_after(0);
        EXPECT_STREQ(r.rec.user, "u");
        EXPECT_STREQ(r.rec.password, "p");
        EXPECT_EQ(ta::live_blocks(), live);
    }
}

// The browse's parameter block is the allocator's and is freed; when it
// cannot be had no dialog is shown and nothing changes.
TEST(DialogAlloc, BrowseFreesItsParameterBlock) {
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        Cascade c;
        const long live = ta::live_blocks();
        const long calls = ta::calls();
        ui::Driver d;
        std::string page;
        d.when("PropertySheet")
            .set_text(1108, "typed")
            .run([fail](ui::Hwnd) { ta::fail_after(fail ? 1 : 0); })
            .press(1113)
            .capture(&page)
            .press(ui::IDOK);
        if (!fail) d.when("CSCMBRBROWSE").press(ui::IDCANCEL);
        EXPECT_EQ(suiCascadeDialog(&c.rec, &c.node, nullptr), SUI_CONFIRMED);
        ta::fail_after(0);
        EXPECT_TRUE(d.unused().empty());
        EXPECT_EQ(ta::calls(), calls + 1);
        EXPECT_EQ(ta::live_blocks(), live);
        // Cancelled: status -9 and the page shows the record's (empty) folder;
        // not shown: the status and the typed folder stay.
        EXPECT_EQ(c.rec.result, fail ? 77 : -9);
        EXPECT_EQ(std::string(c.rec.folder), fail ? "typed" : "");
        for (const std::string& line : d.log())
            EXPECT_EQ(line.find("message box"), std::string::npos) << line;
    }
}
