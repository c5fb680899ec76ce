// Grid geometry and word wrapping over sizes and a text measurer.
#include "grid_geometry.hpp"

#include <algorithm>

#include "mbtext32.h"

namespace cvn::anx {

CellRange CellRange::spanned(Cell a, Cell b) {
    return {std::min(a.row, b.row), std::min(a.col, b.col), std::max(a.row, b.row), std::max(a.col, b.col)};
}

int Axis::fixed_extent() const {
    int sum = 0;
    for (int i = 0; i < fixed && i < count(); ++i) sum += size(i);
    return sum;
}

int Axis::total() const {
    int sum = 0;
    for (int s : *sizes) sum += s;
    return sum;
}

// Gives an item's start in pixels, also for items scrolled away. With sizes 50, 20, 30, 40, 1
// fixed and item 3 first, item 3 starts at 50 and item 2 at 50 - 30 = 20, under the fixed one.
int Axis::position(int i) const {
    if (i < fixed) {
        int sum = 0;
        for (int k = 0; k < i; ++k) sum += size(k);
        return sum;
    }
    int p = fixed_extent();
    const int first = first_visible();
    if (i >= first) {
        for (int k = first; k < i; ++k) p += size(k);
    } else {
        for (int k = i; k < first; ++k) p -= size(k);
    }
    return p;
}

int Axis::hit(int p) const {
    if (p < 0) return -1;
    int edge = 0;
    for (int i = 0; i < fixed && i < count(); ++i) {
        edge += size(i);
        if (p < edge) return i;
    }
    // Continues from the fixed edge with the first visible item, so scrolled-out ones are never
    // hit. A size of 0 cannot be hit either.
    for (int i = first_visible(); i < count(); ++i) {
        edge += size(i);
        if (p < edge) return i;
    }
    return -1;
}

// The last item may be cut off by the limit; if none shows, the result is one before the first
// visible.
int Axis::last_visible(int limit) const {
    int last = first_visible() - 1;
    int p = fixed_extent();
    for (int i = first_visible(); i < count() && p < limit; ++i) {
        last = i;
        p += size(i);
    }
    return last;
}

bool Axis::fully_visible(int i, int limit) const {
    if (i < 0 || i >= count()) return false;
    if (i >= fixed && i < first_visible()) return false;
    return position(i) + size(i) <= limit;
}

ScrollLimits scroll_limits(const Axis& rows, const Axis& cols, int width, int height, int bar) {
    bool over_v = rows.total() > height;
    bool over_h = cols.total() > width;
    if (!over_v && !over_h) return {};
    // One bar alone narrows the other direction by its size.
    if (over_v && !over_h) over_h = cols.total() > width - bar;
    if (over_h && !over_v) over_v = rows.total() > height - bar;
    // At the limit the last item stands first after the fixed ones: 10 rows with 1 fixed give 8,
    // and 1 + 8 is row 9.
    return {over_v ? std::max(0, rows.count() - rows.fixed - 1) : 0,
            over_h ? std::max(0, cols.count() - cols.fixed - 1) : 0};
}

void spread(std::vector<int>& sizes, int space, int reserve) {
    if (sizes.empty()) return;
    int total = 0;
    for (int s : sizes) total += s;
    if (total >= space) return;
    const int spare = space - total - reserve;
    if (spare <= 0) return;
    const int n = static_cast<int>(sizes.size());
    // The remainder goes to the first items one by one: a spare of 20 over 3 items adds 7, 7 and
    // 6.
    for (int i = 0; i < n; ++i) sizes[static_cast<std::size_t>(i)] += spare / n + (i < spare % n ? 1 : 0);
}

namespace {

// Characters may take several bytes, so the wrapping advances by whole characters and does not
// split one.
std::size_t char_length(const std::string& s, std::size_t at) {
    return static_cast<std::size_t>(GCByteLength(0, s.c_str() + at, 0));
}

}  // namespace

// Breaks lines at the last blank that fits, or inside a word that has none. A line must stay
// narrower than width, not equal to it.
std::string wrap_text(std::string_view text, int width, const MeasureWidth& measure) {
    std::string s(text);
    if (measure(s) < width) return s;
    std::size_t line = 0;
    std::size_t blank = std::string::npos;  // last blank after a non-blank of this line
    bool nonblank = false;
    std::size_t i = 0;
    auto new_line = [&](std::size_t at) {
        line = at;
        blank = std::string::npos;
        nonblank = false;
        // Scanning resumes at the new line's start, so characters carried over from the old line
        // are measured again.
        i = at;
    };
    while (i < s.size()) {
        if (s[i] == '\n') {
            new_line(i + 1);
            continue;
        }
        const std::size_t len = char_length(s, i);
        if (measure(std::string_view(s).substr(line, i + len - line)) < width) {
            if (s[i] == ' ') {
                if (nonblank) blank = i;
            } else {
                nonblank = true;
            }
            i += len;
            continue;
        }
        if (blank != std::string::npos) {
            // The blank becomes the break, keeping the length. At one unit per character and width
            // 4, "ab cd" fails at "ab c" and turns into "ab" and "cd".
            s[blank] = '\n';
            new_line(blank + 1);
        } else if (s[i] == ' ') {
            s[i] = '\n';
            new_line(i + 1);
        } else if (i > line) {
            s.insert(i, 1, '\n');
            new_line(i + 1);
        } else {
            // Without this exit the loop would insert breaks forever; the rest stays unwrapped.
            break;  // not even one character fits
        }
    }
    return s;
}

TextBlock text_block(std::string_view text, const MeasureWidth& measure) {
    TextBlock b;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        const std::string_view piece =
            text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        b.width = std::max(b.width, measure(piece));
        // Empty text counts as one line, and a final line break adds an empty one.
        ++b.lines;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return b;
}

}  // namespace cvn::anx
