// The shared pieces of the macro functions' bodies.
#include "macro_support.hpp"

#include <cstring>

#include "cvn/utf8_cut.hpp"
#include "documents.hpp"
#include "layer.hpp"

namespace cvn::lotus32 {

CslRange range_record(const LsxRange* range) {
    if (range == nullptr) return CslRange{};
    return CslRange{range->first_row, range->first_col, range->rows, range->cols};
}

std::uint32_t range_flag(const CslRange& range) {
    return range.rows != 0 || range.columns != 0 ? kRangeGiven : kWholeUsedRange;
}

Status script_range(AddinObject& o, const char* sheet, const LsxRange* range, CslRange& record,
                    std::uint32_t& flag) {
    record = range_record(range);
    flag = range_flag(record);
    // A range with rows or columns is complete as it stands, so the document is looked up only for
    // a call that named none.
    if (flag != kWholeUsedRange) return 0;
    Ref document;
    if (const Status rc = find_document(o, sheet, document); !rc.ok()) return rc;
    return range_from_selection(o, document, sheet, nullptr, false, nullptr, record);
}

Status SelectionBlock::make(const LsxRange* first, const LsxRange* second) {
    // Three records of 16 bytes make the 48; the assertion stops the build if CslRange changes
    // size.
    constexpr std::int32_t kRecordSize = 48;
    static_assert(kRecordSize == 3 * sizeof(CslRange), "three range records");
    // The new block is filled in a local and moved into ranges_ only once it exists, so a failed
    // allocation leaves an earlier selection in place.
    LayerBlock<CslRange> block;
    if (const Status rc = layer_block(kRecordSize, block); !rc.ok()) return rc;
    if (!block) return -13;
    ranges_ = std::move(block);
    ranges_.get()[0] = range_record(first);
    if (second != nullptr) ranges_.get()[1] = range_record(second);
    return 0;
}

void copy_out(std::string_view text, char* out, std::int32_t size, std::size_t limit) {
    if (out == nullptr || size <= 0) return;
    std::size_t n = limit;
    // With size 10 at most 9 bytes of text are kept, and with size 1 only the NUL is written. The
    // early return keeps size - 1 from wrapping around.
    if (n > static_cast<std::size_t>(size) - 1) n = static_cast<std::size_t>(size) - 1;
    const std::string_view kept = cvn::cut_at_character(text, n);
    std::memcpy(out, kept.data(), kept.size());
    out[kept.size()] = '\0';
}

std::string_view buffer_text(const char* buffer, std::size_t capacity) {
    // The view borrows the buffer, which must outlive it. Without a NUL in range the view is
    // capacity bytes long.
    return std::string_view(buffer, strnlen(buffer, capacity));
}

}  // namespace cvn::lotus32
