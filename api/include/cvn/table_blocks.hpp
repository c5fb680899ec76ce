// The table reads of the client API with the length of the answer block.
// cVNGetTable, cVNGetCellTable and cVNGetCascadeTable hand back a block
// without its length; a library that parses the block (the spreadsheet
// layer) reads it through these forms instead, so that it never reads past
// the block's end. Each does exactly what its C form does and answers the
// same statuses; *length is the block's byte count (0 with a NULL block).
#pragma once

#include <cstdint>

#include "cvnapi_base.h"

namespace cvn::api {

// cVNGetTable with the block's length.
CVNAPI_EXPORT std::int32_t get_table_block(CVN_HCTX context, void** answer, std::uint32_t* length,
                                           bool keep_connection) noexcept;

// cVNGetCellTable with the block's length.
CVNAPI_EXPORT std::int32_t get_cell_table_block(CVN_HCTX context, void** answer,
                                                std::uint32_t* length) noexcept;

// cVNGetCascadeTable with the block's length.
CVNAPI_EXPORT std::int32_t get_cascade_table_block(CVN_HCTX context, void** answer,
                                                   std::uint32_t* length) noexcept;

}  // namespace cvn::api
