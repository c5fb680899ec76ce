// The handle-number table of the Basic bindings and the contexts' pending-
// list slot pointers (cvn/basic_handles.hpp). One mutex guards both maps;
// liveness is asked of the handle registry after it is released.
#include "cvn/basic_handles.hpp"

#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>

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
    // The numbers each owner's end also ends, so that ending an owner costs
    // what it owns and not the size of the table.
    std::unordered_map<const void*, std::unordered_set<std::uint32_t>> by_owner;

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
            try {
                if (owner != nullptr) t.by_owner[owner].insert(number);
            } catch (...) {
                t.by_pointer.erase(key);
                throw;
            }
        } catch (...) {
            t.by_number.erase(number);
            return 0;
        }
    } catch (...) {
        return 0;
    }
    return number;
}

std::uint32_t owned_handle_number(const void* pointer, HandleKind kind, const void* owner) noexcept {
    if (pointer == nullptr) return 0;
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    const auto it = t.by_pointer.find(key_of(pointer, kind));
    if (it == t.by_pointer.end()) return 0;
    const auto entry = t.by_number.find(it->second);
    return entry != t.by_number.end() && entry->second.owner == owner ? it->second : 0;
}

namespace {

// The pointer of number as kind, when its owner is owner or any owner will
// do; NULL otherwise.
void* pointer_of(std::uint32_t number, HandleKind kind, const void* owner, bool any_owner) noexcept {
    if (number == 0) return nullptr;
    const void* pointer = nullptr;
    {
        Table& t = table();
        std::lock_guard<std::mutex> hold(t.lock);
        const auto it = t.by_number.find(number);
        if (it == t.by_number.end() || it->second.kind != kind) return nullptr;
        if (!any_owner && it->second.owner != owner) return nullptr;
        pointer = it->second.pointer;
    }
    if (pointer == nullptr || !live(pointer, kind)) return nullptr;
    return const_cast<void*>(pointer);
}

// Erases the entry at it (and its pointer's key), then, in turn, what its
// pointer owned. The owner's own index is left to the caller. Allocates
// nothing, so that ending a handle works when memory is short; the depth is
// that of the ownership chain (instance, context, outline, member).
void erase_entry(Table& t, std::unordered_map<std::uint32_t, Entry>::iterator it) noexcept;

void erase_owned(Table& t, const void* owner) noexcept {
    auto node = t.by_owner.extract(owner);
    if (node.empty()) return;
    for (const std::uint32_t number : node.mapped()) {
        const auto it = t.by_number.find(number);
        if (it != t.by_number.end()) erase_entry(t, it);
    }
}

void erase_entry(Table& t, std::unordered_map<std::uint32_t, Entry>::iterator it) noexcept {
    const Entry e = it->second;
    t.by_number.erase(it);
    if (e.pointer == nullptr) return;
    t.by_pointer.erase(key_of(e.pointer, e.kind));
    if (e.kind == HandleKind::Context) t.slots.erase(static_cast<const CvnContextRec*>(e.pointer));
    erase_owned(t, e.pointer);
}

}  // namespace

void* handle_pointer(std::uint32_t number, HandleKind kind) noexcept {
    return pointer_of(number, kind, nullptr, true);
}

void* owned_handle_pointer(std::uint32_t number, HandleKind kind, const void* owner) noexcept {
    return pointer_of(number, kind, owner, false);
}

std::size_t owned_handles(const void* owner, HandleKind kind, void** out, std::size_t capacity) noexcept {
    if (owner == nullptr) return 0;
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    const auto owned = t.by_owner.find(owner);
    if (owned == t.by_owner.end()) return 0;
    std::size_t n = 0;
    for (const std::uint32_t number : owned->second) {
        const auto it = t.by_number.find(number);
        if (it == t.by_number.end() || it->second.kind != kind || it->second.pointer == nullptr) continue;
        if (n < capacity && out != nullptr) out[n] = const_cast<void*>(it->second.pointer);
        ++n;
    }
    return n;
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
    // The pointer's own numbers (one per kind), each out of its owner's
    // index, then everything the pointer owned.
    for (const HandleKind kind : {HandleKind::Instance, HandleKind::Context, HandleKind::Outline,
                                  HandleKind::Member, HandleKind::QueriedMember}) {
        const auto key = t.by_pointer.find(key_of(pointer, kind));
        if (key == t.by_pointer.end()) continue;
        const auto it = t.by_number.find(key->second);
        if (it == t.by_number.end()) {
            t.by_pointer.erase(key);
            continue;
        }
        if (it->second.owner != nullptr) {
            if (const auto owner = t.by_owner.find(it->second.owner); owner != t.by_owner.end()) {
                owner->second.erase(it->first);
                if (owner->second.empty()) t.by_owner.erase(owner);
            }
        }
        erase_entry(t, it);
    }
    erase_owned(t, pointer);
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
