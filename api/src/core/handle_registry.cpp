// The process-wide registry of live instance and context handles. One mutex
// guards both tables; it is held only for a lookup or a change, never across
// a call out of this file.
#include "handle_registry.hpp"

#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "call_checks.hpp"
#include "cvn/basic_handles.hpp"

namespace cvn::api {

namespace {

struct Registry {
    std::mutex lock;
    std::unordered_set<const CvnInstanceRec*> instances;
    // Context -> its instance, so that ending an instance drops its contexts.
    std::unordered_map<const CvnContextRec*, const CvnInstanceRec*> contexts;
};

// Never destroyed: a library above ends the instances a host left alive
// when the process ends, and its logouts and ends still look handles up
// after the process's static objects are gone.
Registry& registry() {
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* const r = ::new (static_cast<void*>(storage)) Registry;
    return *r;
}

}  // namespace

void register_instance(CvnInstanceRec* instance) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.instances.insert(instance);
}

void unregister_instance(CvnInstanceRec* instance) noexcept {
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> hold(r.lock);
        r.instances.erase(instance);
        for (auto it = r.contexts.begin(); it != r.contexts.end();) {
            it = (it->second == instance) ? r.contexts.erase(it) : std::next(it);
        }
    }
    // The Basic bindings' numbers of the instance and of all it owned die
    // with it; no number is given twice, so a late one finds nothing.
    drop_handle_numbers(instance);
}

void register_context(CvnInstanceRec* instance, CvnContextRec* context) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.contexts[context] = instance;
}

void unregister_context(CvnContextRec* context) noexcept {
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> hold(r.lock);
        r.contexts.erase(context);
    }
    drop_handle_numbers(context);
}

bool instance_live(const CvnInstanceRec* handle) noexcept {
    if (handle == nullptr) return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.instances.count(handle) != 0;
}

bool context_live(const CvnContextRec* handle) noexcept {
    if (handle == nullptr) return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    const auto it = r.contexts.find(handle);
    return it != r.contexts.end() && r.instances.count(it->second) != 0;
}

}  // namespace cvn::api
