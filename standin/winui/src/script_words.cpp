// Splitting a host's script line into words, quoted texts kept whole.
#include "cvn/winui/script_words.hpp"

#include <stdexcept>

namespace cvn::winui {

// Cuts a line at spaces, keeping a quoted text as one word with its quotes still on, so that a
// caller can tell it from a bare word. An unclosed quote throws std::invalid_argument.
std::vector<std::string> script_words(std::string_view line) {
    std::vector<std::string> out;
    std::size_t p = 0;
    while (p < line.size()) {
        while (p < line.size() && line[p] == ' ') ++p;
        if (p >= line.size()) break;
        if (line[p] == '"') {
            const std::size_t close = line.find('"', p + 1);
            if (close == std::string_view::npos) throw std::invalid_argument("unterminated text");
            // For the line: say "a b", p is 4 and close is 8, so five characters are taken, both
            // quotes included.
            out.emplace_back(line.substr(p, close + 1 - p));
            p = close + 1;
            continue;
        }
        // A quote inside a bare word has no special meaning; the word runs to the next space.
        const std::size_t b = p;
        while (p < line.size() && line[p] != ' ') ++p;
        out.emplace_back(line.substr(b, p - b));
    }
    return out;
}

}  // namespace cvn::winui
