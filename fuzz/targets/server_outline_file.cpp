// The test server's outline file reader on any bytes, as a client's stored
// outline object reaches it at restructure. A file it takes must write
// back to a file it takes again, and that one must write the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cvn/testserver/outline_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cvn::testserver;
    const Bytes file(data, data + size);
    Database db;
    db.name = "Plan";
    std::string why;
    if (!read_outline_file(file, db, why)) {
        if (why.empty()) std::abort();
        return 0;
    }
    const Bytes written = write_outline_file("Acme", db);
    Database again;
    again.name = "Plan";
    if (!read_outline_file(written, again, why)) std::abort();
    if (write_outline_file("Acme", again) != written) std::abort();
    return 0;
}
