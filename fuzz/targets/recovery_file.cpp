// A recovery file of fuzzed bytes, read back by the save rule before it
// puts a file's earlier content back: content is given only from a whole
// record of the file asked for, and a record the save writes reads back as
// the very content it kept.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "save_target.hpp"

namespace {

// The identity a record's head names (bytes 8 to 36), zeros where the
// bytes end before it: so that fuzzed records often name the file asked for.
cvn::sys::FileIdentity named_in(std::string_view bytes) {
    unsigned char head[28] = {};
    if (bytes.size() > 8) std::memcpy(head, bytes.data() + 8, std::min<std::size_t>(bytes.size() - 8, 28));
    const auto u = [&](int at, int width) {
        std::uint64_t v = 0;
        for (int i = width - 1; i >= 0; --i) v = (v << 8) | head[at + i];
        return v;
    };
    return {u(0, 8), u(8, 8), u(16, 8), static_cast<std::uint32_t>(u(24, 4))};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const cvn::sys::FileIdentity file = named_in(bytes);

    std::string_view earlier;
    if (cvn::sys::recovered_content(bytes, file, earlier)) {
        // The content is the record's tail, after its 52-byte head.
        if (size < 52 || earlier.data() != bytes.data() + 52 || earlier.size() != size - 52) std::abort();
    }

    std::string record;
    if (!cvn::sys::recovery_record(file, bytes, record)) std::abort();
    std::string_view back;
    if (!cvn::sys::recovered_content(record, file, back) || back != bytes) std::abort();
    cvn::sys::FileIdentity other = file;
    other.ino ^= 1;
    if (cvn::sys::recovered_content(record, other, back)) std::abort();
    if (!record.empty() &&
        cvn::sys::recovered_content(std::string_view(record).substr(0, record.size() - 1), file, back))
        std::abort();
    return 0;
}
