// The registry of live member selection objects: one map of the process,
// guarded by one mutex (the objects themselves serve one thread at a time).
#include "handle_registry.hpp"

#include <mutex>
#include <unordered_map>

namespace cvn::msl {

namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<const void*, std::unique_ptr<CMemberSelect5>> objects;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

MSL_HANDLE register_object(std::unique_ptr<CMemberSelect5> object) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto* handle = reinterpret_cast<MSL_HANDLE>(object.get());
    r.objects.emplace(object.get(), std::move(object));
    return handle;
}

CMemberSelect5* find_object(MSL_HANDLE handle) noexcept {
    if (handle == nullptr) return nullptr;
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.objects.find(handle);
    return it != r.objects.end() ? it->second.get() : nullptr;
}

std::unique_ptr<CMemberSelect5> take_object(MSL_HANDLE handle) noexcept {
    if (handle == nullptr) return nullptr;
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.objects.find(handle);
    if (it == r.objects.end()) return nullptr;
    std::unique_ptr<CMemberSelect5> out = std::move(it->second);
    r.objects.erase(it);
    return out;
}

}  // namespace cvn::msl
