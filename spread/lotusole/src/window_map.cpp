// The window map's entries and their held references.
#include "window_map.hpp"

#include "cvn/winui/window.hpp"

namespace cvn::lotusole {

using cvn::ole::Ref;

// The pointer is borrowed, with no reference added for the caller, so it may dangle once the entry
// is removed, replaced or pruned.
IUnknown* WindowMap::find(Hwnd frame) const {
    const auto it = entries_.find(frame);
    return it != entries_.end() ? it->second.get() : nullptr;
}

bool WindowMap::add(Hwnd frame, IUnknown* obj) {
    if (frame == nullptr || obj == nullptr || entries_.contains(frame)) return false;
    entries_.emplace(frame, Ref<IUnknown>::add(obj));
    return true;
}

void WindowMap::put(Hwnd frame, IUnknown* obj) {
    if (frame == nullptr || obj == nullptr) return;
    auto it = entries_.find(frame);
    if (it == entries_.end()) {
        entries_.emplace(frame, Ref<IUnknown>::add(obj));
    } else if (it->second.get() != obj) {
        // Keeps the old reference until the block ends, so a destructor run by its release finds
        // the new object already stored.
        Ref<IUnknown> replaced = std::move(it->second);
        it->second = Ref<IUnknown>::add(obj);
    }
}

bool WindowMap::remove(Hwnd frame) {
    const auto it = entries_.find(frame);
    if (it == entries_.end()) return false;
    // Out of the map before the release: a release may run the object's
    // destructor.
    Ref<IUnknown> held = std::move(it->second);
    entries_.erase(it);
    return true;
}

void WindowMap::prune() {
    // Gathers the references so they are released only on return; a destructor that changed the
    // map mid-loop could invalidate the iterator.
    std::vector<Ref<IUnknown>> dead;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (cvn::winui::is_window(it->first)) {
            ++it;
            continue;
        }
        dead.push_back(std::move(it->second));
        it = entries_.erase(it);
    }
}

// Copies the keys, in no set order, so a caller may change the map while walking the result.
std::vector<WindowMap::Hwnd> WindowMap::frames() const {
    std::vector<Hwnd> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
}

}  // namespace cvn::lotusole
