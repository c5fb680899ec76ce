// The dimension build's context and the steps its files share: set-up
// (dimbuild_setup.cpp), the build methods (dimbuild_methods.cpp) and the
// call with its record loop, finishing and clean-up (dimbuild_scan.cpp).
#pragma once

#include <cstdint>
#include <memory>

#include "cvn/session.hpp"
#include "record_reader.hpp"
#include "cvnnet_otl_engine.h"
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
    kReasonAliasUsed = 3306,
    kReasonDupLevel = 3310,
    kReasonAliasNoMember = 3311,
    kReasonAttributeNoMember = 3312,
    kReasonFormulaNoMember = 3313,
    kReasonAliasIsName = 3314,
    kReasonNotAllowed = 3315,
    kReasonFormulaNotAllowed = 3316,
    kReasonAddFailed = 3317,
    kReasonMoveFailed = 3318,
    kReasonAliasFailed = 3319,
    kReasonAttribute = 3320,
    kReasonUserAttribute = 3321,
    kReasonFormula = 3322,
    kReasonCurrencyName = 3323,
    kReasonCurrencyCategory = 3324,
    kReasonNoDimension = 3325,
    kReasonNoMatch = 3326,
    kReasonNotCountry = 3327,
    kReasonNotAccounts = 3328,
    kReasonCombination = 3329,
    kReasonGeneration = 3330,
    kReasonUnknown = 3331,
    kReasonAliasInRecord = 3332
};

// States of the member check.
enum MemberState : int {
    kStateExists = 0,
    kStateNew = 1,
    kStateMoved = 2,
    kStateOtherParent = 3,
    kStateOtherDimension = 4,
    kStateOwnParent = 5,
    kStateAliasInRecord = 6
};

// Property flags of an ATTRIB field's letters (and of an add).
enum PropertyFlag : std::uint32_t {
    kPropOperators = 0x3F,  // + - * / % ~: operator 0 to 5
    kPropAccountsE = 0x40,
    kPropT = 0x80,
    kPropFirst = 0x100,
    kPropLast = 0x200,
    kPropAverage = 0x400,
    kPropSkipMissing = 0x800,
    kPropSkipZero = 0x1000,
    kPropSkipBoth = 0x2000,
    kPropLabelOnly = 0x4000,
    kPropNeverShare = 0x8000,
    kPropShared = 0x10000,
    kPropDynamicStore = 0x20000,
    kPropDynamic = 0x40000,
    kPropAccountsOnly = 0x40 | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000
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
    // The SQL source slots this build filled from the rules file: a later
    // SQL source section frees their texts before it replaces them.
    bool sql_filled[CVNSHR_SQL_SLOTS] = {};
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
    // Where a level build places its next addition: 4 after a LEVEL field
    // of level 0, 3 after any other field. Kept per build, so builds
    // running side by side do not disturb each other.
    std::uint16_t level_position = 0;
    LastChild last_children[kLastChildSlots] = {};
};

// A member information record of the session's allocator (from the engine
// or made here), freed through the session when it goes.
using OwnedInfo = cvn::net::SessionPtr<CvnMemberInfo>;

// The engine's member information of member, owned; out stays empty on
// failure.
Status info_of(const BuildContext& c, CVN_HMEMBER member, OwnedInfo& out);
// A new zeroed member information record, owned.
Status fresh_info(const BuildContext& c, OwnedInfo& out);

// ---- Error file and messages (dimbuild_scan.cpp) ----

