// The count of living automation objects made on the header-only base
// (cvn/ole/dispatch.hpp), and the following of VARIANT references.
#include <atomic>

#include "cvn/ole/dispatch.hpp"

namespace {
std::atomic<long> g_live_objects{0};
}  // namespace

void CvnOleCountDispatchObject(int change) {
    g_live_objects += change;
}

long CvnOleLiveDispatchObjects() {
    return g_live_objects.load();
}

namespace cvn::ole {

const VARIANT* deref(const VARIANT* v) {
    // A chain of references ends; the bound keeps a loop from spinning.
    for (int i = 0; v != nullptr && v->vt == VT_VARIANT && i < 64; ++i) v = v->pvarVal;
    return v;
}

}  // namespace cvn::ole
