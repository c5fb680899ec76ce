// The SQL drill-down's profile sections on a settings file of fuzzed
// bytes: the first section is read as a named list with its child
// sections (either form), written back into an empty file and read again.
// What was read must come back the same: names, marks and child lists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/w32/profile.hpp"
#include "fuzz_support.hpp"
#include "named_list.hpp"

namespace {

using cvn::sqlx::CNamedList;

// The list as text: its Entries value, then each child in brackets.
std::string shape(const CNamedList& l, int depth = 0) {
    std::string out = l.JoinEntries();
    if (depth > 40) return out;
    for (int i = 0; i < l.GetCount(); ++i) {
        const CNamedList* child = l.EntryAt(i).child.get();
        out += child == nullptr ? std::string("[]") : "[" + shape(*child, depth + 1) + "]";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    // A NUL ends a value in the profile calls: such a file is not one the
    // writer could have made.
    if (std::string_view(reinterpret_cast<const char*>(data), size).find('\0') != std::string_view::npos)
        return 0;
    const auto& scratch = cvn::fuzz::Scratch::get();
    scratch.write("windows/CVNSQLX.ini", data, size);
    const std::vector<std::string> sections = cvn::w32::profile_sections(cvn::sqlx::kSettingsFile);
    const std::string section = sections.empty() ? std::string("S") : sections.front();

    CNamedList read;
    read.LoadSection(section);
    const std::string before = shape(read);

    scratch.write("windows/CVNSQLX.ini", nullptr, 0);
    cvn::sqlx::RefusedWrites refused;
    read.SaveSection(section, refused);
    // Names the file cannot hold ("[" or "]" in a section name, a line
    // break) are refused and reported; nothing else is checked then.
    if (!refused.empty()) return 0;
    CNamedList back;
    back.LoadSection(section);
    if (shape(back) != before) std::abort();
    return 0;
}
