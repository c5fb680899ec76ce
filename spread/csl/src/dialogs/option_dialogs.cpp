// The dialogs the layer drives in its neighbour libraries: the options
// property sheet (cslOptions), member selection writing the chosen members
// into the sheet (cslMemberSelect), and one style attribute of the sheet
// database's style set (cslGetStyle, cslSetStyle).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "export_guard.hpp"
#include "neighbours.hpp"
#include "cvn/winui/window.hpp"
#include "cvnapi.h"
#include "cvnapi_dbinfo.h"
#include "global_options.hpp"
#include "layer_dialogs.hpp"
#include "layer_state.hpp"
#include "memory.hpp"
#include "messages.hpp"
#include "operation_steps.hpp"
#include "sheets.hpp"
#include "strings.hpp"
#include "text_util.hpp"

namespace cvn::sheet {

namespace {

constexpr std::uint16_t kStrPartialList = 102;
constexpr std::uint32_t kSelectionVersion = 5;
constexpr std::size_t kNameBuffer = 256;

std::string field(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

// The starting name: the selected cell's text without leading blanks.
std::string start_name(CslInstance& inst, CslSheetConnection& s, const char* sheet, const CslRange& cell) {
    if (inst.callbacks.readRange == nullptr) return {};
    ReadLabels labels(s.options);
    CslRange read = cell;
    read.rows = 1;
    read.columns = 1;
    CslCellTable raw = nullptr;
    if (inst.callbacks.readRange(sheet, &read, &raw, labels.list, 0, 1) != 0 || raw == nullptr) return {};
    const CellTablePtr table(raw,
                             CellTableFree{read, inst.adapterMode == CSL_MODE_NO_UI ? CSL_OP_QUIET : 0u});
    // A text that could not be copied starts the dialog with no name.
    std::string name;
    if (!contained([&] { name = std::string(cell_text(table.get()[0][0])); }).ok()) name.clear();
    const std::size_t first = name.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : name.substr(first);
}

// The dimension of the member (or dimension) name, asked with messages
// suppressed under the instance-list lock; empty when the server does not
// know it.
std::string dimension_of(const CslSheetConnection& s, CVN_HINSTANCE api, const std::string& name) {
    GlobalState* g = global_state();
    std::uint32_t count = 0;
    CvnDimInfo* list = nullptr;
    Status rc = 0;
    {
        g->messages_suppressed = 1;
        {
            InstanceListHold hold;
            rc = CvnGetDimensionInfo(s.context, name.c_str(), &count, &list);
        }
        g->messages_suppressed = 0;
    }
    std::string dimension;
    const ApiBlockPtr<CvnDimInfo> held(list, ApiFreeBlock{api});
    if (rc == 0 && count > 0 && list != nullptr) dimension = field(list[0].name, sizeof list[0].name);
    return dimension;
}

// What the selection gave: the members in order, and the user's choices.
struct Selection {
    std::vector<std::string> members;
    bool across = false;
    bool insert = false;
};

// The member result block: each member as a length byte, the name and a
// NUL, ended by a zero length byte; from CSLHAlloc. Null when memory ran
// out.
void* result_block(const std::vector<std::string>& members) {
    std::size_t size = 1;
    for (const std::string& m : members) size += std::min<std::size_t>(m.size(), 255) + 2;
    void* block = nullptr;
    if (CSLHAlloc(static_cast<std::int32_t>(size), &block) != 0 || block == nullptr) return nullptr;
    auto* out = static_cast<unsigned char*>(block);
    for (const std::string& m : members) {
        const std::size_t n = std::min<std::size_t>(m.size(), 255);
        *out++ = static_cast<unsigned char>(n);
        std::memcpy(out, m.data(), n);
        out += n;
        *out++ = '\0';
    }
    *out = 0;
    return block;
}

// A member list from the selection library: the array and each name in it
// were allocated through the client-API instance and go back through it.
struct MemberList {
    CVN_HINSTANCE api;
    char** names;
    std::uint32_t count;
    MemberList(CVN_HINSTANCE a, char** n, std::uint32_t c) : api(a), names(n), count(c) {}
    MemberList(const MemberList&) = delete;
    MemberList& operator=(const MemberList&) = delete;
    ~MemberList() {
        if (names == nullptr) return;
        for (std::uint32_t i = 0; i < count; ++i)
            if (names[i] != nullptr) (void)CvnFree(api, names[i]);
        (void)CvnFree(api, names);
    }
};

// Runs the selection library's dialog. 0 with the members chosen (none when
// the user cancelled or declined a partial list), -9 when the library
// failed, -14 when its dialog could not be shown.
Status run_selection(CslInstance& inst, CslSheetConnection& s, const std::string& start, Selection& out) {
    const Neighbours& n = neighbours();
    GlobalState* g = global_state();
    const CVN_HINSTANCE api = inst.api_instance;
    MslObject* h = nullptr;
    if (n.mslCreate(api, s.context, &h) != 0 || h == nullptr) return CSL_USER_BREAK;
    char dimension[kNameBuffer] = {};
    Status rc = n.mslGetDimension(h, 0, dimension);
    if (rc == 0 && !start.empty()) {
        const std::string found = dimension_of(s, api, start);
        if (!found.empty()) {
            std::memset(dimension, 0, sizeof dimension);
            (void)copy_cut(dimension, sizeof dimension, found);
        }
    }
    if (rc == 0) {
        const CslSheetOptions& o = s.options;
        std::string table = field(o.alias_table, sizeof o.alias_table);
        if (table.empty()) table = "Default";
        const std::string latest = field(o.latest_member, sizeof o.latest_member);
        (void)n.mslSetDefaultDim(h, dimension);
        (void)n.mslSetSSMode(h, 1);
        (void)n.mslSetSSAcross(h, 0);
        if (o.use_aliases != 0) {
            (void)n.mslSetUseAliases(h, 1);
            (void)n.mslSetAliasTable(h, table.c_str());
        }
        (void)n.mslSetSavePrompt(h, g->options.save_prompt);
        (void)n.mslSetLatestDTSMbr(h, latest.c_str());
        (void)n.mslSetVersion(h, kSelectionVersion);
        std::int32_t answer = 0;
        if (n.mslDisplayDialog(h, cvn::winui::get_active_window(), kSelectionVersion, &answer) != 0) {
            rc = CSL_DIALOG_FAILED;
        } else if (answer == 1) {
            std::memset(dimension, 0, sizeof dimension);
            (void)n.mslGetActiveDim(h, dimension);
            char** members = nullptr;
            std::uint32_t count = 0;
            const Cursor previous = wait_cursor_on(inst);
            const std::int32_t listed = n.mslGetListFromDim(h, dimension, &members, &count);
            restore_cursor(inst, previous);
            // The array and each name in it are the caller's, freed through
            // the instance that the selection handle was made on.
            const MemberList held{api, members, members != nullptr ? count : 0};
            bool take = listed == 0;
            if (listed != 0 && count > 0) {
                // The library could not give every member: the user may go
                // on with the ones it returned.
                const std::string format = layer_string(kStrPartialList);
                std::vector<char> question(format.size() + 32);
                (void)std::snprintf(question.data(), question.size(), format.c_str(),
                                    static_cast<long>(count));
                take = ask_layer_question(&inst, question.data());
            } else if (listed != 0) {
                rc = CSL_USER_BREAK;
            }
            if (take && members != nullptr) {
                for (std::uint32_t i = 0; i < count; ++i)
                    if (members[i] != nullptr) out.members.emplace_back(members[i]);
                std::uint8_t across = 0;
                std::uint8_t insert = 0;
                (void)n.mslGetSSAcross(h, &across);
                (void)n.mslGetSSInsert(h, &insert);
                out.across = across != 0;
                out.insert = insert != 0;
            }
        }
    } else {
        rc = CSL_USER_BREAK;
    }
    (void)n.mslDestroy(h);
    return rc;
}

// One member name into the cell at pos.
Status write_member(CslInstance& inst, CslSheetConnection& s, const char* sheet, CslRange pos,
                    const unsigned char* counted) {
    pos.rows = 1;
    pos.columns = 1;
    CslCellTable raw = nullptr;
    if (CSLAlloc2Dim(1, 1, &raw) != 0 || raw == nullptr) return CSL_NO_MEMORY;
    CellTablePtr t(raw, CellTableFree{pos, 0});
    void* block = nullptr;
    if (CSLAlloc(counted[0] + 2, &block) != 0 || block == nullptr) return CSL_NO_MEMORY;
    std::memcpy(block, counted, counted[0] + 2u);
    t.get()[0][0].type = CSL_CELL_STRING;
    t.get()[0][0].value.counted = static_cast<unsigned char*>(block);
    // Without a user interface the table goes to the adapter with the call.
    const bool no_ui = inst.adapterMode == CSL_MODE_NO_UI;
    return inst.callbacks.writeRange(sheet, &pos, no_ui ? t.release() : t.get(), s.options.missing_label,
                                     s.options.noaccess_label, 0, 0, s.options.adjust_columns, 0, nullptr);
}

// Writes the result block's members from the cell on, across or down.
void write_members(CslInstance& inst, CslSheetConnection& s, const char* sheet, const CslRange& cell,
                   const unsigned char* block, const Selection& sel) {
    const CslCallbacks& cb = inst.callbacks;
    CslRange pos{cell.first_row, cell.first_column, 1, 1};
    for (const unsigned char* m = block; *m != 0; m += m[0] + 2) {
        if (sel.insert) {
            if (cb.insertCells == nullptr || cb.insertCells(sel.across ? 1 : 2, &pos) != 0) return;
        }
        if (cb.writeRange != nullptr) (void)write_member(inst, s, sheet, pos, m);
        if (sel.across)
            ++pos.first_column;
        else
            ++pos.first_row;
        if (pos.first_column >= inst.maxColumns || pos.first_row >= inst.maxRows) return;
        if (cb.selectRange != nullptr) (void)cb.selectRange(&pos);
    }
}

}  // namespace

}  // namespace cvn::sheet

using namespace cvn::sheet;

CVNSHEET_API int32_t cslOptions(uint16_t number, const char* sheet) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        OperationScope operation;
        CslInstance* inst = nullptr;
        CslSheetConnection* s = nullptr;
        const cvn::Status rc = prologue(number, sheet, false, false, &inst, &s);
        if (rc != 0 && rc != CSL_NOT_CONNECTED) return rc;
        GlobalState* g = global_state();
        write_connection_caption(*s);
        s->options.owner = inst;
        s->options.dialog_result = 0;
        g->options.dialog_instance = inst;
        g->options.dialog_result = 0;
        CslOptionsDialogRecord record{};
        record.context = s->context;
        record.sheet_options = &s->options;
        record.global_options = &g->options;
        record.database = s->database_record;
        record.instance = inst;
        std::int32_t answer = CSL_DIALOG_FAILED;
        {
            LookScope look;
            answer = neighbours().suiOptionsDialog(&record, g->current_api_instance,
                                                   cvn::winui::get_active_window());
        }
        if (answer == CSL_DIALOG_FAILED) return CSL_DIALOG_FAILED;
        if (answer == 1) return 0;
        if (s->options.dialog_result == 0) {
            save_sheet_options(*inst, *s);
            save_global_options(*inst);
        }
        return 0;
    });
}

