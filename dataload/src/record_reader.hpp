// The record reader of the dimension build: chunks from a record source
// joined into lines, leading lines skipped, each line cut into fields and
// run through the rule list, records the criteria drop passed over. The
// dimension build's context embeds the reader state; the loader reads a
// rules file's header and rule list into it, as the build's set-up does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_ops.hpp"
#include "cvn/status.hpp"
#include "cvnshare_apply.h"

namespace cvn::share {

struct RecordReader {
    // The source: its block {operation, session, length, state}, its
    // callback and the buffer it hands over (the source's own).
    CvnShrRecordSource source{};
    CvnShrSourceFunc callback = nullptr;
    char* buffer = nullptr;
    bool have_chunk = false;  // buffer holds data not yet read through
    bool opened = false;
    bool ended = false;         // the source has said it has no more data
    std::size_t position = 0;   // in the current chunk
    std::size_t chunk_end = 0;  // where the chunk's data ends
    bool pending_cr = false;    // the last break byte seen was a CR

    // The assembled line (the reader's, through the session) and its
    // fields after the rules.
    char* record = nullptr;
    std::size_t record_length = 0;
    std::size_t record_capacity = 0;
    CvnShrField* fields = nullptr;
    std::uint16_t field_count = 0;

    // From the rules file.
    CvnShrRuleHeader* header = nullptr;
    std::uint16_t lines_to_skip = 0;
    std::uint16_t field_width = 0;
    std::uint8_t delimiter = 0;
    std::uint16_t rules_field_count = 0;
    std::uint16_t criteria_mode = 0;
    // Field operations and criteria, in file order.
    CvnShrRule** rules = nullptr;
    std::uint32_t rule_count = 0;
    std::uint32_t rule_capacity = 0;
    // Items 17, 18, 23 and 24, which the dimension build takes as settings.
    CvnShrRule** settings = nullptr;
    std::uint32_t setting_count = 0;
    std::uint32_t setting_capacity = 0;
};

// Starts a reader over a source: the block {1, session, 0, state}.
void start_reader(RecordReader& reader, CvnSessionBlock& session, CvnShrSourceFunc callback,
                  void* state) noexcept;

// Reads the rules file at path (start, header of type 900, then the rule
// header, the data-preparation and SQL sections passed over, the rule list,
// up to the end record) into the reader. 0, a status of the object file or
// rules calls, or 1090019 when the file has no rule header.
cvn::Status load_rules(RecordReader& reader, const char* path);

// load_rules with a hook that is offered every section other than the rule
// header, the data-preparation section, the rule list and the end, with
// the file at the section's data: it answers 0 when it read the section,
// -1 to have it passed over by its length, or a status that ends the read.
using SectionHook = std::int32_t (*)(void* user, std::int32_t file, std::uint16_t opcode,
                                     std::uint16_t version, std::uint32_t length);
cvn::Status load_rules_with(RecordReader& reader, const char* path, SectionHook hook, void* user);

// Keeps one rule read from a rules file: items 1 and 2 set the delimiter or
// the width and are freed; 17, 18, 23 and 24 go to the settings; 3 to 25
// otherwise to the rule list; others are freed. The reader owns the rule
// from here, whatever the answer.
cvn::Status keep_rule(RecordReader& reader, CvnShrRule* rule);

// Opens the source (operation 1) when it is not open yet.
cvn::Status open_source(RecordReader& reader);

// The next record: 0 and either *end set, or the record's text in
// reader.record and, with apply_rules, its fields in reader.fields.
// A chunk's data ends at its first NUL or 0x1A byte (the rest of the chunk
// is passed over) whatever length the source set, so nothing past the
// source's terminator is read; a length of 0 or -1 ends the data, a more
// negative one (a chunk too long for the 16-bit field) answers
// CVNSHR_BAD_LENGTH. Failures of the source, an allocation or a rule are
// returned.
cvn::Status read_record(RecordReader& reader, bool& end, bool apply_rules);

// Closes an open source (operation 3) and frees everything the reader
// holds; the first failure.
cvn::Status finish_reader(RecordReader& reader) noexcept;

}  // namespace cvn::share
