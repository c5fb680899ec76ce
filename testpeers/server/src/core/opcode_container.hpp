// The opcode container the outline file and the rules object share: the
// magic "QZTM1", an object header record (opcode 100) whose data opens with
// the file type, then records {u16 opcode, u16 version, u32 length, data}
// up to the end record, little-endian.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cvn/byte_codec.hpp"

namespace cvn::testserver {

inline constexpr std::uint8_t kContainerMagic[8] = {'Q', 'Z', 'T', 'M', '1', 0, 1, 1};
inline constexpr std::uint16_t kHeaderOpcode = 100;

// Reads the magic and the object header of a container of `file_type`:
// the header's data, its file type first. False, with `why` saying "not an
// opcode file" or `not_this_type`, when the file is neither.
bool open_container(cvn::ByteReader& r, std::uint16_t file_type, const char* not_this_type,
                    std::span<const std::uint8_t>& header, std::string& why);

struct ContainerRecord {
    std::uint16_t opcode = 0;
    std::uint16_t version = 0;
    std::span<const std::uint8_t> data;
};

// The next record; false, with `why` set, when the file ends first.
bool next_record(cvn::ByteReader& r, ContainerRecord& out, std::string& why);

}  // namespace cvn::testserver
