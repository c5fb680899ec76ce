// Workbooks in compound documents (Excel 5.0 and later): the "Book" (BIFF5)
// or "Workbook" (BIFF8) stream through the structured-storage layer, the
// shared-string table of a BIFF8 stream with its continuation records, the
// BIFF8 string forms, and the step from one worksheet to the next.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "cvn/byte_fields.hpp"
#include "cvn/stg/storage.hpp"
#include "share_internal.hpp"
#include "sheet_internal.hpp"

namespace cvn::share::sheet {
namespace {

constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kSst = 0x00FC;

// Option byte of a BIFF8 string.
constexpr std::uint8_t kWide = 0x01;
constexpr std::uint8_t kExtended = 0x04;
constexpr std::uint8_t kRich = 0x08;

// UTF-16 units into UTF-8 at the front of the work buffer.
class Utf8Out {
public:
    Utf8Out(char* out, std::size_t room) : out_(out), room_(room) {}
    bool put(std::uint16_t unit) {
        if (high_ != 0) {
            const std::uint16_t high = high_;
            high_ = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                return code(0x10000 + ((std::uint32_t{high} - 0xD800) << 10) + (unit - 0xDC00u));
            if (!code(0xFFFD)) return false;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high_ = unit;
            return true;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) return code(0xFFFD);
        return code(unit);
    }
    bool finish() {
        if (high_ == 0) return true;
        high_ = 0;
        return code(0xFFFD);
    }
    std::size_t length() const { return length_; }

private:
    bool code(std::uint32_t cp) {
        char b[4];
        std::size_t n = 0;
        if (cp < 0x80) {
            b[n++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            b[n++] = static_cast<char>(0xC0 | (cp >> 6));
            b[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            b[n++] = static_cast<char>(0xE0 | (cp >> 12));
            b[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            b[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            b[n++] = static_cast<char>(0xF0 | (cp >> 18));
            b[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            b[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            b[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        if (n > room_ - length_) return false;
        std::memcpy(out_ + length_, b, n);
        length_ += n;
        return true;
    }

    char* out_;
    std::size_t room_;
    std::size_t length_ = 0;
    std::uint16_t high_ = 0;
};

// Reads count characters (one or two bytes each) at the read position.
Status read_units(Input& in, std::uint32_t count, bool wide, Utf8Out& out) {
    std::uint8_t b[256];
    while (count > 0) {
        const std::uint32_t take = std::min<std::uint32_t>(count, wide ? 128 : 256);
        if (Status s = in.read(b, wide ? take * 2 : take); !s.ok()) return s;
        for (std::uint32_t i = 0; i < take; ++i) {
            const std::uint16_t unit = wide ? load_le<std::uint16_t>(b + 2 * i) : b[i];
            // A NUL ends the text, as in the other kinds.
            if (unit == 0) return in.skip((count - i - 1) * (wide ? 2u : 1u)) == 0 ? 1 : kUnreadable;
            if (!out.put(unit)) return kUnreadable;
        }
        count -= take;
    }
    return 0;
}

// Room for a text of count characters in UTF-8 (at most 3 bytes each).
Status text_room(Context& c, std::uint32_t count) {
    return ensure_work(c, std::size_t{count} * 3 + 4);
}

void as_text(Context& c, Utf8Out& out, Cell& cell) {
    cell.kind = CellKind::Text;
    cell.text = c.state.work;
    cell.text_length = out.length();
    cell.utf8 = true;
}

// The shared-string table's records: the SST body from its first string,
// then each CONTINUE body. Reading runs over from one to the next.
class Segments {
public:
    explicit Segments(Context& c) : c_(c) {}

    // Puts reading at a stream position inside the table.
    Status start(std::uint64_t pos) {
        const CvnShrSheetState& st = c_.state;
        index_ = 0;
        for (std::uint32_t k = 0; k < st.continue_count; ++k) {
            if (std::uint64_t{st.continue_positions[k]} + 4 <= pos) index_ = k + 1;
        }
        if (Status s = bounds(index_); !s.ok()) return s;
        if (pos < begin_ || pos > end_) return kUnreadable;
        return c_.in.seek(pos);
    }
    std::uint64_t position() const { return c_.in.position(); }
    bool at_boundary() const { return c_.in.position() == end_; }
    // Moves to the next record's body; kUnreadable when there is none.
    Status next() {
        if (index_ >= c_.state.continue_count) return kUnreadable;
        if (Status s = bounds(++index_); !s.ok()) return s;
        return c_.in.seek(begin_);
    }
    Status bytes(void* out, std::size_t n) {
        auto* dst = static_cast<std::uint8_t*>(out);
        while (n > 0) {
            if (at_boundary()) {
                if (Status s = next(); !s.ok()) return s;
            }
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - position()));
            if (Status s = c_.in.read(dst, take); !s.ok()) return s;
            dst += take;
            n -= take;
        }
        return 0;
    }
    Status skip(std::uint64_t n) {
        while (n > 0) {
            if (at_boundary()) {
                if (Status s = next(); !s.ok()) return s;
            }
            const std::uint64_t take = std::min<std::uint64_t>(n, end_ - position());
            if (Status s = c_.in.skip(take); !s.ok()) return s;
            n -= take;
        }
        return 0;
    }
    // count characters; at each record boundary inside them the option
    // byte is read again (the characters after it may change width).
    // crossed tells whether the text ran over a boundary.
    Status chars(std::uint32_t count, std::uint8_t options, Utf8Out* out, bool& crossed) {
        crossed = false;
        while (count > 0) {
            if (at_boundary()) {
                if (Status s = next(); !s.ok()) return s;
                if (Status s = c_.in.read(options); !s.ok()) return s;
                crossed = true;
            }
            const bool wide = (options & kWide) != 0;
            const std::uint64_t fit = (end_ - position()) / (wide ? 2 : 1);
            if (fit == 0) return kUnreadable;  // half a character before a boundary
            const auto take = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, fit));
            if (out != nullptr) {
                const Status rc = read_units(c_.in, take, wide, *out);
                if (rc == 1) {
                    // The text ended at a NUL; pass over the rest.
                    return skip_chars(count - take, options);
                }
                if (!rc.ok()) return rc;
            } else {
                if (Status s = c_.in.skip(std::uint64_t{take} * (wide ? 2 : 1)); !s.ok()) return s;
            }
            count -= take;
        }
        return 0;
    }

private:
    Status skip_chars(std::uint32_t count, std::uint8_t options) {
        bool crossed = false;
        return chars(count, options, nullptr, crossed);
    }
    Status bounds(std::uint32_t k) {
        const CvnShrSheetState& st = c_.state;
        const std::uint64_t head =
            k == 0 ? std::uint64_t{st.strings_start} - 12 : st.continue_positions[k - 1];
        const std::uint64_t keep = c_.in.position();
        Record rec;
        if (Status s = c_.in.seek(head); !s.ok()) return s;
        if (Status s = read_head(c_.in, rec); !s.ok()) return s;
        if (Status s = c_.in.seek(keep); !s.ok()) return s;
        begin_ = k == 0 ? st.strings_start : head + 4;
        end_ = rec.end();
        return 0;
    }

    Context& c_;
    std::uint32_t index_ = 0;
    std::uint64_t begin_ = 0;
    std::uint64_t end_ = 0;
};

// A string's head: character count, option byte, the counts of its
// formatting runs and phonetic bytes (what follows the characters).
struct StringHead {
    std::uint16_t count = 0;
    std::uint8_t options = 0;
    std::uint64_t trailing = 0;
};

Status read_string_head(Segments& s, StringHead& h) {
    std::uint8_t b[3];
    if (Status st = s.bytes(b, 3); !st.ok()) return st;
    h.count = load_le<std::uint16_t>(b);
    h.options = b[2];
    h.trailing = 0;
    if ((h.options & kRich) != 0) {
        std::uint8_t r[2];
        if (Status st = s.bytes(r, 2); !st.ok()) return st;
        h.trailing += std::uint64_t{load_le<std::uint16_t>(r)} * 4;
    }
    if ((h.options & kExtended) != 0) {
        std::uint8_t e[4];
        if (Status st = s.bytes(e, 4); !st.ok()) return st;
        h.trailing += load_le<std::uint32_t>(e);
    }
    return 0;
}

// Indexes the shared-string table (BIFF8): from after the globals' BOF to
// the SST record, the CONTINUE records after it, one entry per string.
Status index_strings(Context& c) {
    CvnShrSheetState& st = c.state;
    Record rec;
    for (;;) {
        if (Status s = read_head(c.in, rec); !s.ok()) return s;
        if (rec.type == kSst) break;
        if (rec.type == kBiffEof) return 0;  // no shared strings
        if (Status s = c.in.seek(rec.end()); !s.ok()) return s;
    }
    if (rec.length < 8) return kUnreadable;
    std::uint8_t head[8];
    if (Status s = c.in.read(head, 8); !s.ok()) return s;
    const std::uint32_t unique = load_le<std::uint32_t>(head + 4);
    st.strings_start = static_cast<std::uint32_t>(c.in.position());
    std::uint64_t bytes = rec.length - 8u;
    if (Status s = c.in.seek(rec.end()); !s.ok()) return s;
    // The continuation records that follow, counted, then their positions.
    std::uint32_t count = 0;
    const std::uint64_t first = c.in.position();
    while (c.in.left() >= 4) {
        const std::uint64_t at = c.in.position();
        if (Status s = read_head(c.in, rec); !s.ok()) return s;
        if (rec.type != kBiffContinue) {
            if (Status s = c.in.seek(at); !s.ok()) return s;
            break;
        }
        bytes += rec.length;
        ++count;
        if (Status s = c.in.seek(rec.end()); !s.ok()) return s;
    }
    if (count > 0) {
        Block<std::uint32_t> held;
        if (!alloc_zeroed(c.session, std::size_t{count} * 4, held).ok()) return kUnreadable;
        std::uint32_t* positions = held.release();
        st.continue_positions = positions;
        st.continue_count = count;
        if (Status s = c.in.seek(first); !s.ok()) return s;
        for (std::uint32_t k = 0; k < count; ++k) {
            positions[k] = static_cast<std::uint32_t>(c.in.position());
            if (Status s = read_head(c.in, rec); !s.ok()) return s;
            if (Status s = c.in.seek(rec.end()); !s.ok()) return s;
        }
    }
    // Each string takes at least its count and option byte.
    if (unique > bytes / 3) return kUnreadable;
    if (unique == 0) return 0;
    Block<CvnShrSheetString> strings;
    if (!alloc_zeroed(c.session, std::size_t{unique} * sizeof(CvnShrSheetString), strings).ok())
        return kUnreadable;
    // Joins the state at once: the state's free finds it whatever fails next.
    CvnShrSheetString* const entries = strings.release();
    st.strings = entries;
    st.string_count = unique;
    Segments s(c);
    if (Status rc = s.start(st.strings_start); !rc.ok()) return rc;
    for (std::uint32_t i = 0; i < unique; ++i) {
        // A string that starts at a boundary starts in the next record.
        if (s.at_boundary()) {
            if (Status rc = s.next(); !rc.ok()) return rc;
        }
        CvnShrSheetString e{};
        e.position = static_cast<std::uint32_t>(s.position());
        StringHead h;
        if (Status rc = read_string_head(s, h); !rc.ok()) return rc;
        bool crossed = false;
        if (Status rc = s.chars(h.count, h.options, nullptr, crossed); !rc.ok()) return rc;
        if (Status rc = s.skip(h.trailing); !rc.ok()) return rc;
        e.skip = static_cast<std::uint32_t>(std::min<std::uint64_t>(h.trailing, UINT32_MAX));
        e.crosses = crossed ? 1 : 0;
        entries[i] = e;
    }
    return 0;
}

}  // namespace

Status biff8_text(Context& c, const Record& rec, Cell& cell) noexcept {
    std::uint8_t b[3];
    if (rec.end() - c.in.position() < 3) return kUnreadable;
    if (Status s = c.in.read(b, 3); !s.ok()) return s;
    const std::uint16_t count = load_le<std::uint16_t>(b);
    const std::uint8_t options = b[2];
    if ((options & kRich) != 0) {
        if (Status s = c.in.skip(2); !s.ok()) return s;
    }
    if ((options & kExtended) != 0) {
        if (Status s = c.in.skip(4); !s.ok()) return s;
    }
    const bool wide = (options & kWide) != 0;
    if (std::uint64_t{count} * (wide ? 2 : 1) > rec.end() - std::min(rec.end(), c.in.position()))
        return kUnreadable;
    if (Status s = text_room(c, count); !s.ok()) return s;
    Utf8Out out(c.state.work, c.state.work_size);
    const Status rc = read_units(c.in, count, wide, out);
    if (rc != 0 && rc != 1) return rc;
    if (!out.finish()) return kUnreadable;
    as_text(c, out, cell);
    return 0;
}

Status shared_string(Context& c, std::uint32_t index, Cell& cell) noexcept {
    const CvnShrSheetState& st = c.state;
    if (index >= st.string_count || st.strings == nullptr) return kUnreadable;
    const CvnShrSheetString e = st.strings[index];
    const std::uint64_t keep = c.in.position();
    Segments s(c);
    if (Status rc = s.start(e.position); !rc.ok()) return rc;
    StringHead h;
    if (Status rc = read_string_head(s, h); !rc.ok()) return rc;
    if (Status rc = text_room(c, h.count); !rc.ok()) return rc;
    Utf8Out out(c.state.work, c.state.work_size);
    bool crossed = false;
    if (Status rc = s.chars(h.count, h.options, &out, crossed); !rc.ok()) return rc;
    if (!out.finish()) return kUnreadable;
    as_text(c, out, cell);
    return c.in.seek(keep);
}

Status workbook_open(CvnShrSheetState& st) {
    cvn::stg::initialize();
    st.initialized = 1;
    std::unique_ptr<cvn::stg::Storage> storage;
    if (cvn::stg::Storage::open(st.file_name, storage) != cvn::stg::StgStatus::Ok) return kUnreadable;
    std::unique_ptr<cvn::stg::ElementEnum> elements;
    if (storage->enum_elements(elements) != cvn::stg::StgStatus::Ok) return kUnreadable;
    std::unique_ptr<cvn::stg::Stream> stream;
    cvn::stg::Element e;
    while (elements->next(e) == cvn::stg::StgStatus::Ok) {
        if (e.type != cvn::stg::ElementType::Stream) continue;
        const bool book = e.utf8_name == "Book";
        const bool workbook = e.utf8_name == "Workbook";
        if (!book && !workbook) continue;
        if (storage->open_stream(e.name, stream) != cvn::stg::StgStatus::Ok) return kUnreadable;
        st.biff8 = workbook ? 1 : 0;
        break;
    }
    if (stream == nullptr) return kUnreadable;
    st.storage = storage.release();
    st.enumerator = elements.release();
    st.stream = stream.release();
    return 0;
}

void workbook_release(CvnShrSheetState& state) noexcept {
    delete static_cast<cvn::stg::Stream*>(state.stream);
    delete static_cast<cvn::stg::ElementEnum*>(state.enumerator);
    delete static_cast<cvn::stg::Storage*>(state.storage);
    state.stream = state.enumerator = state.storage = nullptr;
    if (state.initialized != 0) cvn::stg::uninitialize();
    state.initialized = 0;
}

bool workbook_bof(Context& c) noexcept {
    Record bof;
    return read_head(c.in, bof) == 0 && bof.type == kBof && c.in.seek(bof.start) == 0;
}

Status workbook_strings(Context& c) noexcept {
    if (c.state.biff8 == 0) return 0;
    const std::uint64_t at = c.in.position();
    Record bof;
    if (Status s = read_head(c.in, bof); !s.ok()) return s;
    if (Status s = c.in.seek(bof.end()); !s.ok()) return s;
    if (Status s = index_strings(c); !s.ok()) return s;
    // Back to the BOF: the open goes on from there.
    return c.in.seek(at);
}

}  // namespace cvn::share::sheet
