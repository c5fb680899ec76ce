// How a process start record becomes a program to run: the program file, the
// command line and window title the system builds for each debug mode, the
// command line split into arguments by the layer itself (never by a shell)
// and the executable found on this system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cvnsys_base.h"

namespace cvn::sys {

struct StartPlan {
    std::string program_file;       // as the system names it ("CALC.EXE", the debugger)
    std::string command_line;       // "CALC.EXE -x", "dbg CALC.EXE -x"
    std::string title;              // window title: mode prefix, then the title text
    std::vector<std::string> argv;  // the command line split
};

// The plan of a start record's fields. debugger is the value of
// CVN_DEBUGGER or null; it is cut to 120 characters.
StartPlan plan_start(const char* title, const char* program, const char* arguments, std::uint16_t debug_mode,
                     const char* debugger);

// Splits a command line as the system's programs expect: blanks and tabs
// separate arguments; double quotes group text with blanks; 2n backslashes
// before a quote give n backslashes and the quote groups, 2n + 1 give n and
// a literal quote; "" inside quotes is a literal quote; other backslashes
// are literal.
std::vector<std::string> split_command_line(std::string_view line);

// The file to run for a program file: the mapped path when it exists, else
// the mapped path without a ".EXE" ending (any case). A result without "/"
// is looked up on PATH by the caller.
std::string executable_for(std::string_view program_file);

}  // namespace cvn::sys
