// The opcode container's magic, object header and records, read.
#include "opcode_container.hpp"

#include <algorithm>
#include <iterator>

namespace cvn::testserver {

// Reads a container front to back through one shared reader: open_container consumes the magic and
// the header record, which leaves the reader at the first record for next_record to take. The
// header and record data are spans that own nothing, so the bytes they view must outlive them.
bool open_container(cvn::ByteReader& r, std::uint16_t file_type, const char* not_this_type,
                    std::span<const std::uint8_t>& header, std::string& why) {
    const auto magic = r.take(sizeof kContainerMagic);
    if (!r.ok() || !std::equal(magic.begin(), magic.end(), std::begin(kContainerMagic))) {
        why = "not an opcode file";
        return false;
    }
    const std::uint16_t opcode = r.u16();
    (void)r.u16();
    header = r.take(r.u32());
    if (!r.ok() || opcode != kHeaderOpcode || header.size() < 2 ||
        cvn::ByteReader(header).u16() != file_type) {
        why = not_this_type;
        return false;
    }
    return true;
}

bool next_record(cvn::ByteReader& r, ContainerRecord& out, std::string& why) {
    // All three fields are assigned before the check, so out is meaningful only when true is
    // returned.
    out.opcode = r.u16();
    out.version = r.u16();
    out.data = r.take(r.u32());
    if (r.ok()) return true;
    why = "the file ends before its end record";
    return false;
}

}  // namespace cvn::testserver
