// The programs on the shipped libraries replace the client API's sleep in the
// library itself (it exports the hook in a tree with the tests). The
// libraries that link the client API by its SONAME, and a library opened
// later by path, must be given that one library already loaded, or their
// calls would sleep in a library the hook never reached.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cvn/test/loaded_copies.hpp"
#include "cvnapi.h"

namespace {

using cvn::test::loaded_copies;

TEST(ClientApiCopy, TheLayerAndALibraryOpenedLaterShareTheClientApiThatKeepsTheSleepHook) {
    std::vector<std::string> copies = loaded_copies("libcvnapi");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(std::filesystem::path(copies[0]).filename(), CVNAPI_SONAME) << copies[0];

    // The outline API, opened by path, links the client API by its SONAME.
    void* module = ::dlopen(CVNOUTLINE_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    copies = loaded_copies("libcvnapi");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(std::filesystem::path(copies[0]).filename(), CVNAPI_SONAME) << copies[0];

    EXPECT_EQ(cvn::test::symbol_by_soname(CVNAPI_SONAME, "CvnInit"), reinterpret_cast<void*>(&CvnInit));
    ::dlclose(module);
}

}  // namespace
