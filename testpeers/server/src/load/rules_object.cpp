// The test server's rules object reader: see rules_object.hpp.
#include "cvn/testserver/rules_object.hpp"

#include <algorithm>
#include <iterator>

#include "opcode_container.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kRulesFileType = 900;
constexpr std::uint16_t kSqlSource = 3010;
constexpr std::uint16_t kRuleList = 3015;
constexpr std::uint16_t kEnd = 3450;
constexpr std::size_t kSqlTexts = 10;

constexpr std::int32_t kFieldOperation = 1;
constexpr std::int32_t kDelimiterItem = 1;
constexpr std::int32_t kWidthItem = 2;
constexpr std::int32_t kBuildFieldItem = 18;

// A text on file: u16 length (its NUL counted), the bytes; the text ends at
// its first NUL.
std::string text(cvn::ByteReader& r) {
    // The count is read first and then sets how many bytes are taken, so the reader stands behind
    // the whole text even when a NUL cuts it short.
    const auto bytes = r.take(r.u16());
    std::string out(bytes.begin(), bytes.end());
    if (const std::size_t nul = out.find('\0'); nul != std::string::npos) out.resize(nul);
    return out;
}

bool read_sql(std::span<const std::uint8_t> data, std::uint16_t version, RulesObject& out, std::string& why) {
    if (version == 1) {
        why = "an SQL source definition of version 1";
        return false;
    }
    cvn::ByteReader r(data);
    std::vector<std::string> texts;
    // All ten texts are read before the reader's state is tested once, so a cut record leaves
    // out.sql unchanged.
    for (std::size_t i = 0; i < kSqlTexts; ++i) texts.push_back(text(r));
    if (!r.ok()) {
        why = "the SQL source definition runs past its record";
        return false;
    }
    out.sql = std::move(texts);
    return true;
}

// One rule record's settings; what the server does not use is passed over.
bool read_rule(std::span<const std::uint8_t> record, RulesObject& out, std::string& why) {
    cvn::ByteReader r(record);
    (void)r.u32();  // the record length, checked by the caller
    // Records of other operations are accepted without reading further; the caller steps by the
    // record length, not by what was read here.
    if (static_cast<std::int32_t>(r.u32()) != kFieldOperation) return true;
    const std::uint32_t items = r.u32();
    // The item count comes from the file, so the loop also stops as soon as a read fails.
    for (std::uint32_t i = 0; i < items && r.ok(); ++i) {
        const auto type = static_cast<std::int32_t>(r.u32());
        if (!r.ok()) break;
        if (type == kDelimiterItem) {
            // Delimiter and width exclude each other: whichever item comes later in the file wins
            // and sets the other to 0.
            out.delimiter = r.u8();
            out.width = 0;
        } else if (type == kWidthItem) {
            (void)r.u16();
            out.width = r.u16();
            out.delimiter = 0;
        } else if (type == kBuildFieldItem) {
            BuildField f;
            f.field = static_cast<std::int16_t>(r.u16());
            f.header_type = static_cast<std::int16_t>(r.u16());
            f.number = static_cast<std::int16_t>(r.u16());
            f.dimension = text(r);
            // A field cut off by the record's end is not added; the test after the loop then
            // refuses the record.
            if (r.ok()) out.build_fields.push_back(std::move(f));
        } else {
            return true;  // the rest of the record is not the server's
        }
    }
    if (!r.ok()) {
        why = "a rule runs past its record";
        return false;
    }
    return true;
}

bool read_rule_list(std::span<const std::uint8_t> data, RulesObject& out, std::string& why) {
    cvn::ByteReader r(data);
    const std::uint32_t count = r.u32();
    for (std::uint32_t i = 0; i < count; ++i) {
        // The span handed to read_rule starts at the length word, which it reads again, so the
        // start is kept from before that read.
        const std::size_t at = r.pos();
        const std::uint32_t length = r.u32();
        // The length counts its own four bytes. The least is 8, the length and the operation, and
        // testing that first keeps length - 4 from wrapping below zero.
        if (!r.ok() || length < 8 || length - 4 > r.remaining()) {
            why = "a rule record runs past its section";
            return false;
        }
        (void)r.take(length - 4);
        if (!read_rule(data.subspan(at, length), out, why)) return false;
    }
    // When the count itself cannot be read the loop may not run at all, so the failure has to be
    // caught here.
    if (!r.ok()) {
        why = "the rule count runs past its section";
        return false;
    }
    return true;
}

}  // namespace

bool read_rules_object(const Bytes& file, RulesObject& out, std::string& why) {
    cvn::ByteReader r(file);
    std::span<const std::uint8_t> header;
    if (!open_container(r, kRulesFileType, "not a rules file", header, why)) return false;
    // Sections are gathered aside, and out is assigned only at the end section, so a failed read
    // leaves it as it was.
    RulesObject got;
    for (ContainerRecord rec; next_record(r, rec, why);) {
        // A second SQL source replaces the first one's texts, while further rule lists add their
        // build fields to those already there.
        if (rec.opcode == kSqlSource && !read_sql(rec.data, rec.version, got, why)) return false;
        if (rec.opcode == kRuleList && !read_rule_list(rec.data, got, why)) return false;
        if (rec.opcode == kEnd) {
            out = std::move(got);
            return true;
        }
    }
    // Reached when next_record finds no further record: a file without its end section is refused.
    return false;
}

std::vector<std::string> sql_connect_texts(const RulesObject& rules, const std::string& user,
                                           const std::string& password) {
    // The file holds ten texts and the connection record twelve; the user and the password fill
    // slots 1 and 2. Text 0 stays at 0 and texts 1 to 9 move up by two, so text 6 lands in slot 8,
    // the select list of run_query.
    std::vector<std::string> texts(12);
    texts[1] = user;
    texts[2] = password;
    for (std::size_t i = 0; i < rules.sql.size() && i < kSqlTexts; ++i)
        texts[i == 0 ? 0 : i + 2] = rules.sql[i];
    return texts;
}

}  // namespace cvn::testserver
