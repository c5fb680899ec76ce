// The tests run the layer itself, which exports its internals for them in a
// tree with the tests. The neighbours link the layer by its SONAME and the
// layer opens them by path from its own folder: every one of those must be
// given the layer already loaded, or a test would see one state through the
// internals and another through the calls. No second file of the layer or
// of its dialogs' library is built, and none is loaded.

#include <filesystem>
#include <string>
#include <vector>

#include "cvn/test/loaded_copies.hpp"
#include "cvnsheet.h"
#include "cvn/sheet/layer_fixture.hpp"

namespace cvn::sheet::test {
namespace {

using cvn::test::loaded_copies;
using OneCopyTest = LayerTest;

TEST_F(OneCopyTest, OneLayerAndOneDialogsLibraryOnceTheNeighboursAreBound) {
    TestAdapter a;
    ASSERT_NE(start(a), 0);  // binds the neighbours from the layer's folder

    const std::vector<std::string> layer = loaded_copies("libcvnsheet");
    ASSERT_EQ(layer.size(), 1u);
    EXPECT_EQ(std::filesystem::path(layer[0]).filename(), CVNSHEET_SONAME) << layer[0];
    // The dialogs' library, opened by path beside the layer, links the
    // layer: it got the one already loaded.
    const std::vector<std::string> dialogs = loaded_copies("libcvnsheetui");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(std::filesystem::path(dialogs[0]).parent_path(), std::filesystem::path(layer[0]).parent_path())
        << dialogs[0];

    // A load by SONAME is given the same layer.
    EXPECT_EQ(cvn::test::symbol_by_soname(CVNSHEET_SONAME, "cslInit"), reinterpret_cast<void*>(&cslInit));
    EXPECT_EQ(loaded_copies("libcvnsheet").size(), 1u);
}

}  // namespace
}  // namespace cvn::sheet::test
