// Item lists: adding, finding, choosing, removing and joining items.
#include "item_list.hpp"

#include <algorithm>
#include <cstring>

namespace cvn::wizard {

// Every way of adding goes through here. The current index is taken from the size before the push,
// so it is the new item's position. Just one leading sign is dropped: "++a" is marked and stored
// as "+a". The returned pointer stays good while the list grows, since the vector moves only the
// owning pointers, and ends when the item is removed.
CListItem* CItemList::append(std::string_view text, std::unique_ptr<CListItem> item) {
    current_ = static_cast<int>(items_.size());
    if (!text.empty() && text.front() == '+') {
        marks_flag_ = true;
        add_mark(current_);
        text.remove_prefix(1);
    } else if (!text.empty() && text.front() == '-') {
        marks_flag_ = true;
        text.remove_prefix(1);
    }
    item->text = std::string(text);
    items_.push_back(std::move(item));
    last_ = items_.back().get();
    return last_;
}

void CItemList::add_mark(std::int32_t index) {
    // Room grows by at least 50 entries whenever the array is full, so a long selection does not
    // reallocate for each mark.
    if (marks_.size() == marks_.capacity()) marks_.reserve(marks_.capacity() + kMarksStep);
    marks_.push_back(index);
}

CListItem* CItemList::add(std::string_view text) {
    return append(text, std::make_unique<CListItem>());
}

CListItem* CItemList::add(std::string_view text, std::int32_t first, std::int32_t second, std::int32_t third,
                          std::int32_t fourth, double number, std::string_view value) {
    CListItem* item = add(text);
    item->first = first;
    item->second = second;
    item->third = third;
    item->value = std::string(value);
    item->number = number;
    item->fourth = fourth;
    return item;
}

CListItem* CItemList::add(std::string_view text, std::unique_ptr<CItemList> sub_list) {
    CListItem* item = add(text);
    item->sub_list = std::move(sub_list);
    return item;
}

// An empty text answers the first item of a filled list, because find treats it so; an empty list
// gets a new item with an empty text.
CListItem* CItemList::add_unique(std::string_view text) {
    if (CListItem* found = find(text)) return found;
    return add(text);
}

std::size_t CItemList::add_packed(std::span<const std::uint8_t> block) {
    std::size_t added = 0;
    std::size_t at = 0;
    while (at < block.size() && block[at] != 0) {
        // An entry takes n + 2 bytes: the length byte, n characters and the NUL. With n = 3 and 5
        // bytes left, 4 >= 5 is false and the entry is added; with 4 bytes left the loop ends.
        // Because at stays below the block's size, the subtraction cannot wrap.
        const std::size_t n = block[at];
        // The characters and their NUL must lie inside the block.
        if (n + 1 >= block.size() - at) break;
        add(std::string_view(reinterpret_cast<const char*>(block.data() + at + 1), n));
        ++added;
        at += n + 2;
    }
    return added;
}

void CItemList::add_split(std::string_view text, std::size_t blanks) {
    // With at least one blank in front, a part's own "+" or "-" is no longer the first character,
    // so append keeps it as text and sets no mark.
    const std::string prefix(blanks, ' ');
    for (;;) {
        const std::size_t tab = text.find('\t');
        // Without a tab, find gives npos and substr takes the whole rest, so "a\tb" adds two items
        // and an empty text still adds one.
        add(prefix + std::string(text.substr(0, tab)));
        if (tab == std::string_view::npos) return;
        text.remove_prefix(tab + 1);
    }
}

CListItem* CItemList::find(std::string_view text) {
    if (text.empty()) {
        current_ = 0;
        last_ = items_.empty() ? nullptr : items_.front().get();
        return last_;
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->text == text) {
            current_ = static_cast<int>(i);
            last_ = items_[i].get();
            return last_;
        }
    }
    // A failed search also moves the position, so a caller that needs the old current index must
    // use index_of, which changes nothing.
    current_ = 0;
    last_ = nullptr;
    return nullptr;
}

int CItemList::index_of(std::string_view text) const {
    if (text.empty()) return -1;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->text == text) return static_cast<int>(i);
    }
    return -1;
}

CListItem* CItemList::choose(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return nullptr;
    current_ = index;
    last_ = items_[static_cast<std::size_t>(index)].get();
    return last_;
}

std::string CItemList::text_at(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return {};
    return items_[static_cast<std::size_t>(index)]->text;
}

void CItemList::remove_last() {
    if (items_.empty()) return;
    // The last node is a plain pointer into the items, so it is cleared before the item it points
    // to is destroyed.
    if (last_ == items_.back().get()) last_ = nullptr;
    items_.pop_back();
}

void CItemList::remove_at(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return;
    if (last_ == items_[static_cast<std::size_t>(index)].get()) last_ = nullptr;
    items_.erase(items_.begin() + index);
}

void CItemList::empty() {
    current_ = 0;
    last_ = nullptr;
    marks_.clear();
    marks_.shrink_to_fit();
    marks_flag_ = false;
    items_.clear();
}

bool CItemList::is_marked(int index) const {
    return std::find(marks_.begin(), marks_.end(), index) != marks_.end();
}

Status CItemList::join(const ApiMemory& memory, char** out) const {
    *out = nullptr;
    if (items_.empty()) return Status();
    void* block = nullptr;
    if (Status s = memory.allocate(kJoinBlock, &block); !s.ok()) return s;
    // From here the block has an owner, so the early return below gives it back; release hands it
    // to the caller only after the closing NUL is written.
    auto owned = memory.own(static_cast<char*>(block));
    std::size_t at = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        std::string_view t = items_[i]->text;
        t.remove_prefix(count_leading_blanks(t));
        // Each text after the first needs one more byte for its tab. The check refuses a need
        // equal to the room left, which keeps a byte for the NUL: a single text of 64999 bytes
        // fits, one of 65000 does not.
        const std::size_t need = t.size() + (i > 0 ? 1 : 0);
        // The texts, their tabs and the closing NUL stay inside the block.
        if (need >= kJoinBlock - at) return Status(kNoMemory);
        if (i > 0) owned.get()[at++] = '\t';
        std::memcpy(owned.get() + at, t.data(), t.size());
        at += t.size();
    }
    owned.get()[at] = '\0';
    *out = owned.release();
    return Status();
}

}  // namespace cvn::wizard
