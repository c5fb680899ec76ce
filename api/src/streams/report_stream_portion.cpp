// Report script portions: see report_stream_portion.hpp.
#include "report_stream_portion.hpp"

namespace cvn::api {

namespace {

bool is_white(const char* ch) noexcept {
    const auto b = static_cast<unsigned char>(*ch);
    return b == ' ' || (b >= '\t' && b <= '\r');
}

}  // namespace

std::size_t next_report_portion(GCLOCALE locale, std::string_view text) noexcept {
    if (text.size() <= kReportPortionBytes) return text.size();
    // The window is copied so that the stepping functions, which stop at a
    // NUL, see exactly its bytes.
    char window[kReportPortionBytes + 1];
    text.copy(window, kReportPortionBytes);
    window[kReportPortionBytes] = '\0';
    const char* start = window;
    const char* ch = GCPrevChar(locale, start, window + kReportPortionBytes, 0);
    while (ch != start && !is_white(ch)) ch = GCPrevChar(locale, start, ch, 0);
    if (ch == start) return kReportPortionBytes;  // no break: the whole window
    return static_cast<std::size_t>(ch - start) + static_cast<std::size_t>(GCByteLength(locale, ch, 0));
}

std::vector<std::string_view> report_portions(GCLOCALE locale, std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t n = next_report_portion(locale, text);
        out.push_back(text.substr(0, n));
        text.remove_prefix(n);
    }
    return out;
}

}  // namespace cvn::api
