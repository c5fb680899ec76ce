// Builds rules files byte by byte for the data-load tests, from the file's
// own layout and independent of the library that reads them: the container
// start, the object header, rule header sections (versions 1 and 2), the
// data-preparation and SQL sections, rule lists with rule records, the end
// record and opcodes no reader knows. Every integer is little-endian; a
// text is {u16 length counting its NUL, bytes with the NUL}, length 0 for
// none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cvn::test {

class Bytes {
public:
    Bytes() = default;
    Bytes& u8(std::uint8_t v);
    Bytes& u16(std::uint16_t v);
    Bytes& i16(std::int16_t v) { return u16(static_cast<std::uint16_t>(v)); }
    Bytes& u32(std::uint32_t v);
    Bytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    // A stored text: its length with the NUL, its bytes and the NUL.
    Bytes& text(std::string_view t);
    Bytes& text(const char* t) { return text(std::string_view(t)); }
    Bytes& text(const std::string& t) { return text(std::string_view(t)); }
    // A stored text that is absent (length 0) when t is empty.
    Bytes& text(const std::optional<std::string>& t);
    // Length 0: no text.
    Bytes& no_text() { return u16(0); }
    // Bytes as they stand.
    Bytes& raw(std::string_view b);
    Bytes& raw(const Bytes& b);
    Bytes& raw(const std::vector<std::uint8_t>& b);
    Bytes& zeros(std::size_t n);

    const std::vector<std::uint8_t>& data() const { return data_; }
    std::size_t size() const { return data_.size(); }

private:
    std::vector<std::uint8_t> data_;
};

namespace rules {

constexpr std::uint16_t kRuleHeader = 3005;
constexpr std::uint16_t kDataPrep = 3008;
constexpr std::uint16_t kSqlSource = 3010;
constexpr std::uint16_t kRuleList = 3015;
constexpr std::uint16_t kEnd = 3450;

// "QZTM1", its NUL and the bytes 1 and 1.
Bytes container_start();
// The object header record {100, 1, length, file type, four counted names
// without NUL, 4-byte value}.
Bytes object_header(std::uint16_t file_type, std::string_view server, std::string_view app,
                    std::string_view db, std::string_view user, std::uint32_t value);
// An opcode record {opcode, version, data length, data}.
Bytes opcode(std::uint16_t op, std::uint16_t version, const Bytes& data);

struct NumberedName {
    std::int16_t number;
    std::string name;
};

struct DimV2 {
    std::string name;
    std::int16_t method = 1;
    std::string parent;
    std::int16_t update_mode = 0, move_option = 0;
    std::uint16_t allow_property = 0, allow_formula = 0, no_share = 0;
    std::int16_t sort_order = 0;
    std::uint16_t add_dimension = 0, update_dimension = 0;
    std::int16_t dimension_type = 0;
    std::optional<std::string> currency_member;
    std::int16_t after_share = 0, share_option = 0, accounts_a = 0, accounts_b = 0, conversion_type = 0;
    std::optional<std::string> conversion_member;
    std::int16_t flag_e = 0;
    std::uint16_t flag_t = 0;
    std::vector<NumberedName> generations, levels;
};

struct HeaderV2 {
    std::uint16_t field_count = 0;
    std::optional<std::string> text;
    std::uint16_t skip_lines = 0;
    std::vector<std::string> skip_names;
    std::uint16_t header_record1 = 0, header_record2 = 0, build_header_record = 0, setting4 = 0, setting5 = 0;
    std::optional<std::string> extra1, extra2;
    std::uint16_t criteria_mode = 0;
    std::optional<std::string> alias_table;
    std::uint16_t outline_flag = 0;
    std::vector<std::string> names;
    std::vector<DimV2> dims;
};

struct DimV1 {
    std::int16_t method = 1;
    std::string name, parent;
};

struct HeaderV1 {
    std::uint16_t field_count = 0;
    std::uint16_t v1_word = 0;
    std::optional<std::string> text;
    std::uint16_t skip_lines = 0;
    std::vector<std::string> skip_names;
    std::uint16_t setting4 = 0;
    std::optional<std::string> alias_table;
    std::vector<std::string> names;
    std::uint16_t global_update_mode = 0;
    std::vector<DimV1> dims;
};

Bytes header_v2(const HeaderV2& h);
Bytes header_v1(const HeaderV1& h);
// A data-preparation section of field_count fields (each 8 bytes), with
// the given texts in its two groups of four.
Bytes data_prep(std::uint16_t field_count, const std::vector<std::string>& texts = {});

struct Condition {
    std::uint16_t op;
    std::uint8_t match_case = 0;  // string conditions only
    std::optional<std::string> text;
};

struct Criterion {
    std::uint16_t field;
    std::uint16_t combination;
    std::vector<Condition> conditions;
};

struct Item {
    std::int32_t type;
    Bytes payload;
};

// A rule record with its length filled in; kinds 5 and 6 carry the
// criterion.
Bytes rule_record(std::int32_t kind, const std::optional<Criterion>& criterion,
                  const std::vector<Item>& items);
// The rule list section's data: u32 count, then the records.
Bytes rule_list(const std::vector<Bytes>& records);

}  // namespace rules
}  // namespace cvn::test
