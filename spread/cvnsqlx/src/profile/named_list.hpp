// The named list of the profile store: an ordered list of named entries,
// each optionally owning a child list, with a current entry, selection
// marks, the two section forms of cvnsqlx.ini (LoadSection, SaveSection)
// and the list and combo box transfers of the profile dialogs.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/winui/base.hpp"

namespace cvn::sqlx {

// The settings file, named without a directory so that it lives in the
// Windows directory.
inline constexpr const char* kSettingsFile = "CVNSQLX.ini";

class CNamedList;

// The sections of the settings file a commit could not write in full: the
// file refuses a section name holding "[" or "]", a value holding a line
// break, and any write when it cannot be written. Each section is noted
// once, in the order met; the dialog that committed reports them all.
using RefusedWrites = std::vector<std::string>;
// Notes section in refused unless it is noted already.
void NoteRefused(RefusedWrites& refused, std::string_view section);
// Writes key = value into section of the settings file (quoted where the
// file's rules would change it); a refusal is noted.
void WriteProfileKey(std::string_view section, std::string_view key, std::string_view value,
                     RefusedWrites& refused);

// One entry: its name (never with a selection mark) and its owned child
// list, null when absent.
class CNamedEntry {
public:
    std::string name;
    std::unique_ptr<CNamedList> child;
};

class CNamedList {
public:
    // A list position: 0 is none, else the entry's index + 1.
    using Position = std::size_t;
    static constexpr Position kNone = 0;

    CNamedList() = default;
    CNamedList(const CNamedList&) = delete;
    CNamedList& operator=(const CNamedList&) = delete;
    CNamedList(CNamedList&&) = default;
    CNamedList& operator=(CNamedList&&) = default;
    ~CNamedList() = default;

    // Appends text without child, one trailing "+" or "-" taken off as the
    // selection mark ("+" also marks the new index selected). The new entry
    // becomes current.
    Position AddEntry(std::string_view text);
    // Appends name as it stands, without child: a trailing "+" or "-" is
    // part of the name (member and dimension names of the outline). The
    // new entry becomes current.
    Position AddName(std::string_view name);
    // FindEntry; AddName when nothing of that name is there.
    Position AddEntryIfAbsent(std::string_view name);
    // AddEntry for each part of text split at ",", ";" and tab (a run of
    // separators is one, empty parts are skipped, blanks stay in names).
    // The position of the last entry added, kNone when none was.
    Position AddTokens(std::string_view text);
    // Appends an entry with an empty name owning child; it becomes current.
    Position AddEntryWithChild(std::unique_ptr<CNamedList> child);

    // The first entry named exactly name becomes current and is returned.
    // No match: the first entry becomes current (index 0) and kNone is
    // returned. An empty name: SetCurrentIndex(0).
    Position FindEntry(std::string_view name);
    // Index of the first entry named exactly name; -1 for none or an empty
    // name. The current entry stays.
    int IndexOf(std::string_view name) const;
    // kNone and no change for an empty list or an index above the count;
    // else the index becomes current (no current entry for an index equal
    // to the count or negative).
    Position SetCurrentIndex(int index);
    int GetCurrentIndex() const { return current_index_; }
    Position GetCurrentPosition() const { return current_; }
    std::string GetNameAt(int index) const;
    std::string GetCurrentName() const;

    // Iteration from GetHeadPosition(): each call gives the entry at pos
    // and moves pos on (kNone after the last).
    Position GetHeadPosition() const { return entries_.empty() ? kNone : 1; }
    std::string GetNextName(Position& pos) const;
    CNamedList* GetNextChild(Position& pos) const;

    // The current entry's child slot; with no current entry a spare slot of
    // this list, empty each time it is handed out.
    std::unique_ptr<CNamedList>& CurrentChildSlot();

    // A deep copy: entries with their child lists, current entry, selection,
    // and the form the list was read in.
    CNamedList Clone() const;

    // Deletes every entry, the selection and selection mode; current index
    // 0 and no current entry.
    void RemoveAll();
    // Appends index to the selected indices (storage grows in steps of 50).
    void MarkSelected(int index);

    // The Entries value: names joined by ",", each followed by "+" or "-"
    // in selection mode.
    std::string JoinEntries() const;
    // The selected names (all names outside selection mode) joined by ", ".
    std::string JoinSelected() const;

    // Reads section S of the settings file with the child sections S.E of
    // its entries; repairs a Current naming no entry. The Entries form's
    // names lose a trailing "+" or "-" as their selection mark; the
    // numbered form's values are the names whole.
    void LoadSection(std::string_view section);
    // Reads only the entry names of section S (either form), without child
    // lists and without touching Current.
    void LoadNames(std::string_view section);
    // Writes the list into section S and its child lists into S.E; the
    // sections the file refused are noted in refused. In the numbered form
    // an entry the file refuses is left out and the entries after it are
    // numbered on without a gap, so that they read back.
    void SaveSection(std::string_view section, RefusedWrites& refused) const;
    // Deletes the section S.E of every entry E (one level).
    void DeleteChildSections(std::string_view section) const;

    // Transfers with list and combo boxes of the profile dialogs.
    void FillListBox(winui::Hwnd list) const;
    void FillComboBox(winui::Hwnd combo) const;
    // Rebuilds the list from the box's items, each name whole; a multiple-
    // selection box gives selection mode and its selected items.
    void ReadListBox(winui::Hwnd list);
    void ReadComboBox(winui::Hwnd combo);

    int GetCount() const { return static_cast<int>(entries_.size()); }
    bool IsEmpty() const { return entries_.empty(); }
    const CNamedEntry& EntryAt(int index) const { return *entries_[static_cast<std::size_t>(index)]; }
    CNamedEntry& EntryAt(int index) { return *entries_[static_cast<std::size_t>(index)]; }
    bool selection_mode() const { return selection_mode_; }
    void set_selection_mode(bool on) { selection_mode_ = on; }
    const std::vector<int>& selected() const { return selected_; }
    std::size_t selected_capacity() const { return selected_.capacity(); }
    bool numbered_form() const { return numbered_form_; }
    // True once LoadSection has read the list from the file.
    bool read_from_file() const { return read_from_file_; }

private:
    // Entries that fit the Entries form; otherwise SaveSection writes the
    // numbered form.
    bool fits_entries_form() const;
    void load_section(std::string_view section, int depth);

    std::vector<std::unique_ptr<CNamedEntry>> entries_;
    int current_index_ = 0;
    Position current_ = kNone;
    std::vector<int> selected_;
    bool selection_mode_ = false;
    bool numbered_form_ = false;
    bool read_from_file_ = false;
    std::unique_ptr<CNamedList> spare_slot_;
};

// The profile file's value for text: text itself, or text inside one pair
// of double quotes when the profile rules would change it on reading (a
// blank or tab at either end, or a matching pair of quotes around it).
std::string stored_value(std::string_view text);

}  // namespace cvn::sqlx
