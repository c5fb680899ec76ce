// Registers the process-wide sandbox of the layer's tests.
#include "cvn/sheet/layer_fixture.hpp"

namespace cvn::sheet::test {
LayerEnvironment* LayerEnvironment::instance_ = nullptr;
namespace {
const bool registered = [] {
    LayerEnvironment::instance_ = new LayerEnvironment;
    ::testing::AddGlobalTestEnvironment(LayerEnvironment::instance_);
    return true;
}();
}  // namespace
}  // namespace cvn::sheet::test
