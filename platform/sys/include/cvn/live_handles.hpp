// The table of live objects behind the opaque handles an export hands out.
// A handle is a number handed out once, never an object's address: an
// address can come back from the allocator for a later object, so a handle
// that was ended would then reach that object; a number ended here is
// refused for good, and one not in the table is never dereferenced.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace cvn {

template <class T>
class LiveHandles {
public:
    // Takes the object and answers its new handle (never 0). Throws
    // std::bad_alloc when the table cannot grow; the object is then freed.
    std::uintptr_t enter(std::unique_ptr<T> object) {
        std::lock_guard<std::mutex> guard(lock_);
        const std::uintptr_t handle = ++last_;
        live_.emplace(handle, std::move(object));
        return handle;
    }

    // The object of a live handle; null for 0, an ended handle or any other
    // number. The object stays the table's.
    T* find(std::uintptr_t handle) const {
        if (handle == 0) return nullptr;
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = live_.find(handle);
        return it != live_.end() ? it->second.get() : nullptr;
    }

    // Ends a live handle and hands its object to the caller; null when the
    // handle is not live.
    std::unique_ptr<T> take(std::uintptr_t handle) {
        if (handle == 0) return nullptr;
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = live_.find(handle);
        if (it == live_.end()) return nullptr;
        std::unique_ptr<T> object = std::move(it->second);
        live_.erase(it);
        return object;
    }

private:
    mutable std::mutex lock_;
    std::unordered_map<std::uintptr_t, std::unique_ptr<T>> live_;
    std::uintptr_t last_ = 0;
};

}  // namespace cvn
