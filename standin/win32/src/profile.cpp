// Private profile files: parsing into lines, reads, and updates written
// through a temporary file.
#include "cvn/w32/profile.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "cvn/sys_paths.hpp"
#include "cvn/util/text_file.hpp"

namespace cvn::w32 {
namespace {
using util::read_file;
using util::replace_file;
using util::split_lines;
using util::trim;

// One lock for every profile update in the process: a read-modify-write of
// one file must not interleave with another thread's.
std::mutex& profile_lock() {
    // The mutex is not recursive, so a function that holds it must not call another that takes it.
    // get_profile_string and get_profile_int therefore take no lock themselves and rely on
    // find_profile_string.
    static std::mutex m;
    return m;
}

// A parsed line: its kind, and for sections and entries the name and value.
struct Line {
    // Other stands for blank lines, comments and malformed lines; name and value stay empty, and
    // updates carry such lines over as they are.
    enum Kind { Other, Section, Entry } kind = Other;
    // Both are views into the string handed to parse_line and go stale once that string changes or
    // moves.
    std::string_view name;
    std::string_view value;
};

// Sorts a line by its first character, then by the first '='. "[ Main ] x" gives the section
// "Main", with the text after the bracket ignored; "a = b=c" gives the key "a" and the value
// "b=c".
Line parse_line(std::string_view raw) {
    Line l;
    const std::string_view t = trim(raw);
    if (t.empty() || t.front() == ';') return l;
    if (t.front() == '[') {
        const std::size_t close = t.find(']');
        // A header without its closing bracket counts as Other, even if it holds an '=', so it
        // neither opens nor ends a section.
        if (close == std::string_view::npos) return l;
        l.kind = Line::Section;
        l.name = trim(t.substr(1, close - 1));
        return l;
    }
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return l;
    l.kind = Line::Entry;
    l.name = trim(t.substr(0, eq));
    l.value = trim(t.substr(eq + 1));
    return l;
}

std::string_view strip_quotes(std::string_view v) {
    // The size check keeps a lone quote from being matched with itself. One pair is removed at
    // most, and a mismatched pair such as "x' stays whole.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v.remove_prefix(1);
        v.remove_suffix(1);
    }
    return v;
}

// The file's lines and where the first section of a name starts and ends.
struct ProfileText {
    std::vector<std::string> lines;
    bool exists = false;

    // Index of the first "[section]" line, or npos.
    std::size_t find_section(std::string_view section) const {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Line l = parse_line(lines[i]);
            if (l.kind == Line::Section && same_name(l.name, section)) return i;
        }
        return std::string::npos;
    }
    // One past the section's last line (the next section header or the end).
    std::size_t section_end(std::size_t header) const {
        // The header must be skipped first, or the scan would stop on it at once.
        std::size_t i = header + 1;
        while (i < lines.size() && parse_line(lines[i]).kind != Line::Section) ++i;
        return i;
    }
    std::string text() const {
        std::string out;
        for (const std::string& l : lines) {
            out += l;
            // The last line gets its line end too, and a file read with bare LF ends comes out
            // with CR LF throughout after its first rewrite.
            out += "\r\n";
        }
        return out;
    }
};

ProfileText load(const std::string& path) {
    ProfileText p;
    if (auto content = read_file(path)) {
        p.exists = true;
        p.lines = split_lines(*content);
    }
    return p;
}

bool has_line_break(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// A bracket inside the name would not survive reading back: "a]b" would be parsed as the section
// "a".
bool valid_section(std::string_view s) {
    return !trim(s).empty() && !has_line_break(s) && s.find_first_of("[]") == std::string_view::npos;
}

bool valid_key(std::string_view k) {
    // A key starting with '[' or ';' would be read back as a header or a comment, and one holding
    // '=' would be cut at it.
    return !trim(k).empty() && !has_line_break(k) && k.find('=') == std::string_view::npos &&
           trim(k).front() != '[' && trim(k).front() != ';';
}

}  // namespace

