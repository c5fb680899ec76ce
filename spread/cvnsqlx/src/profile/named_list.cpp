// The named list's entries, current entry and selection marks, and the
// joins that give the Entries value and the select list.
#include "named_list.hpp"

namespace cvn::sqlx {
namespace {

constexpr std::size_t kSelectionStep = 50;

bool is_separator(char c) {
    return c == ',' || c == ';' || c == '\t';
}

}  // namespace

// Takes one trailing sign off the text: "city+" is stored as "city" and marked, "city-" as "city"
// unmarked. Either sign switches the whole list to selection mode, so entries added without a sign
// count as unselected from then on.
CNamedList::Position CNamedList::AddEntry(std::string_view text) {
    bool selected = false;
    if (!text.empty() && (text.back() == '+' || text.back() == '-')) {
        selected = text.back() == '+';
        selection_mode_ = true;
        text.remove_suffix(1);
    }
    auto entry = std::make_unique<CNamedEntry>();
    entry->name = std::string(text);
    const int index = GetCount();
    entries_.push_back(std::move(entry));
    if (selected) MarkSelected(index);
    current_index_ = index;
    // A position is the index plus one; the methods that take a position subtract it again.
    current_ = static_cast<Position>(index) + 1;
    return current_;
}

// Stores the name as given, a trailing sign included, and makes it current without touching the
// selection marks.
CNamedList::Position CNamedList::AddName(std::string_view name) {
    auto entry = std::make_unique<CNamedEntry>();
    entry->name = std::string(name);
    current_index_ = GetCount();
    entries_.push_back(std::move(entry));
    current_ = static_cast<Position>(current_index_) + 1;
    return current_;
}

// A name already there becomes the current entry through FindEntry. An empty name counts as found
// as soon as the list has an entry.
CNamedList::Position CNamedList::AddEntryIfAbsent(std::string_view name) {
    if (const Position found = FindEntry(name); found != kNone) return found;
    return AddName(name);
}

// Runs of separators yield no empty entries: ",a+;;b" adds "a", marked, and "b". Spaces are kept
// as part of the name. The result is the last position added, or kNone when the text holds only
// separators.
CNamedList::Position CNamedList::AddTokens(std::string_view text) {
    Position last = kNone;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_separator(text[i])) ++i;
        if (i > start) last = AddEntry(text.substr(start, i - start));
    }
    return last;
}

CNamedList::Position CNamedList::AddEntryWithChild(std::unique_ptr<CNamedList> child) {
    const Position at = AddName({});
    entries_.back()->child = std::move(child);
    return at;
}

// Searching moves the current entry: to the match, or on a miss back to the first entry while
// kNone is returned. IndexOf searches without this effect and answers -1 for an empty name.
CNamedList::Position CNamedList::FindEntry(std::string_view name) {
    if (name.empty()) return SetCurrentIndex(0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i]->name == name) {
            current_index_ = static_cast<int>(i);
            current_ = i + 1;
            return current_;
        }
    }
    current_index_ = 0;
    current_ = entries_.empty() ? kNone : 1;
    return kNone;
}

int CNamedList::IndexOf(std::string_view name) const {
    if (name.empty()) return -1;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i]->name == name) return static_cast<int>(i);
    return -1;
}

// An index equal to the count is accepted as "past the end": with three entries, 3 is stored with
// position kNone, while 4 changes nothing. A negative index is stored with kNone too.
CNamedList::Position CNamedList::SetCurrentIndex(int index) {
    if (entries_.empty() || index > GetCount()) return kNone;
    current_index_ = index;
    current_ = (index < 0 || index == GetCount()) ? kNone : static_cast<Position>(index) + 1;
    return current_;
}

std::string CNamedList::GetNameAt(int index) const {
    if (index < 0 || index >= GetCount()) return {};
    return EntryAt(index).name;
}

std::string CNamedList::GetCurrentName() const {
    if (current_ == kNone || current_ > entries_.size()) return {};
    return entries_[current_ - 1]->name;
}

