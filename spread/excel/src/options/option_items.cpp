// The option and style item tables and their lookups.
#include "option_items.hpp"

#include <cstring>

namespace cvn::excel {

namespace {
// Holds the constant tables that turn an option or style item number into what the callers need to
// know of it, such as its value kind, bounds and record slot, with lookups over them. The rows
// stand in item order, so a lookup is a range test and then an index of item minus one; a row
// moved or dropped would hand out the wrong entry. The two change classes gather value pointers by
// slot, and record() copies the slots into the layer's struct in one step.
constexpr OptionKind B = OptionKind::Boolean;
constexpr OptionKind T = OptionKind::Text;
constexpr OptionKind N = OptionKind::Number;
}  // namespace

// Slots do not follow item order: item 1 fills slot 2 and item 9 fills slot 1. The eleven items
// cover slots 0 to 10 once each, so no argument overwrites another's pointer.
const std::array<GlobalOptionItem, 11> kGlobalOptionItems = {{
    {1, "rtMouse", B, "RightMouse", 2, false, 0, 0},
    {2, "dblClick", B, "DoubleClick", 0, false, 0, 0},
    {3, "redizAroz", B, "RedizAroz", 3, false, 0, 0},
    {4, "mbrSelect", B, nullptr, 4, false, 0, 0},
    {5, "messLevel", N, "ErrorLevel", 5, false, kMessageLevelFirst, kMessageLevelLast},
    {6, "dispUnknowns", B, "DisplayUnknowns", 8, false, 0, 0},
    {7, "createLog", B, "RouteMessages", 6, false, 0, 0},
    {8, "purgeLog", B, "PurgeLogOnInit", 7, false, 0, 0},
    {9, "enableANX", B, "RetrieveOnDblClk", 1, true, 0, 0},
    {10, "displaySaveDialog", B, "MemSelSaveMsg", 9, false, 0, 0},
    {11, "enableDatalessNav", B, "DatalessNav", 10, false, 0, 0},
}};

// These take slots 12 to 14, clear of the item slots; slot 11 is in neither table. Change records
// point straight at the values here, which works because the table lives as long as the program.
const std::array<FixedGlobalSlot, 3> kFixedGlobalSlots = {{{12, 0}, {13, 1}, {14, 1}}};

const GlobalOptionItem* global_option_item(int item) {
    if (item < kGlobalItemFirst || item > kGlobalItemLast) return nullptr;
    // Item 1 is index 0 and item 11 index 10. The range test above keeps 0 or a negative item from
    // wrapping to a huge index in the cast.
    return &kGlobalOptionItems[static_cast<std::size_t>(item - 1)];
}

CslGlobalOptionsChange GlobalChange::record() const {
    // The copy below needs a struct of exactly 15 pointers, so a changed struct size stops the
    // build here. The size cannot show a changed field order, which must still match the slot
    // numbers.
    static_assert(sizeof(CslGlobalOptionsChange) == kGlobalSlotCount * sizeof(const void*));
    CslGlobalOptionsChange r;
    std::memcpy(&r, slots_.data(), sizeof r);
    return r;
}

// The refusal rules are mutual: item 6 names 11 as a blocker and 11 names 6, just as 22 and 24
// name each other. A change to one row's blockers needs the matching change in the other.
const std::array<SheetOptionItem, 30> kSheetOptionItems = {{
    {1, OptionKind::Level, "drLevel", kArgDrillLevel, 0, {0, 0}, 0, kLevelFirst, kLevelLast},
    {2, B, "incSel", kArgIncludeSelection, 1, {0, 0}, 0, 0, 0},
    {3, B, "selOnly", kArgSelectionOnly, 2, {0, 0}, 0, 0, 0},
    {4, B, "onlyMode", kArgOnlyMode, 3, {22, 0}, kMsgOnlyModeBlocked, 0, 0},
    {5, N, "indent", kArgIndent, 14, {0, 0}, 0, kIndentFirst, kIndentLast},
    {6, B, "supMiss", kArgSuppressMissing, 6, {11, 0}, kMsgSuppressMissingBlocked, 0, 0},
    {7, B, "supZero", kArgSuppressZeroes, 7, {11, 0}, kMsgSuppressZeroBlocked, 0, 0},
    {8, B, "supUnder", kArgSuppressUnderscores, 8, {0, 0}, 0, 0, 0},
    {9, T, "missAlias", kArgMissingAlias, 11, {0, 0}, 0, 0, 0},
    {10, B, "updateMode", kArgUpdateMode, 12, {0, 0}, 0, 0, 0},
    {11, B, "preForms", kArgPreserveFormulas, 15, {6, 7}, kMsgSuppressionBlocked, 0, 0},
    {12, B, "adjustCols", kArgAdjustColumns, 9, {0, 0}, 0, 0, 0},
    {13, B, "aliases", kArgAliasNames, 13, {0, 0}, 0, 0, 0},
    {14, T, "aliasTab", kArgAliasTable, 16, {0, 0}, 0, 0, 0},
    {15, B, "tempRetrieve", kArgTemplateRetrieve, 4, {0, 0}, 0, 0, 0},
    {16, B, "V2X", kArgVersion2X, 5, {0, 0}, 0, 0, 0},
    {17, B, "autoSort", kArgAutoSortRows, 10, {0, 0}, 0, 0, 0},
    {18, B, nullptr, 0, 17, {0, 0}, 0, 0, 0},
    {19, T, nullptr, 0, 18, {0, 0}, 0, 0, 0},
    {20, OptionKind::None, nullptr, 0, -1, {0, 0}, 0, 0, 0},
    {21, B, nullptr, 0, 21, {24, 0}, kMsgPreserveKeepBlocked, 0, 0},
    {22, B, nullptr, 0, 22, {24, 4}, kMsgSuppressionBlocked, 0, 0},
    {23, B, nullptr, 0, 26, {0, 0}, 0, 0, 0},
    {24, B, nullptr, 0, 23, {22, 21}, kMsgNameAndAliasBlocked, 0, 0},
    {25, B, nullptr, 0, 24, {0, 0}, 0, 0, 0},
    {26, B, nullptr, 0, 25, {0, 0}, 0, 0, 0},
    {27, B, nullptr, 0, 27, {0, 0}, 0, 0, 0},
    {28, T, nullptr, 0, 28, {0, 0}, 0, 0, 0},
    {29, OptionKind::Carried, nullptr, 0, 19, {0, 0}, 0, 0, 0},
    {30, OptionKind::Carried, nullptr, 0, 20, {0, 0}, 0, 0, 0},
}};

// Position is not item number throughout: index 12 is item 17 and index 13 is item 13. The
// argument array in mSetSheetOptions must keep this same order.
const std::array<std::uint16_t, 17> kSheetOptionsArgumentItems = {1,  2,  3,  4,  5,  6,  7,  8, 9,
                                                                  10, 11, 12, 17, 13, 14, 15, 16};

const SheetOptionItem* sheet_option_item(int item) {
    // Item 20 keeps a row so that items 21 to 30 stay at index item minus one.
    if (item < kSheetItemFirst || item > kSheetItemLast || item == kSheetItemMissing) return nullptr;
    return &kSheetOptionItems[static_cast<std::size_t>(item - 1)];
}

bool sheet_item_readable(int item) {
    return sheet_option_item(item) != nullptr;
}

bool sheet_item_settable(int item) {
    // The upper bound shuts out 29 and 30, which can only be read; the lookup rejects numbers
    // below 1 and item 20.
    return item <= kSheetItemSetLast && sheet_option_item(item) != nullptr;
}

CslSheetOptionsChange SheetChange::record() const {
    static_assert(sizeof(CslSheetOptionsChange) == kSheetSlotCount * sizeof(const void*));
    CslSheetOptionsChange r;
    std::memcpy(&r, slots_.data(), sizeof r);
    return r;
}

// Only items 3, 8 and 9 have bounds; item 2 has a message name but no range to check.
const std::array<StyleItem, 10> kStyleItems = {{
    {1, B, 0, 0, 0},
    {2, T, kArgFontName, 0, 0},
    {3, N, kArgFontSize, 8, 72},
    {4, B, 0, 0, 0},
    {5, B, 0, 0, 0},
    {6, B, 0, 0, 0},
    {7, B, 0, 0, 0},
    {8, N, kArgForeground, 1, 16},
    {9, N, kArgBackground, 1, 16},
    {10, B, 0, 0, 0},
}};

const StyleItem* style_item(int item) {
    if (item < kStyleItemFirst || item > kStyleItemLast) return nullptr;
    return &kStyleItems[static_cast<std::size_t>(item - 1)];
}

bool style_type_valid(int type) {
    return (type >= 0 && type <= 8) || type == 11;
}

bool style_type_needs_dimension(int type) {
    return type == kStyleDimension;
}

}  // namespace cvn::excel
