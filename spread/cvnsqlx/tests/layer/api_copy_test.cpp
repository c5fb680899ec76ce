// The programs on the shipped libraries replace the client API's sleep
// through its copy that keeps the hook (lib/seamed/api). The libraries that
// link the client API by its SONAME, and a library opened later by path, must
// be given that copy already loaded, or their calls would sleep in a library
// the hook never reached.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvn/test/loaded_copies.hpp"
#include "cvnapi.h"

namespace {

using cvn::test::in_seamed_folder;
using cvn::test::loaded_copies;

TEST(ClientApiCopy, TheLayerAndALibraryOpenedLaterShareTheCopyThatKeepsTheSleepHook) {
    std::vector<std::string> copies = loaded_copies("libcvnapi");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(in_seamed_folder(copies[0])) << copies[0];

    // The outline API, opened by path, links the shipped client API by its
    // SONAME.
    void* module = ::dlopen(CVNOUTLINE_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    copies = loaded_copies("libcvnapi");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(in_seamed_folder(copies[0])) << copies[0];

    EXPECT_EQ(cvn::test::symbol_by_soname(CVNAPI_SONAME, "CvnInit"), reinterpret_cast<void*>(&CvnInit));
    ::dlclose(module);
}

}  // namespace
