// Writes the seeds of the library search target that are too large to keep
// as hex, made by the builder its tests use:
//   cvnfuzz_library_search_seeds <corpus folder>
#include <cstdio>
#include <fstream>
#include <string>

#include "cvn/test/elf_library.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cvnfuzz_library_search_seeds <corpus folder>\n");
        return 2;
    }
    // About a megabyte of entries that all need one 4,000-byte name.
    const std::string path = std::string(argv[1]) + "/one_name_needed_often";
    const std::string bytes = cvn::test::elf_library_of_one_name_needed_often();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write\n", path.c_str());
        return 1;
    }
    return 0;
}
