// The data-load library's record reader over fuzzed data: chunks joined into
// lines, lines skipped, each record cut and run through a rule list with
// AND or OR criteria. Input: byte 0 picks the chunk size (1, 2, 3, 7, 64,
// 4096, 70000 or the whole rest), byte 1 the cutting (a delimiter, blanks or
// a fixed width), byte 2 a rule list from the table below and the criteria
// mode, byte 3 the lines to skip; the rest is the data. Everything is freed;
// the fields of every record must be a whole list.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "record_reader.hpp"
#include "cvn/test/malloc_session.hpp"

namespace {

// The data in chunks of a fixed size, each NUL-terminated in a buffer of its
// own size (so a read past the terminator is a finding).
struct Source {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t chunk = 1;
    std::size_t at = 0;
    std::vector<char> buffer;

    static std::int32_t call(CvnShrRecordSource* block, char** out) {
        auto* self = static_cast<Source*>(block->state);
        if (block->operation != CVNSHR_SOURCE_READ) {
            *out = nullptr;
            return 0;
        }
        const std::size_t n = std::min(self->chunk, self->size - self->at);
        self->buffer.assign(self->data + self->at, self->data + self->at + n);
        self->buffer.push_back('\0');
        self->at += n;
        *out = self->buffer.data();
        block->length = static_cast<std::int16_t>(n > 32767 ? 32767 : n);
        return 0;
    }
};

// A rule read from its record bytes by the library itself.
struct RuleBytes {
    std::string b;
    RuleBytes& u8(unsigned v) {
        b.push_back(static_cast<char>(v));
        return *this;
    }
    RuleBytes& u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
    RuleBytes& u32(unsigned v) { return u16(v & 0xFFFF).u16(v >> 16); }
    RuleBytes& text(const char* t) {
        u16(static_cast<unsigned>(std::strlen(t) + 1));
        b.append(t, std::strlen(t) + 1);
        return *this;
    }
};

std::string record(unsigned kind, const std::string& detail, unsigned type, const std::string& payload) {
    RuleBytes body;
    body.u32(kind).b += detail;
    body.u32(1).u32(type).b += payload;
    RuleBytes r;
    r.u32(static_cast<unsigned>(body.b.size() + 4)).b += body.b;
    return r.b;
}

std::vector<std::string> rule_list(unsigned pick) {
    std::vector<std::string> all = {
        record(1, "", 3, RuleBytes().u16(1).b),
        record(1, "", 9, RuleBytes().u16(2).u8(0).u8(0).u8(1).text("a").text("xyz").b),
        record(1, "", 9, RuleBytes().u16(1).u8(1).u8(1).u8(1).text("ab").text("").b),
        record(1, "", 6, RuleBytes().u16(3).u16(1).u16(3).u16(2).b),
        record(1, "", 7, RuleBytes().u16(1).u16(2).u16(2).u16(4).b),
        record(1, "", 5, RuleBytes().u16(2).u16(1).b),
        record(1, "", 22, RuleBytes().u16(1).u16(9).b),
        record(1, "", 12, RuleBytes().u16(2).text("P").b),
        record(1, "", 25, RuleBytes().u16(1).text("new").b),
        record(1, "", 14, RuleBytes().u16(1).b),
        record(6, RuleBytes().u16(1).u16(1).u16(2).u16(3).text("1").u16(7).text("2").b, 21, ""),
        record(5, RuleBytes().u16(2).u16(2).u16(2).u16(1).u8(0).text("a").u16(8).u8(1).text("b").b, 20, ""),
        record(6, RuleBytes().u16(3).u16(3).u16(1).u16(4).text("(1,000)").b, 20, ""),
        record(1, "", 4, RuleBytes().u16(0).b),
    };
    std::vector<std::string> out;
    for (std::size_t i = 0; i < all.size() && i < 7; ++i) {
        if ((pick >> i) & 1) out.push_back(all[(i * 2 + (pick >> 7)) % all.size()]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static const std::size_t kChunks[] = {1, 2, 3, 7, 64, 4096, 70000, SIZE_MAX};
    static const std::uint8_t kDelimiters[] = {',', '\t', ' ', 255, ';', '"', '\\', 0};
    CvnSessionBlock s = cvn::test::malloc_session();

    Source source;
    source.data = data + 4;
    source.size = size - 4;
    source.chunk = kChunks[data[0] & 7];
    cvn::share::RecordReader r;
    cvn::share::start_reader(r, s, &Source::call, &source);
    if ((data[1] & 0x80) != 0) {
        r.field_width = static_cast<std::uint16_t>((data[1] & 0x0F) + 1);
    } else {
        r.delimiter = kDelimiters[data[1] & 7];
    }
    r.criteria_mode = data[2] & 1;
    r.lines_to_skip = data[3] & 7;
    for (const std::string& bytes : rule_list(data[2])) {
        // Each rule is read from its bytes by the library, through a pipe.
        int fds[2];
        if (::pipe(fds) != 0) std::abort();
        if (::write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
        ::close(fds[1]);
        CvnShrRule* rule = nullptr;
        (void)nxShrReadRule(&s, fds[0], &rule, 2);
        ::close(fds[0]);
        if (rule != nullptr && cvn::share::keep_rule(r, rule) != 0) std::abort();
    }
    for (int guard = 0; guard < 1 << 20; ++guard) {
        bool end = false;
        if (cvn::share::read_record(r, end, true) != 0 || end) break;
        if (r.record == nullptr || r.record_length == 0 || std::strlen(r.record) != r.record_length)
            std::abort();
        const CvnShrField* prev = nullptr;
        for (const CvnShrField* f = r.fields; f != nullptr; f = f->next) {
            if (f->prev != prev || f->text == nullptr) std::abort();
            prev = f;
        }
    }
    if (cvn::share::finish_reader(r) != 0) std::abort();
    return 0;
}
