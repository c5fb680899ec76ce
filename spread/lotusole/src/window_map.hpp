// The window map: from a 1-2-3 document frame to the workbook automation
// object bound for it, one reference held per entry and released when the
// entry is removed or replaced, or the map goes.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "cvn/ole/holders.hpp"
#include "cvn/winui/base.hpp"

namespace cvn::lotusole {

class WindowMap {
public:
    using Hwnd = cvn::winui::Hwnd;

    // The object stored for a frame (the map keeps its reference); null
    // when there is none.
    IUnknown* find(Hwnd frame) const;
    // Stores obj for frame unless the frame has an entry already. True when
    // it stored.
    bool add(Hwnd frame, IUnknown* obj);
    // Stores obj for frame, replacing a different object (whose reference
    // is released); the same object stays as it is.
    void put(Hwnd frame, IUnknown* obj);
    bool remove(Hwnd frame);
    // Removes the entries whose window no longer exists.
    void prune();

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::vector<Hwnd> frames() const;

private:
    std::unordered_map<Hwnd, cvn::ole::Ref<IUnknown>> entries_;
};

}  // namespace cvn::lotusole