std::string profile_path(std::string_view file) {
    if (file.empty()) return {};
    if (file.find_first_of("\\/") == std::string_view::npos) {
        // A Windows directory that cannot be used holds no profile: every
        // read gives the default and every write fails.
        const std::string dir = sys::windows_dir();
        return dir.empty() ? std::string() : sys::map_path(dir + "/" + std::string(file));
    }
    return sys::map_path(file);
}

std::optional<std::string> find_profile_string(std::string_view file, std::string_view section,
                                               std::string_view key) {
    std::lock_guard lock(profile_lock());
    const ProfileText p = load(profile_path(file));
    const std::size_t head = p.find_section(section);
    if (head == std::string::npos) return std::nullopt;
    // Later sections of the same name are not searched, even when the key is missing from this
    // one.
    const std::size_t end = p.section_end(head);
    for (std::size_t i = head + 1; i < end; ++i) {
        const Line l = parse_line(p.lines[i]);
        if (l.kind == Line::Entry && same_name(l.name, key)) return std::string(strip_quotes(l.value));
    }
    return std::nullopt;
}

std::string get_profile_string(std::string_view file, std::string_view section, std::string_view key,
                               std::string_view def) {
    // An entry that exists with an empty value counts as found, so def is not used for it.
    if (auto v = find_profile_string(file, section, key)) return *v;
    while (!def.empty() && (def.back() == ' ' || def.back() == '\t')) def.remove_suffix(1);
    return std::string(def);
}

std::size_t get_profile_string(std::string_view file, std::string_view section, std::string_view key,
                               std::string_view def, char* buf, std::size_t size) {
    if (buf == nullptr || size == 0) return 0;
    const std::string v = get_profile_string(file, section, key, def);
    // One byte is kept for the terminator: "hello" with size 4 copies "hel" and returns 3.
    const std::size_t n = std::min(v.size(), size - 1);
    std::memcpy(buf, v.data(), n);
    buf[n] = '\0';
    return n;
}

// Parses the digits by hand up to the first other character: "-12ab" gives -12, while "+5" and
// "abc" give 0.
int get_profile_int(std::string_view file, std::string_view section, std::string_view key, int def) {
    const auto v = find_profile_string(file, section, key);
    if (!v) return def;
    std::string_view s = *v;
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    long long n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        // Holding n at 2147483648 keeps long digit strings from overflowing, yet leaves room for
        // INT_MIN once negated; without the sign the final clamp brings it down to 2147483647.
        if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) n = -n;
    return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

bool write_profile_string(std::string_view file, std::string_view section, std::string_view key,
                          std::string_view value) {
    // Checked before the file is touched, so a refused call changes nothing.
    if (!valid_section(section) || !valid_key(key) || has_line_break(value)) return false;
    std::lock_guard lock(profile_lock());
    const std::string path = profile_path(file);
    // Loaded under the same lock as the write below, so another thread's update cannot fall in
    // between and be lost.
    ProfileText p = load(path);
    const std::string entry = std::string(trim(key)) + "=" + std::string(value);
    std::size_t head = p.find_section(section);
    if (head == std::string::npos) {
        // Sets the new section off with a blank line, unless the file is empty or already ends in
        // one.
        if (!p.lines.empty() && !trim(p.lines.back()).empty()) p.lines.emplace_back();
        p.lines.push_back("[" + std::string(trim(section)) + "]");
        p.lines.push_back(entry);
        return replace_file(path, p.text());
    }
    const std::size_t end = p.section_end(head);
    // Without any entry in the section, the new one goes straight below the header. With "[s]",
    // "a=1", a blank line and "[t]", insert_at ends at 2, so the new entry lands before the blank
    // line.
    std::size_t insert_at = head + 1;
    for (std::size_t i = head + 1; i < end; ++i) {
        const Line l = parse_line(p.lines[i]);
        if (l.kind == Line::Entry && same_name(l.name, key)) {
            // Built as a separate string because l.name points into p.lines[i], which is replaced
            // below.
            std::string line = std::string(l.name) + "=" + std::string(value);  // the key keeps its spelling
            // The same line again leaves the file as it is (no rewrite, no
            // flush to disk): callers write settings back on every use.
            if (line == p.lines[i]) return true;
            p.lines[i] = std::move(line);
            return replace_file(path, p.text());
        }
        if (l.kind == Line::Entry)
            insert_at = i + 1;  // after the section's last entry, before trailing blanks
    }
    p.lines.insert(p.lines.begin() + static_cast<std::ptrdiff_t>(insert_at), entry);
    return replace_file(path, p.text());
}

