// The site list of a partition definition file (the data of record 4510)
// over fuzzed bytes: the first byte picks the mapping layout, the rest is
// the data. What decodes must encode again, and that encoding must decode
// to the same encoding; every block is given back (the leak checker sees
// the rest).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cvnapi_partition.h"
#include "partition_file.hpp"

namespace {

std::int32_t heap_alloc(std::uint32_t size, void** block) {
    *block = std::malloc(size);
    return *block != nullptr ? 0 : CVNSD_NO_MEMORY;
}
std::int32_t heap_realloc(std::uint32_t size, void** block) {
    void* grown = std::realloc(*block, size);
    if (grown == nullptr) return CVNSD_NO_MEMORY;
    *block = grown;
    return 0;
}
std::int32_t heap_free(void* block) {
    std::free(block);
    return 0;
}

CvnSessionBlock session() {
    CvnSessionBlock sb{};
    sb.alloc_style = CVN_ALLOC_CALLER;
    sb.realloc_style = CVN_ALLOC_CALLER;
    sb.free_style = CVN_ALLOC_CALLER;
    sb.alloc_fn.caller = &heap_alloc;
    sb.realloc_fn.caller = &heap_realloc;
    sb.free_fn.caller = &heap_free;
    return sb;
}

std::vector<std::uint8_t> encode(const CvnPartitionDefCtx& ctx) {
    cvn::ByteWriter w;
    if (!cvn::api::ddb::encode_sites(ctx, w).ok()) std::abort();
    return w.take_bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    using cvn::api::ddb::Layout;
    const Layout layout = (data[0] & 1) != 0 ? Layout::Older : Layout::Current;
    const CvnSessionBlock sb = session();
    CvnPartitionDefCtx ctx{};
    cvn::ByteReader r(data + 1, size - 1);
    const bool read = cvn::api::ddb::decode_sites(sb, r, layout, ctx).ok();
    if (read) {
        const std::vector<std::uint8_t> once = encode(ctx);
        CvnPartitionDefCtx again{};
        cvn::ByteReader back(once);
        if (!cvn::api::ddb::decode_sites(sb, back, Layout::Current, again).ok() || !back.at_end())
            std::abort();
        if (encode(again) != once) std::abort();
        cvn::api::ddb::free_sites(sb, again);
    }
    cvn::api::ddb::free_sites(sb, ctx);
    return 0;
}
