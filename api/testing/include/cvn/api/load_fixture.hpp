// What the data-load and dimension build tests share: rules files built
// byte by byte, the temporary rules objects the test server holds, and a
// scripted refusal of one request.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cvn/test/rules_file_builder.hpp"
#include "cvn/testserver/server.hpp"

namespace cvn::test::load {

inline constexpr std::uint32_t kRules = 0x8;
inline constexpr std::uint32_t kText = 0x800;

// A rules file: an SQL source definition when sql holds its ten texts, then
// a rule list of a delimiter rule (none for delimiter 0) and the records
// of `more`.
inline std::vector<std::uint8_t> rules_file(std::uint8_t delimiter, const std::vector<std::string>& sql = {},
                                            const std::vector<Bytes>& more = {}) {
    namespace rb = cvn::test::rules;
    Bytes f;
    f.raw(rb::container_start()).raw(rb::object_header(900, "", "Acme", "Plan", "admin", 0));
    if (!sql.empty()) {
        Bytes s;
        for (const auto& t : sql) s.text(t);
        f.raw(rb::opcode(rb::kSqlSource, 2, s));
    }
    std::vector<Bytes> records;
    if (delimiter != 0) records.push_back(rb::rule_record(1, std::nullopt, {{1, Bytes().u8(delimiter)}}));
    records.insert(records.end(), more.begin(), more.end());
    f.raw(rb::opcode(rb::kRuleList, 2, rb::rule_list(records))).raw(rb::opcode(rb::kEnd, 1, {}));
    return f.data();
}

// The server's temporary objects: rules objects named by a number.
inline std::vector<std::string> temporaries(cvn::testserver::Server& server) {
    std::vector<std::string> out;
    auto m = server.model();
    for (const auto& o : m->objects)
        if (o.type == kRules && !o.name.empty() &&
            std::all_of(o.name.begin(), o.name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            out.push_back(o.name);
    return out;
}

// Refuses requests of `code` with a level-4 server message.
inline cvn::testserver::Fault refusal(std::uint16_t code) {
    cvn::testserver::Fault f;
    f.request_code = code;
    f.message = cvn::testserver::ScriptedMessage{1051040, 4, "refused", ""};
    return f;
}

}  // namespace cvn::test::load
