// What the outline file tests share: a byte builder for outline files that
// the tests assemble field by field (independent of the reader and the
// writer), file helpers and the open call with its cleanup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/byte_codec.hpp"
#include "cvn/test/outline_files.hpp"
#include "cvn/test/support.hpp"
#include "engine_world.hpp"

namespace cvn::outline::test {

using Bytes = std::vector<std::uint8_t>;

// A counted text: u16 count, the bytes and a NUL (count 0 for none).
inline void counted(ByteWriter& w, std::string_view text, bool absent = false) {
    if (absent) {
        w.u16(0);
        return;
    }
    w.u16(static_cast<std::uint16_t>(text.size() + 1));
    w.raw(text.data(), text.size());
    w.u8(0);
}

// An outline file under construction: the opcode file's start, an empty
// object header of file type 300 and the outline start record; sections
// appended by the caller, then end().
class FileBytes {
public:
    explicit FileBytes(std::uint16_t file_type = CVN_FILE_TYPE_OUTLINE) {
        w_.raw("QZTM1\0\1\1", 8);
        w_.u16(100);
        w_.u16(1);
        w_.u32(14);
        w_.u16(file_type);
        w_.zeros(8 + 4);
        record(1500, 1, {});
    }
    FileBytes& record(std::uint16_t opcode, std::uint16_t version, const Bytes& data) {
        w_.u16(opcode);
        w_.u16(version);
        w_.u32(static_cast<std::uint32_t>(data.size()));
        w_.raw(data.data(), data.size());
        return *this;
    }
    Bytes end() {
        record(1950, 1, {});
        return w_.bytes();
    }
    Bytes open_ended() const { return w_.bytes(); }

private:
    ByteWriter w_;
};

// Section 1505 (versions 2 and 3 layout of the head): the head with the
// given tables, then the member records as given.
inline Bytes tree_data(std::uint16_t dimensions, const std::vector<std::string>& tables, const Bytes& records,
                       std::uint32_t header_extra = 0) {
    ByteWriter w;
    std::uint32_t names = 0;
    for (const std::string& t : tables) names += 2 + static_cast<std::uint32_t>(t.size()) + 1;
    w.u32(22 + names + header_extra);
    w.u16(0);  // outline type
    w.u16(0);  // case flag
    w.u16(0);  // flags
    w.zeros(6);
    w.u16(dimensions);
    w.u16(static_cast<std::uint16_t>(tables.size()));
    for (const std::string& t : tables) counted(w, t);
    w.u16(0);
    w.zeros(header_extra);
    w.raw(records.data(), records.size());
    return w.bytes();
}

// One member record: the fixed fields and the name, then `body` (the
// fields after the name) as given; its length counts what it holds.
inline Bytes member_record(std::uint32_t children, std::uint16_t word1, std::string_view name,
                           const Bytes& body, std::uint16_t accounts = 0) {
    ByteWriter w;
    w.u32(0);
    w.u16(2);
    w.u32(children);
    w.u32(0);
    w.u16(word1);
    w.u16(0);
    w.u16(accounts);
    counted(w, name);
    w.raw(body.data(), body.size());
    w.patch_u32(0, static_cast<std::uint32_t>(w.size()));
    return w.bytes();
}

// The body of a version-3 record without texts: no formulas, no
// attributes, (a dimension's) no level or generation names, per table no
// alias and no combination.
inline Bytes plain_body(bool dimension, std::size_t tables = 1) {
    ByteWriter w;
    w.zeros(4 + 2 + (dimension ? 4 : 0) + 4 * tables);
    return w.bytes();
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Opens the file through the engine; *out is NULL after a failure.
inline std::int32_t open_file(CvnSessionBlock& session, const std::string& path, CvnOtlData** out,
                              std::uint8_t track = 0) {
    return nxShrOtlOpenOutline(&session, path.c_str(), track, out);
}

}  // namespace cvn::outline::test
