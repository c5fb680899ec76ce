// Start plans, command-line splitting and executable lookup.
#include "command_line.hpp"

#include <sys/stat.h>

#include "cvn/sys_paths.hpp"

namespace cvn::sys {
namespace {

// The tools of debug modes 1 (without CVN_DEBUGGER) and 2.
constexpr const char* kDefaultDebugger = "gdb";
constexpr const char* kBoundsChecker = "valgrind";
constexpr std::size_t kDebuggerMax = 120;

// True for anything stat can reach, a folder included. The empty check answers without asking the
// system.
bool exists(const std::string& p) {
    struct stat sb;
    return !p.empty() && ::stat(p.c_str(), &sb) == 0;
}

// The size check keeps the subtraction from wrapping on short names. OR with 0x20 sets the
// lower-case bit of a letter: 'E' (0x45) becomes 'e' (0x65), so "CALC.Exe" matches.
bool ends_with_exe(std::string_view s) {
    if (s.size() < 4) return false;
    std::string_view tail = s.substr(s.size() - 4);
    return tail[0] == '.' && (tail[1] | 0x20) == 'e' && (tail[2] | 0x20) == 'x' && (tail[3] | 0x20) == 'e';
}

}  // namespace

StartPlan plan_start(const char* title, const char* program, const char* arguments, std::uint16_t debug_mode,
                     const char* debugger) {
    // A null pointer cannot build a std::string, so null texts are read as empty ones.
    const std::string name = program != nullptr ? program : "";
    const std::string args = arguments != nullptr ? arguments : "";
    StartPlan p;
    std::string prefix;
    if (debug_mode == 0) {
        p.program_file = name + ".EXE";
        // With no arguments the line ends in a blank, which the split drops.
        p.command_line = p.program_file + " " + args;
    } else {
        if (debug_mode == 1 && debugger != nullptr) {
            p.program_file = std::string(debugger).substr(0, kDebuggerMax);
            prefix = "Debugger - ";
        } else if (debug_mode == 1) {
            p.program_file = kDefaultDebugger;
            prefix = "Visual C++ - ";
        } else {
            // Each mode other than 0 and 1 lands here, not just 2.
            p.program_file = kBoundsChecker;
            prefix = "Bounds Checker - ";
        }
        p.command_line = p.program_file + " " + name + ".EXE " + args;
    }
    p.title = prefix + (title != nullptr ? title : "");
    p.argv = split_command_line(p.command_line);
    return p;
}

std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (true) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            const char c = line[i];
            // Inside quotes a blank is ordinary text, so an unclosed quote runs to the end of the
            // line.
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '\\') {
                std::size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    // Three backslashes and a quote give one backslash (3 / 2) and a literal
                    // quote. Two give one backslash, and i stays on the quote for the next pass.
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                    // An even count leaves the quote to group below.
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (c == '"') {
                // The doubled quote does not end the group: "a""b" in the line becomes a"b as one
                // argument.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += c;
            ++i;
        }
        // Reached for an empty quoted pair too, so "" gives an empty argument instead of
        // vanishing.
        out.push_back(std::move(arg));
    }
    return out;
}

std::string executable_for(std::string_view program_file) {
    const std::string mapped = map_path(program_file);
    if (mapped.find('/') == std::string::npos) {
        // A bare name: found on PATH, without the ending the system adds.
        return ends_with_exe(mapped) ? mapped.substr(0, mapped.size() - 4) : mapped;
    }
    if (exists(mapped) || !ends_with_exe(mapped)) return mapped;
    // The ending is cut from the caller's name and the shorter name is mapped afresh. Whether that
    // file exists is left to the start itself.
    return map_path(program_file.substr(0, program_file.size() - 4));
}

}  // namespace cvn::sys
