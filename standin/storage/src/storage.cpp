// The structured-storage calls over a checked document: the initialise
// count, the signature test, opening, the element enumeration, streams by
// name and their reads and seeks.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>

#include "document.hpp"

namespace cvn::stg {

namespace {

// One count for the whole process. The opening and reading calls below do not consult it.
std::atomic<int> g_initialized{0};

// Only the 26 ASCII letters fold, so `b` (0x62) becomes 0x62 - 0x61 + 0x41 = 0x42. Any other
// character, accented letters included, has to match exactly.
char16_t fold(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// The sizes are compared first because this form of std::equal reads as many characters from `b`
// as `a` has.
bool same_element_name(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

}  // namespace

// The result is a string literal, so callers never free it. A value outside the enumerators falls
// through to "?".
const char* status_name(StgStatus s) noexcept {
    switch (s) {
        case StgStatus::Ok:
            return "Ok";
        case StgStatus::End:
            return "End";
        case StgStatus::FileError:
            return "FileError";
        case StgStatus::NotCompound:
            return "NotCompound";
        case StgStatus::Corrupt:
            return "Corrupt";
        case StgStatus::TooLarge:
            return "TooLarge";
        case StgStatus::NotFound:
            return "NotFound";
        case StgStatus::NotAStream:
            return "NotAStream";
        case StgStatus::InvalidArgument:
            return "InvalidArgument";
    }
    return "?";
}

int initialize() noexcept {
    return ++g_initialized;
}

// Lowers the count but stops at zero, so an unmatched call returns 0 and changes nothing. A failed
// exchange reloads `n`, so the loop tests the fresh count again before it subtracts; a plain
// decrement could pass zero when two threads race.
int uninitialize() noexcept {
    int n = g_initialized.load();
    while (n > 0 && !g_initialized.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0 ? n - 1 : 0;
}

int initialize_count() noexcept {
    return g_initialized.load();
}

// Looks at the first eight bytes only, so true does not promise that open() will succeed. A file
// that is missing or shorter than eight bytes gives false.
bool is_storage_file(const std::string& path) {
    static constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::ifstream f(path, std::ios::binary);
    char head[8] = {};
    if (!f.read(head, sizeof head)) return false;
    return std::memcmp(head, kSignature, sizeof head) == 0;
}

// ---- Stream ------------------------------------------------------------------

Stream::Stream(std::shared_ptr<const Document> doc, std::vector<std::uint64_t> runs, std::uint32_t unit,
               std::uint64_t size)
    : doc_(std::move(doc)), runs_(std::move(runs)), unit_(unit), size_(size) {}

// The status is Ok even at the end of the stream; callers detect the end by `got` being 0 or less
// than they asked for.
StgStatus Stream::read(std::span<std::uint8_t> out, std::uint32_t& got) {
    got = 0;
    while (got < out.size() && pos_ < size_) {
        const std::uint64_t run = pos_ / unit_;
        const std::uint64_t within = pos_ % unit_;
        // Each copy stops at the nearest of three limits: the buffer, the current run, the
        // stream's end. With 512-byte units, 8 bytes from position 1020 take 4 from run 1 (offset
        // 508) and then 4 from run 2, which need not be adjacent in the file.
        const std::uint64_t n = std::min<std::uint64_t>({out.size() - got, unit_ - within, size_ - pos_});
        // The runs were checked to lie inside the document when the stream
        // was opened, and to hold its whole size.
        std::memcpy(out.data() + got, doc_->bytes.data() + runs_[run] + within, n);
        got += static_cast<std::uint32_t>(n);
        pos_ += n;
    }
    return StgStatus::Ok;
}

// A refused seek leaves the position alone and still reports it through `position`.
StgStatus Stream::seek(std::int64_t offset, Origin origin, std::uint64_t& position) {
    std::int64_t base = 0;
    if (origin == Origin::Current) base = static_cast<std::int64_t>(pos_);
    if (origin == Origin::End) base = static_cast<std::int64_t>(size_);
    // Positions stay below 2^62 (the file cap), so neither sum overflows
    // unless offset itself is out of every stream's range.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && offset > INT64_MAX - base)) {
        position = pos_;
        return StgStatus::InvalidArgument;
    }
    // A target past the end is accepted; read() then copies nothing, because its loop needs `pos_`
    // below `size_`.
    pos_ = static_cast<std::uint64_t>(base + offset);
    position = pos_;
    return StgStatus::Ok;
}

// ---- ElementEnum -------------------------------------------------------------

ElementEnum::ElementEnum(std::shared_ptr<const Document> doc, std::vector<std::uint32_t> entries)
    : doc_(std::move(doc)), entries_(std::move(entries)) {}

// At the end neither `out` nor `at_` changes, so repeated calls keep returning End.
StgStatus ElementEnum::next(Element& out) {
    if (at_ >= entries_.size()) return StgStatus::End;
    const DirEntry& e = doc_->dir[entries_[at_++]];
    out.name = e.name;
    out.utf8_name = to_utf8(e.name);
    out.type = e.type == 1 ? ElementType::Storage : ElementType::Stream;
    // A storage reports size 0 whatever its directory entry holds.
    out.size = e.type == 2 ? e.size : 0;
    return StgStatus::Ok;
}

// ---- Storage -----------------------------------------------------------------

Storage::Storage(std::shared_ptr<const Document> doc) : doc_(std::move(doc)) {}
Storage::~Storage() = default;

StgStatus Storage::open(const std::string& path, std::unique_ptr<Storage>& out) {
    out.reset();
    // Opening at the end lets tellg() give the size, which is tested against the cap before any
    // buffer is allocated.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return StgStatus::FileError;
    const std::streamoff size = f.tellg();
    if (size < 0) return StgStatus::FileError;
    if (static_cast<std::uint64_t>(size) > kMaxFileBytes) {
        // Only the signature decides between "not ours" and "too large".
        return is_storage_file(path) ? StgStatus::TooLarge : StgStatus::NotCompound;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    f.seekg(0);
    if (!f.read(reinterpret_cast<char*>(bytes.data()), size)) return StgStatus::FileError;
    return open_bytes(std::move(bytes), out);
}

StgStatus Storage::open_bytes(std::vector<std::uint8_t> bytes, std::unique_ptr<Storage>& out) {
    out.reset();
    std::shared_ptr<Document> doc;
    if (StgStatus s = parse_document(std::move(bytes), doc); s != StgStatus::Ok) return s;
    out = std::make_unique<Storage>(std::move(doc));
    return StgStatus::Ok;
}

// Lists the root's direct children only. The enumeration shares ownership of the document, so it
// may outlive this Storage.
StgStatus Storage::enum_elements(std::unique_ptr<ElementEnum>& out) const {
    out = std::make_unique<ElementEnum>(doc_, doc_->root_children);
    return StgStatus::Ok;
}

// The converted name is a temporary that lives until the inner call returns, long enough for the
// view passed to it.
StgStatus Storage::open_stream(std::string_view utf8_name, std::unique_ptr<Stream>& out) const {
    return open_stream(std::u16string_view(to_utf16(utf8_name)), out);
}

StgStatus Storage::open_stream(std::u16string_view name, std::unique_ptr<Stream>& out) const {
    out.reset();
    const DirEntry* entry = nullptr;
    for (std::uint32_t i : doc_->root_children) {
        // The first match in directory order wins, whether it is a stream or not.
        if (same_element_name(doc_->dir[i].name, name)) {
            entry = &doc_->dir[i];
            break;
        }
    }
    if (!entry) return StgStatus::NotFound;
    if (entry->type != 2) return StgStatus::NotAStream;
    std::vector<std::uint64_t> runs;
    std::uint32_t unit = doc_->sector_bytes;
    // An empty stream has no chain to follow, so its start sector is ignored and `runs` stays
    // empty.
    if (entry->size > 0) {
        std::vector<std::uint32_t> sectors;
        // The size alone picks the chain. With a cut-off of 4096, a 70-byte stream needs two
        // 64-byte mini sectors, while one of exactly 4096 bytes uses regular sectors.
        const bool mini = entry->size < doc_->cutoff;
        if (mini) {
            unit = kMiniSectorBytes;
            if (doc_->mini_chain(entry->start, sectors) != StgStatus::Ok) return StgStatus::Corrupt;
        } else if (doc_->chain(entry->start, sectors) != StgStatus::Ok) {
            return StgStatus::Corrupt;
        }
        // A size its chain cannot hold is a lie about the stream.
        if (sectors.size() * std::uint64_t{unit} < entry->size) return StgStatus::Corrupt;
        runs.reserve(sectors.size());
        // Turning sectors into file offsets here lets read() treat both kinds of stream alike,
        // with only `unit` differing.
        for (std::uint32_t s : sectors) runs.push_back(mini ? doc_->mini_offset(s) : doc_->sector_offset(s));
    }
    out = std::make_unique<Stream>(doc_, std::move(runs), unit, entry->size);
    return StgStatus::Ok;
}

}  // namespace cvn::stg
