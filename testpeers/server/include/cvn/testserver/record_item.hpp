// Record items (item type 50): an API record sent as its fields, each a
// complete data item, behind a six-byte header. The server builds the
// records it answers with field by field and reads the ones clients send.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/testserver/wire.hpp"

namespace cvn::testserver {

// Record item data:
//   off size field
//     0    2 marker 0x00FF (0xFF00 from a peer of the other byte order)
//     2    2 record kind
//     4    2 declared size + 100
//     6    . field items {u16 type, u16 length, data} end to end
struct RecordItem {
    std::uint16_t kind = 0;
    std::uint16_t declared_size = 0;
    std::vector<Item> fields;
};

// The type-50 item of a record (little-endian).
Item make_record(const RecordItem& record);

// Decodes a type-50 item (already in little-endian order, as MessageReader
// keeps every item). False, with `error` set, when the marker, a field
// header or a field length does not fit the bytes.
bool parse_record(const Item& item, RecordItem& out, std::string& error);

// Converts record item data between byte orders in place: header words and
// each field's type, length and values by the field type's width. `from_big`
// says which order the data is in now. False when the fields do not fit.
bool swap_record_data(Bytes& data, bool from_big);

// Field by field builder of a record item.
class RecordBuilder {
public:
    RecordBuilder(std::uint16_t kind, std::uint16_t declared_size) : rec_{kind, declared_size, {}} {}
    // A character field: a type-10 string of strlen + 1 bytes.
    RecordBuilder& str(std::string_view s);
    RecordBuilder& u8(std::uint16_t type, std::uint8_t v);
    RecordBuilder& u16(std::uint16_t type, std::uint16_t v);
    RecordBuilder& u32(std::uint16_t type, std::uint32_t v);
    RecordBuilder& f64(double v);
    // A local-time record: one type-6 item and seven type-4 items.
    RecordBuilder& local_time(std::uint32_t calendar, const std::uint16_t (&parts)[7]);
    const RecordItem& record() const noexcept { return rec_; }
    Item item() const { return make_record(rec_); }

private:
    RecordItem rec_;
};

// Application database pair (kind 63, 18 bytes): application name (9),
// database name (9), each a string field.
inline constexpr std::uint16_t kKindAppDbPair = 63;
Item make_app_db_pair(std::string_view app, std::string_view db);

}  // namespace cvn::testserver
