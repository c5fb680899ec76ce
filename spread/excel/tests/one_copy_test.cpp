// The host stand-in registers its objects through the automation library's
// C entries; the add-in it loads links the same library by its SONAME. The
// add-in must be given the one the host already loaded, or the texts it
// allocates would be counted, and the objects it looks up registered, in a
// state the host never sees.

#include <filesystem>
#include <string>
#include <vector>

#include "addin_fixture.hpp"
#include "cvn/ole/ole.hpp"
#include "cvn/test/loaded_copies.hpp"

namespace cvn::excel::test {
namespace {

using cvn::test::loaded_copies;
using OneCopyTest = AddinTest;

TEST_F(OneCopyTest, TheHostAndTheAddinShareOneCopyOfTheAutomationLibrary) {
    ASSERT_NE(open(), 0);

    const std::vector<std::string> copies = loaded_copies("libcvnole");
    ASSERT_EQ(copies.size(), 1u);
    // The library's own file: no test copy of it is built.
    EXPECT_EQ(std::filesystem::path(copies[0]).filename(), CVNOLE_SONAME) << copies[0];

    // The add-in's own road to the text allocator is the host's, and what
    // it allocates is counted where the host counts.
    using AllocFn = decltype(&SysAllocString);
    using FreeFn = decltype(&SysFreeString);
    const auto alloc = reinterpret_cast<AllocFn>(export_named("SysAllocString"));
    const auto free_text = reinterpret_cast<FreeFn>(export_named("SysFreeString"));
    ASSERT_NE(alloc, nullptr);
    ASSERT_NE(free_text, nullptr);
    EXPECT_EQ(alloc, &SysAllocString);
    const long before = cvn::ole::live_allocations();
    BSTR text = alloc(u"shared");
    EXPECT_EQ(cvn::ole::live_allocations(), before + 1);
    free_text(text);
    EXPECT_EQ(cvn::ole::live_allocations(), before);

    // A load by SONAME is given the same copy.
    EXPECT_EQ(cvn::test::symbol_by_soname(CVNOLE_SONAME, "SysAllocString"),
              reinterpret_cast<void*>(&SysAllocString));
    EXPECT_EQ(loaded_copies("libcvnole").size(), 1u);
}

}  // namespace
}  // namespace cvn::excel::test
