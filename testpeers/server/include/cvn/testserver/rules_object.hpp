// The test server's reader of rules objects (object type 0x8), written
// apart from the client's data-load library: the opcode container with its
// object header of file type 900, sections passed over by their lengths,
// the SQL source definition (3010) and, in the rule list (3015), the
// settings the server's loads and builds use: the delimiter (item 1), the
// fixed width (item 2) and the field build definitions (item 18). Other
// rules are passed over by their record lengths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cvn/testserver/wire.hpp"

namespace cvn::testserver {

inline constexpr std::uint32_t kRulesObjectType = 0x8;

// Delimiter byte that splits at blanks.
inline constexpr std::uint8_t kBlankDelimiter = 255;

// A field build definition (item 18): which field, its header field type
// and number (a generation or level), and its dimension.
struct BuildField {
    std::int16_t field = 0;
    std::int16_t header_type = 0;
    std::int16_t number = 0;
    std::string dimension;
};

struct RulesObject {
    // How records are cut: at `delimiter` (0: none given) or into fields of
    // `width` bytes (0: not fixed); the last item read wins.
    std::uint8_t delimiter = 0;
    std::uint16_t width = 0;
    // The SQL source definition: its ten texts (slots 1 and 4 to 12 of an
    // SQL connection record); empty without a 3010 section.
    std::vector<std::string> sql;
    std::vector<BuildField> build_fields;
};

// Reads a rules object. False, with `why`, for anything but a rules file of
// that layout: another magic or file type, a record or text that runs past
// its section, a 3010 section of version 1, no end record (3450).
bool read_rules_object(const Bytes& file, RulesObject& out, std::string& why);

// The 12 texts of an SQL connection record from the rules' SQL source
// definition and the user and password the load request carries.
std::vector<std::string> sql_connect_texts(const RulesObject& rules, const std::string& user,
                                           const std::string& password);

}  // namespace cvn::testserver
