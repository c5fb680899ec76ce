// The handle-number table of the Basic bindings and the contexts' pending-
// list slot pointers (cvn/basic_handles.hpp). One mutex guards both maps;
// liveness is asked of the handle registry after it is released.
#include "cvn/basic_handles.hpp"

#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <span>
#include <utility>
#include <vector>

#include "call_checks.hpp"

namespace cvn::api {

namespace {

struct Entry {
    const void* pointer = nullptr;  // NULL while reserved
    HandleKind kind = HandleKind::Instance;
    const void* owner = nullptr;
};

struct Table {
    std::mutex lock;
    std::uint32_t next = 1;
    std::unordered_map<std::uint32_t, Entry> by_number;
    // Keyed by the kind's value: a standard container over a type of this
    // library's interface would be instantiated with default visibility.
    std::map<std::pair<const void*, std::uint8_t>, std::uint32_t> by_pointer;
    std::unordered_map<const CvnContextRec*, void*> slots;

    // The next number; 0 once every 31-bit number has been given (a Basic
    // Long stays positive).
    std::uint32_t take() noexcept {
        if (next > 0x7FFFFFFFu) return 0;
        return next++;
    }
};

Table& table() {
    static Table t;
    return t;
}

bool live(const void* pointer, HandleKind kind) noexcept {
    switch (kind) {
        case HandleKind::Instance:
            return instance_live(static_cast<const CvnInstanceRec*>(pointer));
        case HandleKind::Context:
            return context_live(static_cast<const CvnContextRec*>(pointer));
        default:
            return true;  // the outline binding drops these itself
    }
}

std::pair<const void*, std::uint8_t> key_of(const void* pointer, HandleKind kind) noexcept {
    return {pointer, static_cast<std::uint8_t>(kind)};
}

}  // namespace

std::uint32_t handle_number(const void* pointer, HandleKind kind, const void* owner) noexcept {
    if (pointer == nullptr || !live(pointer, kind)) return 0;
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    const auto key = key_of(pointer, kind);
    if (const auto it = t.by_pointer.find(key); it != t.by_pointer.end()) return it->second;
    const std::uint32_t number = t.take();
    if (number == 0) return 0;
    try {
        t.by_number.emplace(number, Entry{pointer, kind, owner});
        try {
            t.by_pointer.emplace(key, number);
        } catch (...) {
            t.by_number.erase(number);
            return 0;
        }
    } catch (...) {
        return 0;
    }
    return number;
}

void* handle_pointer(std::uint32_t number, HandleKind kind) noexcept {
    if (number == 0) return nullptr;
    const void* pointer = nullptr;
    {
        Table& t = table();
        std::lock_guard<std::mutex> hold(t.lock);
        const auto it = t.by_number.find(number);
        if (it == t.by_number.end() || it->second.kind != kind) return nullptr;
        pointer = it->second.pointer;
    }
    if (pointer == nullptr || !live(pointer, kind)) return nullptr;
    return const_cast<void*>(pointer);
}

std::uint32_t reserve_instance_number() noexcept {
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    const std::uint32_t number = t.take();
    if (number == 0) return 0;
    try {
        t.by_number.emplace(number, Entry{});
    } catch (...) {
        return 0;
    }
    return number;
}

bool bind_instance_number(std::uint32_t number, const CvnInstanceRec* instance) noexcept {
    if (!instance_live(instance)) return false;
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    const auto it = t.by_number.find(number);
    if (it == t.by_number.end() || it->second.pointer != nullptr) return false;
    const auto key = key_of(instance, HandleKind::Instance);
    if (t.by_pointer.count(key) != 0) return false;
    try {
        t.by_pointer.emplace(key, number);
    } catch (...) {
        return false;
    }
    it->second.pointer = instance;
    return true;
}

void release_instance_number(std::uint32_t number) noexcept {
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    const auto it = t.by_number.find(number);
    if (it != t.by_number.end() && it->second.pointer == nullptr) t.by_number.erase(it);
}

void drop_handle_numbers(const void* pointer) noexcept {
    if (pointer == nullptr) return;
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    t.slots.erase(static_cast<const CvnContextRec*>(pointer));
    // Breadth first through the owners; each round drops the entries of the
    // pointers found in the round before. The first round reads the one
    // pointer in place: ending a handle must work when memory is short.
    const void* const first[] = {pointer};
    std::span<const void* const> ends(first);
    std::vector<const void*> found;
    while (!ends.empty()) {
        std::vector<const void*> owned;
        for (auto it = t.by_number.begin(); it != t.by_number.end();) {
            const Entry& e = it->second;
            bool hit = false;
            for (const void* end : ends) {
                if (e.pointer == end && e.pointer != nullptr) hit = true;
                if (e.owner == end) {
                    hit = true;
                    try {
                        owned.push_back(e.pointer);
                    } catch (...) {
                        // Without room to follow its children they keep
                        // their numbers, which then resolve to pointers the
                        // live checks refuse for contexts.
                    }
                }
            }
            if (!hit) {
                ++it;
                continue;
            }
            t.by_pointer.erase(key_of(e.pointer, e.kind));
            if (e.kind == HandleKind::Context) t.slots.erase(static_cast<const CvnContextRec*>(e.pointer));
            it = t.by_number.erase(it);
        }
        found = std::move(owned);
        ends = found;
    }
}

void* context_basic_slot(const CvnContextRec* context) noexcept {
    if (!context_live(context)) return nullptr;
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    const auto it = t.slots.find(context);
    return it == t.slots.end() ? nullptr : it->second;
}

bool set_context_basic_slot(const CvnContextRec* context, void* slot) noexcept {
    if (!context_live(context)) return false;
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    if (slot == nullptr) {
        t.slots.erase(context);
        return true;
    }
    try {
        t.slots[context] = slot;
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace cvn::api
