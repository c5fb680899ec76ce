// Readers of the drill-through service's replies. A reply is outside input:
// every count is checked against the items that came, and nothing is sized
// from a count alone. The readers take their items from an ItemSource (the
// transport in a request, a byte buffer in the fuzz target).
//
// What one reply can make the client hold is capped (the caps below): a
// text item of any kind (cell text, filter value, the service's text) at
// kTextItemMax bytes, refused before it is read (1040000); and per reply,
// report entries at kMaxReportEntries, column descriptors of a report at
// kMaxDescriptors, cells of a data block at kMaxBlockCells, filter values
// at kMaxFilterValues values and kMaxFilterBytes bytes of text. A reply
// that brings more than a cap is refused with that cap's number
// (CvnDTReplyRefusal), before the client takes memory for it; the request
// reports it with the cap (cap_of) through the message database, so that
// the user reads which limit was passed. Cells and values are kept as their
// items arrive, never reserved from a count the service announced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/net/item_messages.hpp"
#include "cvn/net/items.hpp"
#include "cvn/status.hpp"
#include "cvndtapi.h"
#include "session_callbacks.hpp"
#include "wire_records.hpp"

namespace cvn::dtapi {

inline constexpr std::uint32_t kTextItemMax = 64 * 1024;
inline constexpr std::size_t kMaxReportEntries = 4096;
inline constexpr std::size_t kMaxDescriptors = 4096;
inline constexpr std::size_t kMaxBlockCells = 128 * 1024;  // about 35 MB of 264-byte cells
inline constexpr std::size_t kMaxFilterValues = 64 * 1024;
inline constexpr std::size_t kMaxFilterBytes = 16 * 1024 * 1024;

// The cap a refusal number of CvnDTReplyRefusal stands for; 0 for any
// other number.
std::uint32_t cap_of(std::int32_t refusal);

// Where a reply's items come from.
class ItemSource {
public:
    virtual ~ItemSource() = default;
    // The next item, which must be of `type` and within `limit`, into out;
    // `arrived` false (out empty) at the end of the reply. A failure is the
    // transport's number (1040004 for an item of another type).
    virtual Status next(net::ItemType type, net::ItemLimit limit, std::vector<std::uint8_t>& out,
                        bool& arrived) = 0;
};

// Items held in memory, as the transport would hand them over (the fuzz
// target and the tests): an item of another type than expected is refused
// with 1040004 and stays unread; one beyond the reader's limit with 1040000.
class ItemList final : public ItemSource {
public:
    struct Item {
        std::uint16_t type = 0;
        std::vector<std::uint8_t> bytes;
    };
    explicit ItemList(std::vector<Item> items) : items_(std::move(items)) {}
    Status next(net::ItemType type, net::ItemLimit limit, std::vector<std::uint8_t>& out,
                bool& arrived) override;
    std::size_t read() const noexcept { return next_; }

private:
    std::vector<Item> items_;
    std::size_t next_ = 0;
};

// The status reply: the type-5 status (0 when the reply has none) and,
// behind a status other than 0, the service's text when it came.
struct StatusReply {
    std::int32_t status = 0;
    std::optional<std::string> text;
};
Status read_status(ItemSource& items, StatusReply& out);

// The type-11 session id of a login reply; a reply without one is refused.
Status read_session_id(ItemSource& items, std::int32_t& out);

// Report entries (100-byte records) until the reply ends.
Status read_entries(ItemSource& items, std::vector<WireEntry>& out);
// Column descriptors (456-byte records) until the reply ends.
Status read_descriptors(ItemSource& items, std::vector<DescriptorBytes>& out);

// The counts in front of data and filter values: N and, when N is not 0,
// C; a missing item counts as 0. rows = (N - 1) / C, 0 when N or C is 0.
struct ReplyCounts {
    std::int32_t items = 0;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
};
Status read_counts(ItemSource& items, ReplyCounts& out);

// A block of report data: exactly rows x columns cells, row by row.
struct DataBlock {
    std::vector<CvnDTDataCell> cells;
    std::int32_t rows = 0;
    std::int32_t columns = 0;
};

// Reads the counts and the cell texts of a data reply. The block has
// exactly r x C cells: texts beyond rows x C are read and dropped; when
// fewer came, r is the number of rows they reach and the last row's
// missing cells are empty. Rows are numbered on from `running_row`, which
// advances by r. A C above `max_columns` (the columns the request asked
// for) is a malformed reply (1040004), as is a negative count. `out` is
// refilled in place, keeping its memory; after a failure it is empty.
Status read_data_block(ItemSource& items, std::int32_t max_columns, std::int32_t& running_row,
                       DataBlock& out);

// Reads the counts and the values of a filter values reply: every text item
// is one value, in arrival order (none when rows is 0).
Status read_filter_values(ItemSource& items, std::vector<std::string>& out);

// A text item's characters up to its first NUL.
std::string_view item_view(const std::vector<std::uint8_t>& bytes);
// The same as a text, cut to `max` bytes at a character boundary.
std::string item_text(const std::vector<std::uint8_t>& bytes, std::size_t max = std::string::npos);

}  // namespace cvn::dtapi
