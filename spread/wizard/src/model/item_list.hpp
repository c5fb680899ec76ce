// Item lists: the lists of texts (with numbers) that the query model keeps
// its dimension names, restrictions and sorts in, with a current position
// and optional selection marks, and the routines that fill list and combo
// boxes from a list and read them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api_memory.hpp"
#include "cvn/winui/base.hpp"

namespace cvn::wizard {

class CItemList;

// The text of line i of a list box (combo false) or combo box; empty for a
// line the box does not have.
std::string box_line(winui::Hwnd box, int i, bool combo);

// One entry: a text and the numbers the query model gives meaning to
// (restrictions and sorts); dimension lists use the text alone.
struct CListItem {
    std::string text;
    std::int32_t first = -1;
    std::int32_t second = -1;
    std::int32_t third = -1;
    std::string value;  // the value text of a restriction
    double number = 0;  // the restriction value as parsed (not in query files)
    std::int32_t fourth = -1;
    std::unique_ptr<CItemList> sub_list;  // destroyed with the item
};

class CItemList {
public:
    // Longest line read from a combo box (bytes), and the block join texts
    // writes into (bytes, with its NUL).
    static constexpr std::size_t kComboLineMax = 511;
    static constexpr std::size_t kJoinBlock = 65000;
    // The marks array grows by this many entries at a time.
    static constexpr std::size_t kMarksStep = 50;

    CItemList() = default;
    CItemList(const CItemList&) = delete;
    CItemList& operator=(const CItemList&) = delete;

    // Appends an item; current index := its position. A text starting with
    // "+" is a marked item (marks flag set, its index marked, the "+"
    // dropped); one starting with "-" sets the marks flag (the "-" dropped).
    CListItem* add(std::string_view text);
    // The same, then the numbers, the value text and the double.
    CListItem* add(std::string_view text, std::int32_t first, std::int32_t second, std::int32_t third,
                   std::int32_t fourth, double number, std::string_view value);
    // The same as add(text), carrying a sub-list.
    CListItem* add(std::string_view text, std::unique_ptr<CItemList> sub_list);
    // The item of that text, else a new one.
    CListItem* add_unique(std::string_view text);
    // Each entry of a packed block (a length byte, the characters, a NUL;
    // a zero length byte ends it). An entry that runs past the block's end
    // ends the adding. Answers how many were added.
    std::size_t add_packed(std::span<const std::uint8_t> block);
    // Each tab-separated part of text, prefixed with `blanks` blanks.
    void add_split(std::string_view text, std::size_t blanks);

    // The first item of that text (byte for byte); current index and last
    // node follow it. An empty text chooses index 0. Not found: null, and
    // current index and last node are reset.
    CListItem* find(std::string_view text);
    // Position of the first item of that text, -1 when none (and for an
    // empty text).
    int index_of(std::string_view text) const;
    // Makes index current; null (nothing changes) outside the list.
    CListItem* choose(int index);
    // The item's text; empty outside the list.
    std::string text_at(int index) const;
    void remove_last();
    // Destroys the item at index (nothing outside the list).
    void remove_at(int index);
    // Destroys every item and clears current index, last node and marks.
    void empty();
    // The texts without their leading blanks, joined by tabs, in a block of
    // 65000 bytes of the instance (null for an empty list). Texts that do
    // not fit the block give the no-memory status and no block.
    Status join(const ApiMemory& memory, char** out) const;

    std::size_t size() const { return items_.size(); }
    bool is_empty() const { return items_.empty(); }
    CListItem* at(std::size_t i) const { return i < items_.size() ? items_[i].get() : nullptr; }
    int current() const { return current_; }
    void set_current(int index) { current_ = index; }
    CListItem* last_node() const { return last_; }
    const std::vector<std::int32_t>& marks() const { return marks_; }
    bool has_marks() const { return marks_flag_; }
    bool is_marked(int index) const;

    // ---- Boxes (list and combo boxes of the window system) ----
    // Reset, add every text; with marks select exactly the marked lines;
    // horizontal extent := widest text in the box's font; select the
    // current index.
    void fill_list_box(winui::Hwnd box) const;
    void fill_combo_box(winui::Hwnd box) const;
    // Reset, add every text selected, caret on line 0.
    void fill_list_box_all_selected(winui::Hwnd box) const;
    // Selects each item's exact text in the box (the current line of a
    // single-selection box).
    void select_listed(winui::Hwnd box) const;
    // Every line of the box; a multiple-selection box's selected lines
    // become the marks, else its current line the current index.
    void read_list_box(winui::Hwnd box);
    // Every line of a combo box (each cut at 511 bytes) in its order; its
    // current line becomes the current index.
    void read_combo_box(winui::Hwnd box);
    // A box whose line 0 stands for "all": true ("all") when line 0 is
    // selected, when the box has one line, or when nothing is selected
    // (the caret line is then selected); the list then holds every line
    // from 1 on (a one-line box: that line), all marked. Otherwise the
    // list holds the lines from 1 on with the selected ones marked
    // (indices shifted by one), and the answer is false.
    bool read_selection_with_all(winui::Hwnd box);

private:
    CListItem* append(std::string_view text, std::unique_ptr<CListItem> item);
    void add_mark(std::int32_t index);

    std::vector<std::unique_ptr<CListItem>> items_;
    int current_ = 0;
    CListItem* last_ = nullptr;
    std::vector<std::int32_t> marks_;
    bool marks_flag_ = false;
};

}  // namespace cvn::wizard
