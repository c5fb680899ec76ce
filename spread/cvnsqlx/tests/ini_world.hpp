// A sandboxed Windows directory for the tests, with hand-written
// cvnsqlx.ini fixtures put in and read back byte for byte.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "cvn/test/support.hpp"

namespace cvn::sqlx::testing {

// Lines joined as the profile files are written: each ends with CR LF.
inline std::string crlf(std::initializer_list<std::string_view> lines) {
    std::string out;
    for (std::string_view l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

class IniWorld {
public:
    // The file in the Windows directory, under the name given.
    void put(std::string_view text, std::string_view name = "CVNSQLX.ini") const {
        sandbox.dir().write("windows/" + std::string(name), text);
    }
    std::string text(std::string_view name = "CVNSQLX.ini") const {
        return sandbox.dir().read("windows/" + std::string(name));
    }
    cvn::test::Sandbox sandbox;
};

}  // namespace cvn::sqlx::testing
