// A recovery record of fuzzed bytes, read back by the save rule before it
// settles a file a save in place was cut short in: a record is read only
// when whole (its views lie inside the bytes and fill them exactly after
// the 64-byte head); a record the save writes reads back as the very
// file, path and contents it kept, and cut by a byte reads as none. The
// content a file holds is told apart as the save rule tells it: either
// content whole is itself, anything the save could have left (each byte
// the later or the earlier one's, at a length the save gave the file) is
// never "written since", and a byte neither content has there always is.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "recovery_record.hpp"

namespace {

using cvn::sys::cut_content;
using cvn::sys::CutContent;
using cvn::sys::FileIdentity;
using cvn::sys::read_recovery_record;
using cvn::sys::recovery_record;
using cvn::sys::RecoveryRecord;

constexpr std::size_t kHead = 64;

// The identity a record's head names (bytes 8 to 36), zeros where the
// bytes end before it.
FileIdentity named_in(std::string_view bytes) {
    unsigned char head[28] = {};
    if (bytes.size() > 8) std::memcpy(head, bytes.data() + 8, std::min<std::size_t>(bytes.size() - 8, 28));
    const auto u = [&](int at, int width) {
        std::uint64_t v = 0;
        for (int i = width - 1; i >= 0; --i) v = (v << 8) | head[at + i];
        return v;
    };
    return {u(0, 8), u(8, 8), u(16, 8), static_cast<std::uint32_t>(u(24, 4))};
}

bool inside(std::string_view part, std::string_view whole) {
    return part.empty() ||
           (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    RecoveryRecord read;
    if (read_recovery_record(bytes, read)) {
        if (size < kHead || !(read.file == named_in(bytes)) || !inside(read.path, bytes) ||
            !inside(read.earlier, bytes) || !inside(read.later, bytes) ||
            read.path.size() + read.earlier.size() + read.later.size() != size - kHead)
            std::abort();
    }

    // The fuzzed bytes cut in three: path, earlier and later content.
    const std::size_t a = size == 0 ? 0 : data[0] % (size + 1);
    const std::size_t b = size == 0 ? 0 : a + (size > 1 ? data[size - 1] : 0) % (size - a + 1);
    const RecoveryRecord kept{named_in(bytes), bytes.substr(0, a), bytes.substr(a, b - a), bytes.substr(b)};
    std::string record;
    if (!recovery_record(kept, record)) std::abort();
    RecoveryRecord back;
    if (!read_recovery_record(record, back) || !(back.file == kept.file) || back.path != kept.path ||
        back.earlier != kept.earlier || back.later != kept.later)
        std::abort();
    if (read_recovery_record(std::string_view(record).substr(0, record.size() - 1), back)) std::abort();

    // What a file can hold after a save of later over earlier was cut.
    const std::string_view earlier = kept.earlier, later = kept.later;
    if (cut_content(earlier, earlier, later) == CutContent::Other ||
        cut_content(later, earlier, later) != CutContent::Later)
        std::abort();
    const std::size_t longer = std::max(earlier.size(), later.size());
    std::string spaced(earlier);
    spaced.resize(longer, '\0');  // the space taken first
    for (const std::size_t cut : {std::size_t{0}, later.size() / 2, later.size()}) {
        std::string left = spaced;
        left.replace(0, cut, later.substr(0, cut));
        if (cut_content(left, earlier, later) == CutContent::Other) std::abort();
        left.resize(later.size());  // cut, then the length set
        if (cut_content(left, earlier, later) == CutContent::Other) std::abort();
    }
    // A byte that neither content has at its place: written since.
    std::string other = spaced;
    if (!other.empty()) {
        const std::size_t at = a % other.size();
        unsigned char c = 1;
        while ((at < later.size() && static_cast<char>(c) == later[at]) ||
               (at < earlier.size() && static_cast<char>(c) == earlier[at]))
            ++c;
        other[at] = static_cast<char>(c);
        if (cut_content(other, earlier, later) != CutContent::Other) std::abort();
    }
    // A length the save never gave the file.
    if (earlier.size() >= later.size() && earlier.size() > 0 && earlier.size() - 1 != later.size() &&
        cut_content(earlier.substr(0, earlier.size() - 1), earlier, later) != CutContent::Other)
        std::abort();
    return 0;
}
