// Reporting a grid API code: the text loaded from cvngrid's string table
// through the layer (at most 255 characters), formatted in a block of the
// layer's allocator, handed to the caller's message callback, and shown in
// the error box when the callback answers non-zero.
#include "report.hpp"

#include <cstring>
#include <memory>

#include "cvn/winui/window.hpp"
#include "cvnsheet.h"

namespace cvn::grid {

namespace {

struct LayerFree {
    void operator()(void* block) const noexcept { (void)CSLFree(block); }
};
using LayerText = std::unique_ptr<char, LayerFree>;

LayerText layer_alloc(std::size_t size) {
    void* block = nullptr;
    if (size > 0x7FFFFFFF || CSLAlloc(static_cast<std::int32_t>(size), &block) != 0) return nullptr;
    return LayerText(static_cast<char*>(block));
}

// The raw text, cut to 255 characters as the layer cuts; null when it
// cannot be loaded.
LayerText load_text(Text text) {
    constexpr std::uint16_t kBufferSize = 256;
    LayerText buffer = layer_alloc(kBufferSize);
    if (!buffer) return nullptr;
    const std::int32_t n =
        LoadResString(own_module(), 0, static_cast<std::uint16_t>(text), buffer.get(), kBufferSize);
    if (n <= 0) return nullptr;
    // Shrink the buffer to the text.
    void* block = buffer.get();
    if (CSLRealloc(n + 1, &block) != 0) return buffer;
    (void)buffer.release();
    return LayerText(static_cast<char*>(block));
}

std::string fill(std::string_view format, std::string_view name, int position) {
    std::string out;
    out.reserve(format.size() + name.size() + 11);
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd')) {
            if (format[i + 1] == 's')
                out += name;
            else
                out += std::to_string(position);
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace

std::string report_text(Text text, std::string_view export_name, int position) noexcept {
    try {
        const LayerText raw = load_text(text);
        if (!raw) return "Error";
        const std::string filled = fill(raw.get(), export_name, position);
        // The message is built in a block of the layer's allocator, as every
        // buffer handed to the callback is.
        const LayerText block = layer_alloc(filled.size() + 1);
        if (!block) return "Error";
        std::memcpy(block.get(), filled.c_str(), filled.size() + 1);
        return std::string(block.get());
    } catch (...) {
        return "Error";
    }
}

namespace {

Status tell(const Reporter& reporter, std::int32_t code, const std::string& message) noexcept {
    const std::int32_t answer = reporter.callback(static_cast<std::int32_t>(reporter.user_data), code,
                                                  kReportLevel, message.c_str(), message.c_str());
    if (answer != 0)
        (void)CSLMessageBox(cvn::winui::get_active_window(), message.c_str(), kErrorCaption, kErrorBoxStyle);
    return code;
}

}  // namespace

Status report(const Reporter& reporter, std::int32_t code, Text text, std::string_view export_name,
              int position) noexcept {
    if (reporter.callback == nullptr) return code;
    return tell(reporter, code, report_text(text, export_name, position));
}

Status report_with(const Reporter& reporter, std::int32_t code, Text text, std::string_view export_name,
                   std::string_view detail) noexcept {
    if (reporter.callback == nullptr) return code;
    try {
        return tell(reporter, code, report_text(text, export_name) + std::string(detail));
    } catch (...) {
        return tell(reporter, code, "Error");
    }
}

}  // namespace cvn::grid
