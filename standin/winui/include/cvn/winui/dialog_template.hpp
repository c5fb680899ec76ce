// Building a dialog template in one call: the measures, the style and the
// controls of a dialog resource.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cvn/winui/dialog.hpp"

namespace cvn::winui {

// A template of these measures and controls, placed at the origin, in the
// system font.
inline DialogTemplate dialog_template(ResId id, std::string caption, std::uint32_t style, int cx, int cy,
                                      std::vector<ItemTemplate> items) {
    DialogTemplate t;
    t.id = std::move(id);
    t.caption = std::move(caption);
    t.style = style;
    t.cx = cx;
    t.cy = cy;
    t.items = std::move(items);
    return t;
}

}  // namespace cvn::winui
