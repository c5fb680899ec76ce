// Loads the server's state from a data file: a text of one entry a line
// (users, groups, applications, databases, dimensions with their member
// trees by indentation, substitution variables, stored objects). The
// format is described at the top of data/sample.txt.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "cvn/testserver/model.hpp"

namespace cvn::testserver {

// User passwords: an entry of `passwords` (by user name, any case) wins;
// else the environment variable the user's line names with password-env=,
// when set; else the line's password-default=.
struct PasswordSettings {
    std::map<std::string, std::string> passwords;
};

// Parses data text into `out` (replacing its catalogue). Returns false and
// sets `error` to "line N: ..." on the first bad line; `out` is then
// unchanged.
bool load_sample_text(std::string_view text, const PasswordSettings& settings, Model& out,
                      std::string& error);
bool load_sample_file(const std::string& path, const PasswordSettings& settings, Model& out,
                      std::string& error);

// The sample database shipped with the server: the installed copy
// (share/corvane/testserver/sample.txt beside an installed program), else
// data/sample.txt of the source tree.
std::string sample_data_path();

}  // namespace cvn::testserver
