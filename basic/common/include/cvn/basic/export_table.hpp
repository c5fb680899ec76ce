// The export table of a Basic binding library: every export under its plain
// name (the name the library exports) and its stdcall name as a 32-bit Basic
// program declares it ("_CvbInit@8": an underscore, the name, "@" and four
// bytes an argument), with its address. Each library keeps one such table in
// code and offers it through a function of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace cvn::basic {

struct ExportEntry {
    const char* name;       // plain name, as exported
    const char* decorated;  // stdcall name
    void (*address)();
    std::uint16_t argument_bytes;  // 4 an argument
};

// The entry whose plain or decorated name is name; NULL when there is none.
inline const ExportEntry* find_export(std::span<const ExportEntry> table, std::string_view name) noexcept {
    for (const ExportEntry& e : table)
        if (name == e.name || name == e.decorated) return &e;
    return nullptr;
}

}  // namespace cvn::basic