// Returns the name at pos and moves pos on; with two entries it runs 1, 2, kNone. Loops must end
// on pos, since an entry's name may itself be empty.
std::string CNamedList::GetNextName(Position& pos) const {
    if (pos == kNone || pos > entries_.size()) {
        pos = kNone;
        return {};
    }
    std::string name = entries_[pos - 1]->name;
    pos = pos < entries_.size() ? pos + 1 : kNone;
    return name;
}

// A null result can also mean an entry without a child, so here too only pos tells the end. The
// list keeps ownership of the child.
CNamedList* CNamedList::GetNextChild(Position& pos) const {
    if (pos == kNone || pos > entries_.size()) {
        pos = kNone;
        return nullptr;
    }
    CNamedList* child = entries_[pos - 1]->child.get();
    pos = pos < entries_.size() ? pos + 1 : kNone;
    return child;
}

// Gives the owning slot itself, so a caller can replace the child. Without a current entry it is
// the spare slot, emptied on each such call, so a child put there is lost at the next one.
std::unique_ptr<CNamedList>& CNamedList::CurrentChildSlot() {
    if (current_ == kNone || current_ > entries_.size()) {
        spare_slot_.reset();
        return spare_slot_;
    }
    return entries_[current_ - 1]->child;
}

// Positions and indices held by callers lose their meaning here. The numbered_form_ and
// read_from_file_ flags keep their values.
void CNamedList::RemoveAll() {
    entries_.clear();
    selected_ = {};
    selection_mode_ = false;
    current_index_ = 0;
    current_ = kNone;
}

// Room grows in steps of 50: the first mark reserves 50, the 51st 100. Indices must arrive
// ascending and without duplicates, because both joins walk the marks once alongside the entries;
// nothing is checked here.
void CNamedList::MarkSelected(int index) {
    const std::size_t count = selected_.size();
    if (count % kSelectionStep == 0) selected_.reserve((count / kSelectionStep + 1) * kSelectionStep);
    selected_.push_back(index);
}

std::string CNamedList::JoinEntries() const {
    std::string out;
    std::size_t next = 0;  // the next selected index to meet
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!out.empty()) out += ',';
        out += entries_[i]->name;
        if (!selection_mode_) continue;
        // Only the next mark is compared: a, b, c with marks 0 and 2 give "a+,b-,c+". A mark out
        // of order would hold up those behind it.
        if (next < selected_.size() && selected_[next] == static_cast<int>(i)) {
            out += '+';
            ++next;
        } else {
            out += '-';
        }
    }
    return out;
}

std::string CNamedList::JoinSelected() const {
    std::string out;
    std::size_t next = 0;
    bool first = true;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // Outside selection mode every name is joined; in it, marks 0 and 2 of a, b, c give "a,
        // c".
        if (selection_mode_) {
            if (next >= selected_.size() || selected_[next] != static_cast<int>(i)) continue;
            ++next;
        }
        // A flag, not a test for empty output, so that an empty first name is still followed by
        // its separator.
        if (!first) out += ", ";
        out += entries_[i]->name;
        first = false;
    }
    return out;
}

// Entries own their children, so the copy is built entry by entry and each child list is cloned
// recursively. The spare slot is not carried over.
CNamedList CNamedList::Clone() const {
    CNamedList copy;
    for (const auto& entry : entries_) {
        auto e = std::make_unique<CNamedEntry>();
        e->name = entry->name;
        if (entry->child) e->child = std::make_unique<CNamedList>(entry->child->Clone());
        copy.entries_.push_back(std::move(e));
    }
    copy.current_index_ = current_index_;
    copy.current_ = current_;
    copy.selected_ = selected_;
    copy.selection_mode_ = selection_mode_;
    copy.numbered_form_ = numbered_form_;
    copy.read_from_file_ = read_from_file_;
    return copy;
}

}  // namespace cvn::sqlx
