// The compound document reader over fuzzed bytes, as the spreadsheet file
// reader uses it: open, enumerate the root storage, open every stream by the
// name the enumeration gave, seek about and read it to its end. An element
// the enumeration lists must be found by its name, and a stream must never
// give more bytes than its size.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "cvn/stg/storage.hpp"

namespace {

// Enough streams and bytes of each to walk a document of any layout.
constexpr int kMaxStreams = 64;
constexpr std::uint64_t kMaxBytesRead = 1u << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cvn::stg;
    initialize();
    std::unique_ptr<Storage> storage;
    if (Storage::open_bytes(std::vector<std::uint8_t>(data, data + size), storage) != StgStatus::Ok) {
        uninitialize();
        return 0;
    }
    std::unique_ptr<ElementEnum> elements;
    if (storage->enum_elements(elements) != StgStatus::Ok) std::abort();
    Element e;
    for (int n = 0; n < kMaxStreams && elements->next(e) == StgStatus::Ok; ++n) {
        std::unique_ptr<Stream> stream;
        const StgStatus s = storage->open_stream(std::u16string_view(e.name), stream);
        if (s == StgStatus::NotFound) std::abort();  // listed, so it has that name
        // The UTF-8 name finds an element too (another one of the same
        // name without case, or one whose name is not valid UTF-16).
        std::unique_ptr<Stream> by_utf8;
        (void)storage->open_stream(e.utf8_name, by_utf8);
        if (s != StgStatus::Ok) continue;
        std::uint64_t pos = 0;
        if (stream->seek(-1, Stream::Origin::End, pos) == StgStatus::Ok && pos + 1 != stream->size())
            std::abort();
        (void)stream->seek(0, Stream::Origin::Set, pos);
        std::vector<std::uint8_t> buf(777);
        std::uint64_t total = 0;
        std::uint32_t got = 0;
        while (total < kMaxBytesRead && stream->read(buf, got) == StgStatus::Ok && got > 0) total += got;
        if (total > stream->size()) std::abort();
    }
    storage.reset();
    uninitialize();
    return 0;
}
