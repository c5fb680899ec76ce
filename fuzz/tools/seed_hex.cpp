// Turns seed files into the binary inputs libFuzzer reads:
//   cvnfuzz_seed <corpus folder> <seed file>...
// A .hex seed is hex byte pairs with blanks between them and comments from
// "//" to the line end; any other seed is copied as it is. Each output file
// is named for its seed without the extension.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of a hex seed; false with a message on a stray character.
bool from_hex(const std::string& text, const std::string& name, std::string& out) {
    int line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') ++line;
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            --i;
            continue;
        }
        if (i + 1 >= text.size() || digit(c) < 0 || digit(text[i + 1]) < 0) {
            std::fprintf(stderr, "%s:%d: not a hex byte\n", name.c_str(), line);
            return false;
        }
        out.push_back(static_cast<char>(digit(c) * 16 + digit(text[i + 1])));
        ++i;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: cvnfuzz_seed <corpus folder> <seed file>...\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    for (int a = 2; a < argc; ++a) {
        const std::filesystem::path seed = argv[a];
        std::ifstream in(seed, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read\n", argv[a]);
            return 1;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string bytes;
        if (seed.extension() == ".hex") {
            if (!from_hex(text, seed.string(), bytes)) return 1;
        } else {
            bytes = text;
        }
        std::ofstream out(folder / seed.stem(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "%s: cannot write\n", (folder / seed.stem()).string().c_str());
            return 1;
        }
    }
    return 0;
}