// Writes one report: the line with the record number inside a record, then
// the current record text. A message buffer that cannot grow gives an
// empty line. printf-style text.
void write_line(BuildContext& c, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

// Reports a message at level 4 with a text or a number argument; answers
// the number.
Status report_text(BuildContext& c, std::uint32_t number, const char* text) noexcept;
Status report_number(BuildContext& c, std::uint32_t number, std::int32_t value) noexcept;

// ---- Set-up (dimbuild_setup.cpp) ----

// Steps 2 to 15 after the context is made; 0 or the step's message number
// (reported, its line written).
Status set_up(BuildContext& c, const char* rules_path, const char* error_path, bool sql_source);

// ---- Build methods (dimbuild_methods.cpp) ----

// Builds the record's fields in order; *rejected when the record is
// rejected. A failure status ends the build.
Status build_fields(BuildContext& c, bool& rejected);

// Applies the record's transactions in list order; a failure ends the build.
Status apply_transactions(BuildContext& c);

// Applies the share option queue (the latest first); failures write lines.
void apply_share_queue(BuildContext& c);

// Queues a share option {name, parent} at the head of the queue.
Status queue_share_option(BuildContext& c, const char* name, const char* parent, std::int16_t option);

// Header field checks of one field (1-based column); 0 or a message number.
Status check_header_field(BuildContext& c, std::uint32_t index);

// The dimension index of a member handle (dim_count when none).
std::uint32_t dimension_of(BuildContext& c, CVN_HMEMBER member) noexcept;

// Copies text into an 81-byte slot, cut at 80 bytes.
void copy_name(char* slot, const char* text) noexcept;

// ---- Steps the build methods share (dimbuild_methods.cpp) ----

inline std::uint32_t index_of(const BuildContext& c, const DimEntry& d) noexcept {
    return static_cast<std::uint32_t>(&d - c.dims);
}

// Queues an add-member transaction at the position and records the name
// (with its parent and generation) in the record name table.
Status queue_add(BuildContext& c, const DimEntry& d, const char* name, const char* parent,
                 std::uint32_t flags, std::uint16_t position, std::int32_t generation = 0);

// Unmarks a member by name when the dimension removes unspecified members.
Status unmark(BuildContext& c, const DimEntry& d, const char* name);

// Finds a member by name, then as an alias in each alias table.
Status find_by_name_or_alias(BuildContext& c, const char* name, CVN_HMEMBER* found);

// The member check: the state of member under parent in the dimension.
// With may_move, a member under another parent is moved there when the
// dimension's move option is 1.
Status check_member(BuildContext& c, const DimEntry& d, const char* member, const char* parent, int& state,
                    bool may_move = true);

// The line of a member check state that rejects the record (3 to 6): the
// bracketed texts of the generation and level builds, or the others.
void refuse_state(BuildContext& c, const DimEntry& d, int state, const char* member, const char* parent,
                  bool bracketed) noexcept;

// A member that should exist and does not: its line, and the name in the
// unknown member list once.
Status unknown_member(BuildContext& c, const char* name);

// ---- Generation and level builds (dimbuild_paths.cpp) ----

// Methods 1 and 7: a field of the (renumbered) number.
Status build_generation(BuildContext& c, DimEntry& d, std::int16_t type, std::int64_t number,
                        const char* text, bool& rejected);

// Methods 5 and 8: a field of the (renumbered) level.
Status build_level(BuildContext& c, DimEntry& d, std::int16_t type, std::int64_t level, const char* text,
                   bool& rejected);

// Queues the top member of the dimension's pending level path.
Status finish_level_path(BuildContext& c, DimEntry& d, bool& rejected);

// ---- Aliases, properties, formulas, attributes (dimbuild_props.cpp) ----

// Where the transactions of a property field go.
struct PropertyPlace {
    std::uint16_t alias_position;  // the alias transaction's position
    bool attribute_after_add;      // user attributes too go right after the add
};

// An ALIAS (DUPGENALIAS, DUPLEVALIAS), ATTRIB, FORMULA, USERATTRIB, CURNAME
// or CURCAT field for the member (empty: none) under the parent (NULL:
// none). Only lines; the record is never rejected here.
Status build_property(BuildContext& c, const DimEntry& d, std::int16_t type, const char* member,
                      const char* parent, const char* text, PropertyPlace place);

// The flags of an ATTRIB text's letters.
std::uint32_t property_letters(std::uint32_t locale, const char* text) noexcept;

// Sets the flags in the member information: operator, T and E flags,
// accounts fields and share option; a label-only or dynamic option is
// queued. The accounts-only warning for a dimension of another type.
Status set_properties(BuildContext& c, CvnMemberInfo& info, std::uint32_t flags, std::uint32_t dimension,
                      const char* name, const char* parent);

// Applies a transaction of kinds 3 and 5 to 9; its failure only writes
// its line. A failure of the build (allocation) is answered.
Status apply_property(BuildContext& c, const CvnShrMbrTrans& t);

}  // namespace cvn::share