// Copies the header and what precedes it, then the section's lines without the key, then the rest.
// Duplicates of the key in this section go as well, so a later one cannot surface as the value;
// other sections of the same name are left alone.
bool delete_profile_key(std::string_view file, std::string_view section, std::string_view key) {
    std::lock_guard lock(profile_lock());
    const std::string path = profile_path(file);
    ProfileText p = load(path);
    const std::size_t head = p.find_section(section);
    if (head == std::string::npos) return true;
    const std::size_t end = p.section_end(head);
    std::vector<std::string> kept(p.lines.begin(), p.lines.begin() + static_cast<std::ptrdiff_t>(head + 1));
    bool removed = false;
    for (std::size_t i = head + 1; i < end; ++i) {
        const Line l = parse_line(p.lines[i]);
        if (l.kind == Line::Entry && same_name(l.name, key)) {
            removed = true;
            continue;
        }
        kept.push_back(p.lines[i]);
    }
    // Nothing matched, so the file is not rewritten.
    if (!removed) return true;
    kept.insert(kept.end(), p.lines.begin() + static_cast<std::ptrdiff_t>(end), p.lines.end());
    p.lines = std::move(kept);
    return replace_file(path, p.text());
}

bool delete_profile_section(std::string_view file, std::string_view section) {
    std::lock_guard lock(profile_lock());
    const std::string path = profile_path(file);
    ProfileText p = load(path);
    std::vector<std::string> kept;
    // Starts false, so lines ahead of the first header are kept.
    bool skipping = false;
    bool removed = false;
    for (const std::string& raw : p.lines) {
        const Line l = parse_line(raw);
        if (l.kind == Line::Section) {
            // Decided anew at each header, so skipping ends at the next section of another name
            // and resumes at a further duplicate.
            skipping = same_name(l.name, section);
            removed = removed || skipping;
        }
        if (!skipping) kept.push_back(raw);
    }
    if (!removed) return true;
    p.lines = std::move(kept);
    return replace_file(path, p.text());
}

std::vector<std::string> profile_sections(std::string_view file) {
    std::lock_guard lock(profile_lock());
    const ProfileText p = load(profile_path(file));
    std::vector<std::string> out;
    for (const std::string& raw : p.lines) {
        const Line l = parse_line(raw);
        if (l.kind != Line::Section) continue;
        // Compared without regard to case against the names collected so far: "[Main]" followed by
        // "[MAIN]" yields just "Main".
        if (std::none_of(out.begin(), out.end(), [&](const std::string& s) { return same_name(s, l.name); }))
            out.emplace_back(l.name);
    }
    return out;
}

std::vector<std::string> profile_keys(std::string_view file, std::string_view section) {
    std::lock_guard lock(profile_lock());
    const ProfileText p = load(profile_path(file));
    std::vector<std::string> out;
    // Lists the first section of that name, the same one find_profile_string reads, so keys found
    // in later duplicates do not appear.
    const std::size_t head = p.find_section(section);
    if (head == std::string::npos) return out;
    const std::size_t end = p.section_end(head);
    for (std::size_t i = head + 1; i < end; ++i) {
        const Line l = parse_line(p.lines[i]);
        if (l.kind != Line::Entry) continue;
        if (std::none_of(out.begin(), out.end(), [&](const std::string& s) { return same_name(s, l.name); }))
            out.emplace_back(l.name);
    }
    return out;
}

}  // namespace cvn::w32
