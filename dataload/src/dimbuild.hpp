// The dimension build's context and the steps its files share: set-up
// (dimbuild_setup.cpp), the build methods (dimbuild_methods.cpp) and the
// call with its record loop, finishing and clean-up (dimbuild_scan.cpp).
#pragma once

#include <cstdint>

#include "cvn/share/record_reader.hpp"
#include "cvnapi_otl_engine.h"
#include "cvnshare_build.h"
#include "dimbuild_names.hpp"
#include "dimbuild_trans.hpp"

namespace cvn::share {

inline constexpr std::size_t kNameSize = 81;  // a member name slot, its NUL included
inline constexpr std::size_t kNameMax = 80;

// Reasons of the error file lines.
enum BuildReason : std::int32_t {
    kReasonSyntax = 3305,
    kReasonParent = 3307,
    kReasonDimension = 3308,
    kReasonAddFailed = 3317,
    kReasonMoveFailed = 3318,
    kReasonAttribute = 3320,
    kReasonNoDimension = 3325,
    kReasonCombination = 3329,
    kReasonUnknown = 3331,
    kReasonAliasInRecord = 3332
};

struct PathSlot {
    char name[kNameSize];
    char second[kNameSize];
};

struct DimEntry {
    char* name;  // own copy
    CVN_HMEMBER member;
    std::uint32_t depth;
    std::int16_t update_mode;  // 3: remove unspecified members
    PathSlot* slots;           // depth entries
    std::uint16_t chain_count;
    char (*chains)[kNameSize];
    std::int16_t method;  // 1 to 8
    std::uint32_t level_index;
    std::int16_t level_start;
    char* parent;  // own copy
    std::int16_t move_option;
    std::uint8_t allow_property_changes;
    std::uint8_t allow_formula_changes;
    std::uint8_t no_share;
    std::int16_t sort_order;  // 2 ascending, 3 descending
    std::int16_t type;        // 1 accounts, 3 country
};

struct FieldEntry {
    std::uint32_t dimension;  // the dimension count: none
    std::uint32_t number;
    char* field_dimension;  // rule item 17, quotes stripped
    std::int16_t ignore;
    char* header_dimension;  // header record or rule item 18
    std::int16_t type;       // CVNSHR_HDR_*, 0 without keyword
    std::int16_t chain;      // DUPGEN chain index
};

// A header record kept at set-up.
struct HeaderRecord {
    CvnShrField* fields;
    char* text;
};

// A share option set after the last record.
struct ShareNode {
    ShareNode* next;
    char name[kNameSize];
    char parent[kNameSize];
    std::int32_t record;
    char* text;
    std::int16_t option;
};

// The last child a build added under a parent, so that the next addition
// under it need not walk the parent's children to find the last one.
struct LastChild {
    CVN_HMEMBER parent;
    CVN_HMEMBER child;
};
inline constexpr std::size_t kLastChildSlots = 256;

struct BuildContext {
    CvnSessionBlock* session = nullptr;
    CvnOtlEngine otl{};
    CVN_HOUTLINE outline = nullptr;
    CvnOutlineInfo* info = nullptr;
    const char* rules_path = nullptr;
    const char* error_path = nullptr;
    char alias_table[kNameMax] = {};
    std::uint8_t outline_flag = 0;
    std::int16_t global_update_mode = 0;
    HeaderRecord* header_records = nullptr;
    std::uint32_t header_record_count = 0;
    std::int32_t record_number = 0;
    const char* record_text = nullptr;  // the current record's text, or NULL
    CvnShrField* fields = nullptr;      // the current record's fields (not owned)
    char* message = nullptr;
    std::uint32_t message_size = 0;
    NameCompare compare{};
    RecordReader reader{};
    bool source_opened = false;
    TransList trans{};
    ShareNode* share_queue = nullptr;
    CvnShrMbrUnknown* unknown_head = nullptr;
    CvnShrMbrUnknown* unknown_tail = nullptr;
    std::int32_t error_file = -1;
    std::uint16_t header_numbers[3] = {};  // the third: the dimension build header record
    std::uint32_t dim_count = 0;
    std::uint32_t dim_capacity = 0;
    DimEntry* dims = nullptr;
    std::uint32_t field_count = 0;
    FieldEntry* field_table = nullptr;
    CvnShrDimEntry** rule_dims = nullptr;
    std::uint32_t rule_dim_count = 0;
    NameTable record_names{};
    NameTable unknown_names{};
    bool skip_last = false;  // the skip decision of the last field checked
    LastChild last_children[kLastChildSlots] = {};
};

// ---- Error file and messages (dimbuild_scan.cpp) ----

// Writes one report: the line with the record number inside a record, then
// the current record text. A message buffer that cannot grow gives an
// empty line. printf-style text.
void write_line(BuildContext& c, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

// Reports a message at level 4 with a text or a number argument; answers
// the number.
std::int32_t report_text(BuildContext& c, std::uint32_t number, const char* text) noexcept;
std::int32_t report_number(BuildContext& c, std::uint32_t number, std::int32_t value) noexcept;

// ---- Set-up (dimbuild_setup.cpp) ----

// Steps 2 to 15 after the context is made; 0 or the step's message number
// (reported, its line written).
std::int32_t set_up(BuildContext& c, const char* rules_path, const char* error_path,
                    bool sql_source) noexcept;

// ---- Build methods (dimbuild_methods.cpp) ----

// Builds the record's fields in order; *rejected when the record is
// rejected. A failure status ends the build.
std::int32_t build_fields(BuildContext& c, bool& rejected) noexcept;

// Applies the record's transactions in list order; a failure ends the build.
std::int32_t apply_transactions(BuildContext& c) noexcept;

// Applies the share option queue (the latest first); failures write lines.
void apply_share_queue(BuildContext& c) noexcept;

// Queues a share option {name, parent} at the head of the queue.
std::int32_t queue_share_option(BuildContext& c, const char* name, const char* parent,
                                std::int16_t option) noexcept;

// Header field checks of one field (1-based column); 0 or a message number.
std::int32_t check_header_field(BuildContext& c, std::uint32_t index) noexcept;

// The dimension index of a member handle (dim_count when none).
std::uint32_t dimension_of(BuildContext& c, CVN_HMEMBER member) noexcept;

// Copies text into an 81-byte slot, cut at 80 bytes.
void copy_name(char* slot, const char* text) noexcept;

}  // namespace cvn::share
