// The tests run the layer's copy that keeps its internals (lib/seamed). The
// neighbours link the shipped layer by its SONAME and the layer opens them
// by path from its own folder: every one of those must be given the copy
// already loaded, or a test would see one state through the internals and
// another through the calls.

#include <string>
#include <vector>

#include "cvn/test/loaded_copies.hpp"
#include "cvnsheet.h"
#include "layer_fixture.hpp"

namespace cvn::sheet::test {
namespace {

using cvn::test::in_seamed_folder;
using cvn::test::loaded_copies;
using SeamedCopyTest = LayerTest;

TEST_F(SeamedCopyTest, OneCopyOfTheLayerAndOfItsDialogsOnceTheNeighboursAreBound) {
    TestAdapter a;
    ASSERT_NE(start(a), 0);  // binds the neighbours from the layer's folder

    const std::vector<std::string> layer = loaded_copies("libcvnsheet");
    ASSERT_EQ(layer.size(), 1u);
    EXPECT_TRUE(in_seamed_folder(layer[0])) << layer[0];
    // The dialogs' library, opened by path beside the layer, links the
    // shipped layer: it got the copy already loaded.
    const std::vector<std::string> dialogs = loaded_copies("libcvnsheetui");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(in_seamed_folder(dialogs[0])) << dialogs[0];

    // A load by SONAME is given the same copy.
    EXPECT_EQ(cvn::test::symbol_by_soname(CVNSHEET_SONAME, "cslInit"), reinterpret_cast<void*>(&cslInit));
    EXPECT_EQ(loaded_copies("libcvnsheet").size(), 1u);
}

}  // namespace
}  // namespace cvn::sheet::test
