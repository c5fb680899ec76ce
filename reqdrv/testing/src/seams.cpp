// The seams of the driver's tests: the table of memory-stack calls of the
// built driver, the one the host loads by its file. The driver exports the
// table's two calls only in a tree with the tests (testing/exports.txt,
// where their mangled names below are listed). The test program does not
// link the driver: a test that replaces the table loads it and holds it
// until the table is restored, so that the host's load is given that one
// library, and a test of the driver's loading sees it unloaded.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "cvn/reqdrv_testing.hpp"

namespace cvn::reqdrv::testing {

namespace {

void* g_driver = nullptr;

template <class F>
F driver_call(const char* name) noexcept {
    if (g_driver == nullptr) g_driver = ::dlopen(CVNREQDRV_FILE, RTLD_NOW | RTLD_LOCAL);
    void* f = g_driver != nullptr ? ::dlsym(g_driver, name) : nullptr;
    if (f == nullptr) {
        std::fprintf(stderr, "the driver's test seam %s is missing: %s\n", name, ::dlerror());
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

}  // namespace

StackCalls& stack_calls() noexcept {
    // cvn::reqdrv::stack_calls()
    return driver_call<StackCalls& (*)() noexcept>("_ZN3cvn6reqdrv11stack_callsEv")();
}

void restore_stack_calls() noexcept {
    if (g_driver == nullptr) return;
    // cvn::reqdrv::restore_stack_calls()
    driver_call<void (*)() noexcept>("_ZN3cvn6reqdrv19restore_stack_callsEv")();
    ::dlclose(g_driver);
    g_driver = nullptr;
}

}  // namespace cvn::reqdrv::testing
