// The drill-through report session: one per drill-through of a data cell,
// with the report context it reads through (cvndtapi) and the column infos
// of the executed report, which the customisation wizard changes in place.
#pragma once

#include <cstdint>
#include <span>

#include "cvndtapi.h"

namespace cvn::dt {

struct ReportSession {
    CVNDT_HANDLE context = nullptr;
    // The context's column infos (CvnDTAPIGetColumns): they belong to the
    // context and live until its next connect, close or exit.
    CvnDTColumnInfo** infos = nullptr;
    std::int32_t info_count = 0;

    // The infos as a list; empty when there are none.
    std::span<CvnDTColumnInfo* const> columns() const {
        if (infos == nullptr || info_count <= 0) return {};
        return {infos, static_cast<std::size_t>(info_count)};
    }
};

}  // namespace cvn::dt
