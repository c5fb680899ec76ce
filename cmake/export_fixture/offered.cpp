// A library that offers two C++ names: one another library takes, and one
// that nothing shipped takes (a test seam planted in the export list).
namespace cvn::fixture {

__attribute__((visibility("default"))) int taken_name(int v) {
    return v + 1;
}
__attribute__((visibility("default"))) int planted_name(int v) {
    return v + 2;
}

}  // namespace cvn::fixture