CVNSHEET_API int32_t cslGetCurrency(uint16_t number, const char* sheet, char* buffer, uint32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        (void)flags;
        OperationScope operation;
        CslSheetConnection* s = nullptr;
        const cvn::Status rc = prologue(number, sheet, false, false, nullptr, &s);
        if (rc != 0 && rc != CSL_NOT_CONNECTED) return rc;
        if (buffer == nullptr) return CSL_BAD_ITEM;
        const std::size_t n = strnlen(s->options.currency, sizeof s->options.currency - 1);
        std::memcpy(buffer, s->options.currency, n);
        buffer[n] = '\0';
        return 0;
    });
}

CVNSHEET_API int32_t cslGetStyle(uint16_t number, const char* sheet, uint16_t kind, const char* dimension,
                                 int32_t attribute, void* value, uint32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        (void)flags;
        OperationScope operation;
        CslSheetConnection* s = nullptr;
        const cvn::Status rc = prologue(number, sheet, false, false, nullptr, &s);
        if (rc != 0) return rc;
        return neighbours().vicGetStyleOption(s->database_record, kind, dimension, attribute, value);
    });
}

CVNSHEET_API int32_t cslSetStyle(uint16_t number, const char* sheet, uint16_t kind, const char* dimension,
                                 uint16_t attribute, const char* text, int32_t value1, int32_t value2,
                                 uint32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        (void)flags;
        OperationScope operation;
        CslSheetConnection* s = nullptr;
        const cvn::Status rc = prologue(number, sheet, false, false, nullptr, &s);
        if (rc != 0) return rc;
        return neighbours().vicSetStyleOption(s->database_record, kind, dimension, attribute, text, value1,
                                              value2);
    });
}

CVNSHEET_API int32_t cslMemberSelect(uint16_t number, const char* sheet, const CslRange* cell) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        OperationScope operation;
        CslInstance* inst = nullptr;
        CslSheetConnection* s = nullptr;
        cvn::Status rc = prologue(number, sheet, true, false, &inst, &s);
        if (rc != 0) return rc;
        if (cell == nullptr) return CSL_BAD_ITEM;
        Selection sel;
        const std::string start = start_name(*inst, *s, sheet, *cell);
        if (s->database_record == nullptr && !acquire_database(*inst, *s)) return CSL_NO_MEMORY;
        rc = run_selection(*inst, *s, start, sel);
        CslHBlockPtr<unsigned char> block;
        if (rc == 0 && !sel.members.empty()) {
            block.reset(static_cast<unsigned char*>(result_block(sel.members)));
            if (block == nullptr) return CSL_NO_MEMORY;
        }
        if (block != nullptr) write_members(*inst, *s, sheet, *cell, block.get(), sel);
        return rc;
    });
}
