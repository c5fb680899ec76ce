// The item tables behind the option and style macro functions and their
// script twins: global option items 1 to 11, sheet option items 1 to 30 and
// style attribute items 1 to 10, each with how the add-in reads and returns
// its value and which pointer of the layer's change record it fills; the
// sheet items also with the options that refuse a change. Plain data and
// small lookups, shared by every entry point that reads or sets options.
#pragma once

#include <array>
#include <cstdint>

#include "cvnsheet.h"

namespace cvn::excel {

// How an option's value is read from a caller and handed back.
enum class OptionKind : std::uint8_t {
    None,     // no such item
    Boolean,  // a 32-bit 0 or 1
    Level,    // 16-bit zoom level 1 to 7
    Number,   // 16-bit number (message level 1 to 4, indentation 1 to 3)
    Text,     // a C string
    Carried,  // 16-bit number, read only
};

// Message names of the option and style arguments (the add-in's strings).
enum OptionArgumentName : std::uint16_t {
    kArgMissingAlias = 502,
    kArgAliasTable = 503,
    kArgIncludeSelection = 512,
    kArgSelectionOnly = 513,
    kArgOnlyMode = 514,
    kArgSuppressMissing = 515,
    kArgSuppressZeroes = 516,
    kArgSuppressUnderscores = 517,
    kArgUpdateMode = 518,
    kArgPreserveFormulas = 519,
    kArgAdjustColumns = 520,
    kArgAutoSortRows = 521,
    kArgAliasNames = 522,
    kArgTemplateRetrieve = 523,
    kArgVersion2X = 524,
    kArgItem = 540,
    kArgDrillLevel = 541,
    kArgIndent = 542,
    kArgMessageLevel = 543,
    kArgMemberName = 549,
    kArgAction = 550,
    kArgOption = 556,
    kArgAliases = 557,
    kArgCell = 560,
    kArgStyleType = 561,
    kArgDimensionName = 562,
    kArgFontName = 564,
    kArgFontSize = 566,
    kArgForeground = 572,
    kArgBackground = 573,
};

// Messages of the option and style functions (the add-in's strings).
enum OptionMessage : std::uint16_t {
    kMsgMemberRequired = 623,      // a member name must be given
    kMsgOneCellDestination = 630,  // the destination must be one cell
    kMsgOneCellDataPoint = 631,    // the data point must be one cell
    kMsgStyleOutOfRange = 632,     // a style value outside its bounds
    kMsgSuppressMissingBlocked = 648,
    kMsgSuppressZeroBlocked = 649,
    kMsgNameAndAliasBlocked = 650,
    kMsgOnlyModeBlocked = 654,
    kMsgSuppressionBlocked = 655,
    kMsgPreserveKeepBlocked = 656,
};

// ---- global options --------------------------------------------------------

inline constexpr int kGlobalItemFirst = 1;
inline constexpr int kGlobalItemLast = 11;
inline constexpr int kGlobalSlotCount = 15;
inline constexpr int kMessageLevelFirst = 1;
inline constexpr int kMessageLevelLast = 4;

struct GlobalOptionItem {
    std::uint16_t item;
    const char* argument;  // the argument of CvnSetGlobalOptions
    OptionKind kind;       // Boolean, or Number for the message level
    const char* ini_key;   // the key in [CSL Global Options]; null for none
    std::uint8_t slot;     // pointer of the global options change record
    bool inverted;         // the record holds the opposite of the argument
    std::int16_t low;      // bounds of a number option (0, 0 for others)
    std::int16_t high;
};

// Items 1 to 11 in item order, which is also CvnSetGlobalOptions' order.
extern const std::array<GlobalOptionItem, 11> kGlobalOptionItems;
// The entry of an item; null outside 1 to 11.
const GlobalOptionItem* global_option_item(int item);

// The slots CvnSetGlobalOptions always fills, and the values they point at:
// the persistent connection off, the first and second retrieval options on.
struct FixedGlobalSlot {
    std::uint8_t slot;
    std::int32_t value;
};
extern const std::array<FixedGlobalSlot, 3> kFixedGlobalSlots;

// The global options change record by slot number; null slots leave their
// option as it is.
class GlobalChange {
public:
    void set(int slot, const void* value) { slots_.at(static_cast<std::size_t>(slot)) = value; }
    const void* get(int slot) const { return slots_.at(static_cast<std::size_t>(slot)); }
    CslGlobalOptionsChange record() const;

private:
    std::array<const void*, kGlobalSlotCount> slots_{};
};

// ---- sheet options ---------------------------------------------------------

inline constexpr int kSheetItemFirst = 1;
inline constexpr int kSheetItemLast = 30;
inline constexpr int kSheetItemSetLast = 28;  // 29 and 30 are read only
inline constexpr int kSheetItemMissing = 20;  // no such item
inline constexpr int kSheetSlotCount = 29;
inline constexpr int kLevelFirst = 1;
inline constexpr int kLevelLast = 7;
inline constexpr int kIndentFirst = 1;
inline constexpr int kIndentLast = 3;

struct SheetOptionItem {
    std::uint16_t item;
    OptionKind kind;
    const char* argument;        // the argument of CvnSetSheetOptions; null for none
    std::uint16_t message_name;  // that argument's message name; 0 for none
    std::int8_t slot;            // pointer of the sheet options change record; -1 for none
    // The refusal rule: a change is refused with the message when one of
    // the sheet's items named here is on (0 ends the list).
    std::array<std::uint16_t, 2> blocked_by;
    std::uint16_t refusal;  // 0: never refused
    std::int16_t low;       // bounds of a level or number (0, 0 for others)
    std::int16_t high;
};

// Items 1 to 30 in item order (item 20 is an entry of kind None).
extern const std::array<SheetOptionItem, 30> kSheetOptionItems;
// The entry of an item; null outside 1 to 30 and for item 20.
const SheetOptionItem* sheet_option_item(int item);
// Items CvnGetSheetOption reads (1 to 30 but 20) and CvnSetSheetOption
// sets (1 to 28 but 20).
bool sheet_item_readable(int item);
bool sheet_item_settable(int item);

// The items of CvnSetSheetOptions' seventeen options, in argument order.
extern const std::array<std::uint16_t, 17> kSheetOptionsArgumentItems;

// The sheet options change record by slot number.
class SheetChange {
public:
    void set(int slot, const void* value) { slots_.at(static_cast<std::size_t>(slot)) = value; }
    const void* get(int slot) const { return slots_.at(static_cast<std::size_t>(slot)); }
    CslSheetOptionsChange record() const;

private:
    std::array<const void*, kSheetSlotCount> slots_{};
};

// ---- styles ----------------------------------------------------------------

inline constexpr int kStyleItemFirst = 1;
inline constexpr int kStyleItemLast = 10;
inline constexpr int kStyleDimension = 0;  // the style type that names a dimension

struct StyleItem {
    std::uint16_t item;
    OptionKind kind;             // Boolean, Number or Text
    std::uint16_t message_name;  // name of the option when it is checked; 0 for none
    std::int16_t low;            // bounds of a number option (0, 0: unchecked)
    std::int16_t high;
};

// Attribute items 1 to 10 in item order.
extern const std::array<StyleItem, 10> kStyleItems;
// The entry of an item; null outside 1 to 10.
const StyleItem* style_item(int item);
// Style types 0 to 8 and 11 are taken; 0 alone needs a dimension name.
bool style_type_valid(int type);
bool style_type_needs_dimension(int type);

}  // namespace cvn::excel
