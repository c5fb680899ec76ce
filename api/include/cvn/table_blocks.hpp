// The table reads of the client API with the length of the answer block.
// cVNGetTable, cVNGetCellTable and cVNGetCascadeTable hand back a block
// without its length; a library that parses the block (the spreadsheet
// layer) reads it through these forms instead, so that it never reads past
// the block's end. Each does what its C form does and answers the same
// statuses; *length is the block's byte count (0 with a NULL block).
// max_length bounds the block: the caller passes what its request can
// produce. A block of more bytes is refused as a malformed packet (1040000,
// the connection closed, as for any item larger than its reader takes) as
// soon as its announced size or the bytes received pass the bound, and no
// memory beyond the bound is taken for it.
#pragma once

#include <cstdint>

#include "cvnapi_base.h"

namespace cvn::api {

// cVNGetTable with the block's length.
CVNAPI_EXPORT std::int32_t get_table_block(CVN_HCTX context, void** answer, std::uint32_t* length,
                                           bool keep_connection, std::uint32_t max_length) noexcept;

// cVNGetCellTable with the block's length.
CVNAPI_EXPORT std::int32_t get_cell_table_block(CVN_HCTX context, void** answer, std::uint32_t* length,
                                                std::uint32_t max_length) noexcept;

// cVNGetCascadeTable with the block's length.
CVNAPI_EXPORT std::int32_t get_cascade_table_block(CVN_HCTX context, void** answer, std::uint32_t* length,
                                                   std::uint32_t max_length) noexcept;

}  // namespace cvn::api
