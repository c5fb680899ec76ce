// The member text reader's core: the tokenizer over the caller's line buffer
// and the grammar of one entry. It keeps no state between calls and reports
// its messages through the caller's reporter, so the export and the fuzz
// target share it.
#pragma once

#include <cstdint>
#include <cstdio>

namespace cvn::api {

// The caller's outputs and kept state of one cVNReadMembers call; every
// pointer is non-NULL, name, alias and currency hold CVN_MBRTEXT_NAME_SIZE
// bytes, formula CVN_MBRTEXT_FORMULA_SIZE, line line_size bytes (checked
// within CVN_MBRTEXT_MIN_LINE_SIZE..CVN_MBRTEXT_MAX_LINE_SIZE by the caller).
struct MemberTextCall {
    std::FILE* stream;
    std::int16_t* generation;
    char* name;
    char* alias;
    std::int16_t* unary;
    std::int16_t* account_type;
    std::uint8_t* no_conversion;
    char* currency;
    std::int16_t* storage;
    std::int16_t* time_tag;
    std::int16_t* accounts_tag;
    std::int16_t* country_tag;
    std::int16_t* type_tag;
    std::int16_t* partition_tag;
    char* line;
    std::int16_t* position;
    int line_size;
    char* formula;
};

// Reports a message of the reader at level 4 with up to two string
// arguments (either may be NULL); answers the reporter's status.
using MemberTextReporter = std::int32_t (*)(void* user, std::uint32_t number, const char* arg1,
                                            const char* arg2);

// Reads one entry; the answers of cVNReadMembers (0, 1, 1030101 is only
// reported, 1030102 to 1030105 end the call).
std::int32_t read_member_entry(const MemberTextCall& call, MemberTextReporter report, void* user);

}  // namespace cvn::api
