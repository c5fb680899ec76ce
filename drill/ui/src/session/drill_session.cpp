// The drill-through session: see drill_session.hpp.
#include "drill_session.hpp"

#include <string.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cvn/utf8_cut.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/dialog.hpp"
#include "dt_app.hpp"
#include "open_dialogs.hpp"

namespace cvn::dt {

namespace {

// The wait cursor for one scope.
class WaitCursor {
public:
    WaitCursor() { winui::begin_wait_cursor(); }
    ~WaitCursor() { winui::end_wait_cursor(); }
    // A copy would run the destructor a second time for one begin, so the pair of calls would no
    // longer balance.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// A text into a record field of `width` bytes, cut at a character boundary.
void put(char* field, std::size_t width, const std::string& text) {
    // Zeroing the whole field first supplies the terminator and clears whatever a longer earlier
    // text left behind. `width` must be at least 1: a field of 8 bytes takes at most 7 bytes of
    // text.
    std::memset(field, 0, width);
    const std::string_view cut = cvn::cut_at_character(text, width - 1);
    std::memcpy(field, cut.data(), cut.size());
}

void* zeroed(std::size_t bytes) {
    // calloc may answer null for a size of zero, which callers would take for lack of memory, so
    // one byte is asked for instead.
    return std::calloc(1, bytes == 0 ? 1 : bytes);
}

}  // namespace

BufferHeap default_buffer_heap() {
    return BufferHeap{&zeroed, &std::free};
}

// The sheet is built on a reference to `report_`, so `report_` has to stay declared before
// `sheet_`: it is then constructed earlier and destroyed later. Each buffer starts empty but
// already carries its heap's release function.
DrillSession::DrillSession(std::int32_t reserved, BufferHeap heap)
    : heap_(heap),
      sheet_(std::make_unique<CDTAttrSheet>(report_)),
      data_(nullptr, Freer{heap}),
      header_(nullptr, Freer{heap}),
      header_info_(nullptr, Freer{heap}) {
    (void)CvnDTAPIInit(reserved, &report_.context);
}

DrillSession::~DrillSession() {
    data_.reset();
    header_.reset();
    header_info_.reset();
    // The context is null when none was made, and then there is nothing to end.
    if (report_.context != nullptr) (void)CvnDTAPIExit(report_.context);
}

std::int32_t DrillSession::shown(std::int32_t rc) const {
    CDTApp::get().show_failure(nullptr, report_.context);
    return rc;
}

DrillSession::Buffer DrillSession::allocate(std::size_t bytes) const {
    void* block = heap_.allocate(bytes);
    // Cleared here whatever the heap does, because the readers rely on zero bytes for terminators
    // and for cells they leave without text. The buffer keeps its own copy of the heap, so a block
    // goes back to where it came from.
    if (block != nullptr) std::memset(block, 0, bytes);
    return Buffer(block, Freer{heap_});
}

std::int32_t DrillSession::open(std::int32_t count, const char* const* members, const char* connection) {
    // An index left by an earlier open must not survive: when the choice dialog is skipped below,
    // report 0 is the one executed.
    selected_ = 0;
    if (const std::int32_t rc = CvnDTAPISetConnection(report_.context, members, count, connection); rc != 0)
        return shown(rc);
    CvnDTInfo info{};
    if (const std::int32_t rc = CvnDTAPIGetInfo(report_.context, &info); rc != 0) return shown(rc);
    if (info.prompt != 0) {
        // The length is bounded by the field, so a source name that fills it without a terminator
        // is not read past its end.
        if (strnlen(info.source, sizeof info.source) == 0) return CVNDT_NO_DATA_SOURCE;
        LoginDialog login(info, nullptr);
        if (login.do_modal() != winui::IDOK) return CVNDT_CANCELLED;
        // Only the fields the prompt bits ask for are overwritten; the others go back as
        // CvnDTAPIGetInfo delivered them.
        if ((info.prompt & CVNDT_PROMPT_SERVICE_HOST) != 0) put(info.host, sizeof info.host, login.host);
        if ((info.prompt & CVNDT_PROMPT_SOURCE_LOGIN) != 0) {
            put(info.user, sizeof info.user, login.user);
            put(info.password, sizeof info.password, login.password);
        }
        const std::int32_t rc = CvnDTAPISetInfo(report_.context, &info);
        // Wiped before `rc` is looked at, so the failure path is covered too. A plain memset could
        // be optimised away, since the field is not read again.
        explicit_bzero(info.password, sizeof info.password);
        if (rc != 0) return shown(rc);
    }
    {
        WaitCursor wait;
        if (const std::int32_t rc = CvnDTAPIConnect(report_.context); rc != 0) return shown(rc);
        if (const std::int32_t rc = CvnDTAPIGetReports(report_.context, &reports_, &report_count_); rc != 0)
            return shown(rc);
    }
    // This has to come before the next test, which reads `reports_[0]`.
    if (report_count_ <= 0 || reports_ == nullptr) {
        (void)CDTApp::get().message_box(nullptr, "There are no reports defined for selected intersection.",
                                        winui::MB_OK | winui::MB_ICONINFORMATION);
        return CVNDT_NO_REPORTS;
    }
    bool customise = false;
    // Several reports always need a choice; a single one is offered only when it can be
    // customised. One report that cannot be customised runs straight away as index 0.
    if (report_count_ > 1 || reports_[0]->customisable != 0) {
        std::vector<CvnDTReport> list;
        for (std::int32_t i = 0; i < report_count_; ++i) list.push_back(*reports_[i]);
        ReportChoiceDialog choice(std::move(list), nullptr);
        if (choice.do_modal() != winui::IDOK) return CVNDT_CANCELLED;
        selected_ = choice.chosen;
        customise = choice.customise;
    }
    {
        WaitCursor wait;
        if (const std::int32_t rc = CvnDTAPIExecuteReport(report_.context, selected_); rc != 0)
            return shown(rc);
        // The infos land in the `report_` that the sheet's pages refer to, so the report must be
        // executed and its columns fetched before the wizard runs.
        if (const std::int32_t rc = CvnDTAPIGetColumns(report_.context, &report_.infos, &report_.info_count);
            rc != 0)
            return shown(rc);
    }
    if (report_.info_count <= 0) {
        (void)CDTApp::get().message_box(nullptr, "There are no display columns defined in a selected report.",
                                        winui::MB_OK | winui::MB_ICONINFORMATION);
        return CVNDT_NO_COLUMNS;
    }
    if (customise) {
        const CvnDTReport& chosen = *reports_[selected_];
        // The wizard edits the column infos in place, so after Finish `displayed` sees the new
        // display orders without any copying back.
        if (sheet_->run(std::string(chosen.name, strnlen(chosen.name, sizeof chosen.name))) !=
            kWizardFinished)
            return CVNDT_CANCELLED;
    }
    return 0;
}

bool DrillSession::displayed(std::vector<const CvnDTColumnInfo*>& out) const {
    out.clear();
    const auto columns = report_.columns();
    const auto d = std::count_if(columns.begin(), columns.end(),
                                 [](const CvnDTColumnInfo* i) { return i->display_order > 0; });
    // With `d` positive orders, finding each of 1 to `d` proves there is neither a gap nor a
    // duplicate. Orders 2, 0, 1 give `d` = 2 and yield the third info, then the first. Orders 1, 3
    // and orders 1, 1 both fail at `j` = 2.
    for (std::int32_t j = 1; j <= d; ++j) {
        const auto it = std::find_if(columns.begin(), columns.end(),
                                     [&](const CvnDTColumnInfo* i) { return i->display_order == j; });
        if (it == columns.end()) {
            out.clear();
            (void)CDTApp::get().message_box(nullptr, "Invalid display order sequence found", winui::MB_OK);
            return false;
        }
        out.push_back(*it);
    }
    return true;
}

std::int32_t DrillSession::header_info(CvnDTColumn** out, std::int32_t* count) {
    // The previous buffer goes even if this call fails later, so a pointer handed out earlier is
    // dead from here on.
    header_info_.reset();
    std::vector<const CvnDTColumnInfo*> shown_columns;
    if (!displayed(shown_columns)) return CVNDT_NOT_ALLOWED;
    // Success without touching `out` or `count`: the caller must have set them to null and 0
    // beforehand, as `reader` in the exports does.
    if (shown_columns.empty()) return 0;
    Buffer block = allocate(shown_columns.size() * sizeof(CvnDTColumn));
    if (!block) return CVNDT_NO_MEMORY;
    auto* records = static_cast<CvnDTColumn*>(block.get());
    for (std::size_t j = 0; j < shown_columns.size(); ++j) {
        const CvnDTColumnInfo& i = *shown_columns[j];
        records[j].display_order = i.display_order;
        std::memcpy(records[j].table, i.table, sizeof records[j].table);
        std::memcpy(records[j].column, i.column, sizeof records[j].column);
        // The copies take the full field width, so a terminator is forced into the last byte in
        // case the source had none.
        records[j].table[sizeof records[j].table - 1] = '\0';
        records[j].column[sizeof records[j].column - 1] = '\0';
        records[j].kind = i.kind;
    }
    // Moving the owner does not move the block, so `records` stays valid. The session keeps
    // ownership and the caller only borrows.
    header_info_ = std::move(block);
    *out = records;
    *count = static_cast<std::int32_t>(shown_columns.size());
    return 0;
}

std::int32_t DrillSession::header(CvnDTDataCell** out, std::int32_t* count) {
    header_.reset();
    std::vector<const CvnDTColumnInfo*> shown_columns;
    if (!displayed(shown_columns)) return CVNDT_NOT_ALLOWED;
    if (shown_columns.empty()) return 0;
    Buffer block = allocate(shown_columns.size() * sizeof(CvnDTDataCell));
    if (!block) return CVNDT_NO_MEMORY;
    auto* cells = static_cast<CvnDTDataCell*>(block.get());
    for (std::size_t j = 0; j < shown_columns.size(); ++j) {
        const CvnDTColumnInfo& i = *shown_columns[j];
        // Row 0 marks the heading; `data` numbers its rows from 1. The column is the display order
        // and so starts at 1, while `data` counts columns from 0.
        cells[j].row = 0;
        cells[j].column = i.display_order;
        std::memcpy(cells[j].text, i.column, strnlen(i.column, sizeof i.column));
    }
    header_ = std::move(block);
    *out = cells;
    *count = static_cast<std::int32_t>(shown_columns.size());
    return 0;
}

std::int32_t DrillSession::data(CvnDTDataCell** out, std::int32_t* count) {
    data_.reset();
    // Before a successful open and after `close` the report count is 0, so this answers success
    // with no cells and leaves the context alone.
    if (selected_ >= report_count_) return 0;
    CvnDTDataCell** got = nullptr;
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    {
        WaitCursor wait;
        if (const std::int32_t rc = CvnDTAPIGetData(report_.context, &got, &rows, &columns); rc != 0)
            return shown(rc);
    }
    if (rows <= 0 || columns <= 0 || got == nullptr) return 0;
    const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    Buffer block = allocate(n * sizeof(CvnDTDataCell));
    if (!block) {
        char text[96];
        std::snprintf(text, sizeof text, "Failed to allocate [%zu] bytes of memory.",
                      n * sizeof(CvnDTDataCell));
        (void)CDTApp::get().message_box(nullptr, text, winui::MB_OK | winui::MB_ICONERROR);
        return CVNDT_NO_MEMORY;
    }
    auto* cells = static_cast<CvnDTDataCell*>(block.get());
    for (std::int32_t i = 0; i < rows; ++i)
        for (std::int32_t j = 0; j < columns; ++j) {
            // Cells lie row after row. With 3 columns, `i` = 1 and `j` = 2 give index 5, which is
            // labelled row 2, column 2.
            CvnDTDataCell& c = cells[static_cast<std::size_t>(i) * static_cast<std::size_t>(columns) +
                                     static_cast<std::size_t>(j)];
            c.row = i + 1;
            c.column = j;
            const CvnDTDataCell* from = got[i * columns + j];
            // A missing source cell keeps its row and column numbers and an empty text from the
            // zeroed block.
            if (from == nullptr) continue;
            const std::string_view text = cvn::cut_at_character(
                std::string_view(from->text, strnlen(from->text, sizeof from->text)), sizeof c.text - 1);
            std::memcpy(c.text, text.data(), text.size());
        }
    data_ = std::move(block);
    *out = cells;
    *count = static_cast<std::int32_t>(n);
    return 0;
}

std::int32_t DrillSession::close() {
    // The context's lists go with its report.
    report_.infos = nullptr;
    // The pointers and counts are dropped before the context closes its report, so none of them is
    // left dangling even when that call fails. Buffers already handed out are not touched; they
    // last until their reader's next call or the session's end.
    report_.info_count = 0;
    reports_ = nullptr;
    report_count_ = 0;
    const std::int32_t rc = CvnDTAPIClose(report_.context);
    return rc != 0 ? shown(rc) : 0;
}

}  // namespace cvn::dt
