// A library of the server tree's kind for the module registry's tests: it
// does nothing but enter itself at load and leave at unload.
extern "C" __attribute__((visibility("default"))) int cvnutil_modtest_probe() {
    return 7;
}
