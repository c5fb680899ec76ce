// The hand-built outline files of tests/support/data/outline.
#include "cvn/test/outline_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "cvn/test/support.hpp"

namespace cvn::test {

// Drops each "//" comment up to its line end and leaves the rest to hex(), so a lone slash still
// fails the test there.
std::vector<std::uint8_t> commented_hex(std::string_view text) {
    std::string bare;
    bare.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            // The inner loop stopped on the newline, which the outer ++i then skips, so "12 // x"
            // followed by "34" reads as "12", a newline and "34".
            bare += '\n';
            continue;
        }
        bare += text[i];
    }
    return hex(bare);
}

std::string outline_fixture_path(std::string_view name) {
    return std::string(CVN_OUTLINE_FIXTURES) + "/" + std::string(name) + ".hex";
}

std::vector<std::uint8_t> outline_fixture(std::string_view name) {
    std::ifstream in(outline_fixture_path(name), std::ios::binary);
    if (!in) {
        // A missing fixture fails the running test but does not stop it; the caller goes on with
        // empty bytes.
        ADD_FAILURE() << "no outline fixture " << outline_fixture_path(name);
        return {};
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return commented_hex(text);
}

}  // namespace cvn::test
