// Reading and writing a named list as a section of cvnsqlx.ini: the Entries
// form ("Entries" and "Current") and the numbered form (keys 1..n), child
// lists in the sections S.E, and the repair of a Current naming no entry.
// Values are read whole, whatever their length.
#include <optional>
#include <string>

#include "cvn/w32/profile.hpp"
#include "named_list.hpp"

namespace cvn::sqlx {
namespace {

// Child sections nest one level in the profiles (P.Rules.D); a file that
// nests far deeper is read to this depth, so it cannot exhaust the stack.
constexpr int kMaxDepth = 32;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::optional<std::string> read_key(std::string_view section, std::string_view key) {
    return w32::find_profile_string(kSettingsFile, section, key);
}

std::string child_section(std::string_view section, std::string_view entry) {
    std::string s(section);
    s += '.';
    s += entry;
    return s;
}

}  // namespace

void NoteRefused(RefusedWrites& refused, std::string_view section) {
    for (const std::string& s : refused)
        if (s == section) return;
    refused.emplace_back(section);
}

void WriteProfileKey(std::string_view section, std::string_view key, std::string_view value,
                     RefusedWrites& refused) {
    if (!w32::write_profile_string(kSettingsFile, section, key, stored_value(value)))
        NoteRefused(refused, section);
}

std::string stored_value(std::string_view text) {
    const bool blank_end = !text.empty() && (is_blank(text.front()) || is_blank(text.back()));
    const bool quoted =
        text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front();
    if (!blank_end && !quoted) return std::string(text);
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

void CNamedList::LoadSection(std::string_view section) {
    load_section(section, 0);
}

void CNamedList::LoadNames(std::string_view section) {
    if (!IsEmpty()) RemoveAll();
    read_from_file_ = true;
    const std::optional<std::string> entries = read_key(section, "Entries");
    if (entries && *entries != "<undef>") {
        numbered_form_ = false;
        if (!entries->empty()) AddTokens(*entries);
    } else {
        numbered_form_ = true;
        for (int n = 1;; ++n) {
            const std::optional<std::string> value = read_key(section, std::to_string(n));
            if (!value || value->empty()) break;
            // The numbered form is written without selection marks, so a
            // value is the name whole: a dimension, table or rule ending in
            // "+" or "-" reads back as it was saved.
            AddName(*value);
        }
    }
}

void CNamedList::load_section(std::string_view section, int depth) {
    LoadNames(section);
    if (depth < kMaxDepth) {
        for (auto& entry : entries_) {
            auto child = std::make_unique<CNamedList>();
            child->load_section(child_section(section, entry->name), depth + 1);
            if (!child->IsEmpty()) entry->child = std::move(child);
        }
    }
    const std::string current = read_key(section, "Current").value_or(std::string());
    FindEntry(current);
    // A Current naming no entry is replaced by the first entry's name; a
    // valid one is left as it stands, so reading never rewrites the file.
    if (!current.empty()) {
        const std::string repaired = GetCurrentName();
        // A repair the file refuses is made again at the next reading.
        RefusedWrites ignored;
        if (repaired != current) WriteProfileKey(section, "Current", repaired, ignored);
    }
}

bool CNamedList::fits_entries_form() const {
    if (!read_from_file_ || numbered_form_) return false;
    for (const auto& entry : entries_) {
        const std::string& name = entry->name;
        if (name.find_first_of(",;\t") != std::string::npos) return false;
        // Outside selection mode a trailing "+" or "-" would be read back
        // as a selection mark and taken off the name.
        if (!selection_mode_ && !name.empty() && (name.back() == '+' || name.back() == '-')) return false;
    }
    return true;
}

void CNamedList::SaveSection(std::string_view section, RefusedWrites& refused) const {
    if (fits_entries_form()) {
        WriteProfileKey(section, "Entries", JoinEntries(), refused);
        WriteProfileKey(section, "Current", GetCurrentName(), refused);
    } else {
        if (!w32::delete_profile_section(kSettingsFile, section)) NoteRefused(refused, section);
        std::size_t written = 0;
        for (const auto& entry : entries_) {
            if (w32::write_profile_string(kSettingsFile, section, std::to_string(written + 1),
                                          stored_value(entry->name)))
                ++written;
            else
                NoteRefused(refused, section);
        }
        if (!w32::delete_profile_key(kSettingsFile, section, std::to_string(written + 1)))
            NoteRefused(refused, section);
    }
    for (const auto& entry : entries_)
        if (entry->child) entry->child->SaveSection(child_section(section, entry->name), refused);
}

void CNamedList::DeleteChildSections(std::string_view section) const {
    for (const auto& entry : entries_)
        (void)w32::delete_profile_section(kSettingsFile, child_section(section, entry->name));
}

}  // namespace cvn::sqlx
