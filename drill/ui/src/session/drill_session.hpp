// The drill-through session behind a CvnDT handle: the wizard sheet, the
// report context of the drill-through client, the report entries and
// column infos it handed out, the chosen report, and the buffers the
// session's functions hand out (each freed by its function's next call and
// when the session goes). Its functions answer the exports' results.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "cvndt.h"
#include "report_session.hpp"
#include "wizard.hpp"

namespace cvn::dt {

// Where the handed-out buffers come from (zero-filled; null when there is
// no memory). Tests put a failing heap in.
struct BufferHeap {
    void* (*allocate)(std::size_t bytes) = nullptr;
    void (*release)(void* block) = nullptr;
};
BufferHeap default_buffer_heap();

class DrillSession {
public:
    // The sheet and its pages, then the report context (its result is
    // ignored: a context that could not be made fails at first use).
    explicit DrillSession(std::int32_t reserved, BufferHeap heap = default_buffer_heap());
    // Frees the buffers and ends the report context.
    ~DrillSession();
    DrillSession(const DrillSession&) = delete;
    DrillSession& operator=(const DrillSession&) = delete;

    std::int32_t open(std::int32_t count, const char* const* members, const char* connection);
    std::int32_t header_info(CvnDTColumn** out, std::int32_t* count);
    std::int32_t header(CvnDTDataCell** out, std::int32_t* count);
    std::int32_t data(CvnDTDataCell** out, std::int32_t* count);
    std::int32_t close();

    CVNDT_HANDLE context() const { return report_.context; }
    ReportSession& report() { return report_; }
    CDTAttrSheet& sheet() { return *sheet_; }

private:
    struct Freer {
        BufferHeap heap;
        void operator()(void* p) const {
            if (p != nullptr) heap.release(p);
        }
    };
    using Buffer = std::unique_ptr<void, Freer>;
    // A failure of the report context, shown, then its number.
    std::int32_t shown(std::int32_t rc) const;
    // The displayed column infos in display order; at a gap in the display
    // orders the message is shown and the answer is false.
    bool displayed(std::vector<const CvnDTColumnInfo*>& out) const;
    Buffer allocate(std::size_t bytes) const;

    BufferHeap heap_;
    ReportSession report_;
    std::unique_ptr<CDTAttrSheet> sheet_;
    CvnDTReport** reports_ = nullptr;
    std::int32_t report_count_ = 0;
    std::int32_t selected_ = 0;
    Buffer data_, header_, header_info_;
};

// The live session a handle of CvnDTInit stands for; null for a null,
// ended or foreign handle (the exports' handle table, exports.cpp).
DrillSession* live_session(CVNDT_SESSION session);

}  // namespace cvn::dt
