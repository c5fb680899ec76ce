// The spy layer: a stand-in for the spreadsheet layer with the same ordinal
// lookup (cslOrdinalEntry), for the add-in's tests. It records every call
// with its arguments, answers scripted results, keeps working memory
// services (counting live blocks, failing the n-th allocation when asked)
// and records the messages given to CSLErrorFunc. Its LoadResString reads
// the string table of the module handed to it, as the layer's does.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cvnsheet.h"

#define CVN_SPY_EXPORT __attribute__((visibility("default")))

namespace cvn::excel::spy {

struct Call {
    std::string name;
    // As text: numbers, "text", null; flags in hex ("0x11"); a range record
    // "first row,first column,rows,columns"; an area list "[r,c,n,m;...]".
    std::vector<std::string> args;
};

struct Message {
    std::uint32_t number = 0;
    std::uint16_t level = 0;
    std::string text;
};

struct CVN_SPY_EXPORT Layer {
    std::vector<Call> calls;
    // Results by export name; an export without one answers 0.
    std::map<std::string, std::int32_t> results;
    std::int32_t version = CSL_INTERFACE_VERSION;  // what cslVersion writes
    bool local_data = true;                        // cslGetLocalData non-null
    std::set<std::uint16_t> missing;               // ordinals the lookup refuses
    std::map<std::uint16_t, std::string> renamed;  // ordinals whose entry has another name
    std::uint16_t next_instance = 1;
    // The context handle cslGetHctxFromSheet writes when its result is 0.
    std::uintptr_t context = 0xC0;
    // The init record of the last cslInit, copied.
    std::optional<CslInitRecord> init;
    // What cslInit does with the record's callbacks, as the layer does:
    // writeNamedValue kinds 1 and 2, then setNavigationCheck.
    std::int32_t double_click = 1;
    std::int32_t right_mouse = 0;
    std::int32_t dataless_nav = 1;
    std::vector<Message> messages;
    // The global options by item, as cslGetGlobalOption answers them and
    // cslSetGlobalOptions changes them (DatalessNav).
    std::map<std::uint16_t, std::int32_t> global_options;
    // Called with each recorded call's name as it is made (what the host or
    // the window system show at that moment).
    std::function<void(const std::string&)> on_call;
    // Memory: the n-th allocation from now fails (0: none); live blocks.
    int fail_alloc_at = 0;
    int allocations = 0;
    std::set<void*> live;
    // While not empty: CSLFree counts the blocks that still hold this text
    // when they are freed (a password copy freed without being wiped).
    std::string freed_secret;
    int freed_holding_secret = 0;

    // What cslCell answers when its result is 0: a cell of this type with
    // this number, or for the text types a new counted string of cell_text;
    // the sheet's labels it points at.
    std::uint16_t cell_type = CSL_CELL_NUMBER;
    double cell_number = 0;
    std::string cell_text;
    char missing_label[49] = {};
    char noaccess_label[49] = {};
    // What cslGetCurrency copies when its result is 0.
    std::string currency;
    // The sheet options by item, as cslGetSheetOption answers them (items
    // 9, 14, 19 and 28 from sheet_texts) and cslSetSheetOptions changes
    // them; one set for every sheet.
    std::map<std::uint16_t, std::int32_t> sheet_options;
    std::map<std::uint16_t, std::string> sheet_texts;
    // Results of cslGetSheetOption by item, before the export's result.
    std::map<std::uint16_t, std::int32_t> sheet_option_results;
    // The names cslMemberInfo and cslDataPoint hand out when their result
    // is 0 (new counted strings in a new array).
    std::vector<std::string> member_names;
    // Style attributes by item, as cslGetStyle answers them and
    // cslSetStyle changes them (item 2 from style_font).
    std::map<std::uint16_t, std::int32_t> style;
    std::string style_font;
    // The sheet's login cslGetConnectInfo copies when its result is 0.
    std::string connect_user;
    std::string connect_password;
    std::string connect_server;

    // Names of the calls in order.
    std::vector<std::string> names() const;
};

CVN_SPY_EXPORT Layer& layer();
// Forgets everything (live blocks stay counted as they are).
CVN_SPY_EXPORT void reset();

}  // namespace cvn::excel::spy

// The ordinal lookup the add-in binds through.
extern "C" CVN_SPY_EXPORT const CslOrdinalEntry* cslOrdinalEntry(uint16_t ordinal);
