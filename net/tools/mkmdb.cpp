// cvnmkmdb: builds the message database from the message table.
//   cvnmkmdb <messages.txt> <corvane.mdb>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "mdb_table.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cvnmkmdb <message table> <database file>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cvnmkmdb: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream table;
    table << in.rdbuf();
    std::vector<cvn::mdb::Message> messages;
    std::string error;
    std::vector<std::uint8_t> bytes;
    if (!cvn::mdb::parse_table(table.str(), messages, error) ||
        !cvn::mdb::write_database(messages, bytes, error)) {
        std::fprintf(stderr, "cvnmkmdb: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Written beside the target and renamed, so a failed run leaves no half file.
    const std::string tmp = std::string(argv[2]) + ".tmp";
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out || std::rename(tmp.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "cvnmkmdb: cannot write %s\n", argv[2]);
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
