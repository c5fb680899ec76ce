// The tests run the layer's copy that keeps its internals (lib/seamed). The
// neighbours link the shipped layer by its SONAME and the layer opens them
// by path from its own folder: every one of those must be given the copy
// already loaded, or a test would see one state through the internals and
// another through the calls.
#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

#include "cvnsheet.h"
#include "layer_fixture.hpp"

namespace cvn::sheet::test {
namespace {

// The loaded objects of the given library, under its name or its copy's.
std::vector<std::string> loaded(const std::string& library) {
    std::vector<std::string> paths;
    std::pair<const std::string*, std::vector<std::string>*> query{&library, &paths};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* q = static_cast<std::pair<const std::string*, std::vector<std::string>*>*>(data);
            const std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const std::string base = path.substr(path.find_last_of('/') + 1);
            if (base.rfind(*q->first + ".so", 0) == 0 || base.rfind(*q->first + "_seamed.so", 0) == 0)
                q->second->push_back(path);
            return 0;
        },
        &query);
    return paths;
}

bool in_seamed_folder(const std::string& path) {
    return path.find("/lib/seamed/") != std::string::npos;
}

using SeamedCopyTest = LayerTest;

TEST_F(SeamedCopyTest, OneCopyOfTheLayerAndOfItsDialogsOnceTheNeighboursAreBound) {
    TestAdapter a;
    ASSERT_NE(start(a), 0);  // binds the neighbours from the layer's folder

    const std::vector<std::string> layer = loaded("libcvnsheet");
    ASSERT_EQ(layer.size(), 1u);
    EXPECT_TRUE(in_seamed_folder(layer[0])) << layer[0];
    // The dialogs' library, opened by path beside the layer, links the
    // shipped layer: it got the copy already loaded.
    const std::vector<std::string> dialogs = loaded("libcvnsheetui");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(in_seamed_folder(dialogs[0])) << dialogs[0];

    // A load by SONAME is given the same copy.
    void* by_soname = ::dlopen(CVNSHEET_SONAME, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(by_soname, nullptr);
    EXPECT_EQ(::dlsym(by_soname, "cslInit"), reinterpret_cast<void*>(&cslInit));
    ::dlclose(by_soname);
    EXPECT_EQ(loaded("libcvnsheet").size(), 1u);
}

}  // namespace
}  // namespace cvn::sheet::test
