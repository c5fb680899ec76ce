// The member selection object over the test server's Acme/Plan outline,
// read through the real outline API on loopback.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>

#include "cvn/testserver/server.hpp"
#include "cvnmbrsel.h"
#include "cvn/api/dbinfo_fixture.hpp"
#include "handle_registry.hpp"

namespace cvn::msl::test {
namespace {

namespace ts = cvn::testserver;

// Asks for the count, then for one name per index, so the result keeps the object's own order.
// Failures are recorded without stopping, and the zeroed buffer keeps an unread name empty.
std::vector<std::string> dimension_names(MSL_HANDLE m) {
    std::vector<std::string> out;
    std::uint32_t count = 0;
    EXPECT_EQ(mslGetNumDimensions(m, &count), 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        char name[81] = {};
        EXPECT_EQ(mslGetDimension(m, i, name), 0);
        out.emplace_back(name);
    }
    return out;
}

TEST(MslServer, ReadsTheDimensionsInOutlineOrder) {
    cvn::test::DbInfoWorld w;
    CVN_HCTX ctx = w.active_admin();
    MSL_HANDLE m = nullptr;
    ASSERT_EQ(mslCreate(w.h, ctx, &m), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(dimension_names(m),
              (std::vector<std::string>{"Time", "Accounts", "Region", "Item", "Version"}));
    // A new handle already has an active dimension, the first one in the outline, without any call
    // to choose it.
    char active[81] = {};
    ASSERT_EQ(mslGetActiveDim(m, active), 0);
    EXPECT_STREQ(active, "Time");

    // Only the time dimension offers dynamic-time-series rules.
    CMemberSelect5* o = find_object(m);
    ASSERT_NE(o, nullptr);
    for (std::uint32_t i = 0; i < 5; ++i) {
        const CDimInfo* d = o->GetDimInfoFromDimIndex(i);
        EXPECT_EQ(d->dts, d->name == "Time" ? 1 : 0) << d->name;
    }
    ASSERT_NE(o->outline_info(), nullptr);
    EXPECT_EQ(o->outline_info()->alias_count, 2u);

    // The name lists of a dimension, read on demand from the same outline.
    CDimInfo* time = o->GetDimInfoFromDimName("Time");
    // The two loads fill separate lists, so both have to run before the searches below.
    time->LoadGenNames(o->calls(), w.h, o->outline());
    time->LoadLevelNames(o->calls(), w.h, o->outline());
    EXPECT_NE(std::find(time->generation_names.begin(), time->generation_names.end(), "Quarters"),
              time->generation_names.end());
    EXPECT_NE(std::find(time->level_names.begin(), time->level_names.end(), "Months"),
              time->level_names.end());
    CDimInfo* region = o->GetDimInfoFromDimName("Region");
    region->LoadUserAttributes(o->calls(), w.h, o->outline());
    std::vector<std::string> attributes = region->user_attributes;
    // Sorted in a copy, so the comparison does not depend on the order in which the attributes
    // were read.
    std::sort(attributes.begin(), attributes.end());
    EXPECT_EQ(attributes, (std::vector<std::string>{"Coastal", "Major"}));

    EXPECT_EQ(mslDestroy(m), 0);
}

TEST(MslServer, AnOutlineThatCannotBeReadStillGivesAHandle) {
    struct Case {
        const char* name;
        std::uint16_t code;  // the request that fails
    };
    // The two codes make creation fail at different requests; the outcome for the caller must be
    // the same.
    const Case cases[] = {{"outline information", 11601}, {"member query", 11603}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Built anew for each case, so a fault set for one request cannot reach the other case.
        cvn::test::DbInfoWorld w;
        CVN_HCTX ctx = w.active_admin();
        constexpr std::uint32_t kServerFault = 1051099;
        ts::Fault fault;
        fault.request_code = k.code;
        fault.message = ts::ScriptedMessage{kServerFault, 4, "", "", 0};
        w.server().add_fault(fault);
        MSL_HANDLE m = nullptr;
        // The server's status comes back unchanged, and the handle is set all the same. A caller
        // therefore has to destroy it even after a failed create.
        EXPECT_EQ(mslCreate(w.h, ctx, &m), static_cast<std::int32_t>(kServerFault));
        ASSERT_NE(m, nullptr);
        // Starts at 9 so that the 0 below can only have been written by the call.
        std::uint32_t count = 9;
        EXPECT_EQ(mslGetNumDimensions(m, &count), 0);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(mslDestroy(m), 0);
    }
}

TEST(MslServer, ALocalContextHasNoQueryOutline) {
    cvn::test::DbInfoWorld w;
    CVN_HCTX local = nullptr;
    ASSERT_EQ(CvnCreateLocalContext(w.h, nullptr, nullptr, &local), 0);
    MSL_HANDLE m = nullptr;
    // A local context gives its own status, 1030013, but follows the same rule: the handle is
    // filled in and must be destroyed, here before the context it was made from.
    EXPECT_EQ(mslCreate(w.h, local, &m), 1030013);
    EXPECT_NE(m, nullptr);
    EXPECT_EQ(mslDestroy(m), 0);
    EXPECT_EQ(CvnDeleteLocalContext(local), 0);
}

// The library file itself, loaded by name and bound by symbol as the
// spreadsheet layer binds it.
TEST(MslServer, TheBuiltLibraryServesItsCallers) {
    cvn::test::DbInfoWorld w;
    CVN_HCTX ctx = w.active_admin();
    // RTLD_NOW resolves the library's function references at load, so an unresolved one fails here
    // and not in a later call.
    void* lib = ::dlopen(CVNMBRSEL_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    // The pointer types are taken from the header's declarations, so the calls through them keep
    // to the declared signatures.
    auto create = reinterpret_cast<decltype(&mslCreate)>(::dlsym(lib, "mslCreate"));
    auto dimension = reinterpret_cast<decltype(&mslGetDimension)>(::dlsym(lib, "mslGetDimension"));
    auto destroy = reinterpret_cast<decltype(&mslDestroy)>(::dlsym(lib, "mslDestroy"));
    ASSERT_TRUE(create != nullptr && dimension != nullptr && destroy != nullptr);
    MSL_HANDLE m = nullptr;
    ASSERT_EQ(create(w.h, ctx, &m), 0);
    char name[81] = {};
    // With five dimensions, index 4 is the last valid one and 5 the first to be refused.
    EXPECT_EQ(dimension(m, 4, name), 0);
    EXPECT_STREQ(name, "Version");
    EXPECT_EQ(dimension(m, 5, name), 33);
    // Must come before dlclose, which may unmap the code that destroys the object.
    EXPECT_EQ(destroy(m), 0);
    ::dlclose(lib);
}

}  // namespace
}  // namespace cvn::msl::test
