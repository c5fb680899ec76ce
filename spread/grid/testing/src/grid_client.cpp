// The tests' grid client: cell tables from rows of text and back, and the
// recorded message callback (recorders found by their user data).
#include "cvn/grid/grid_client.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "cvnsheet.h"

namespace cvn::grid::test {

namespace {

// Converts between rows of notation text and the layer's cell tables, and records the messages a
// grid sends. make_table picks a cell type from each text and stores string and member texts in
// counted form; dump does the reverse, and dump_text joins its rows into lines. Each
// MessageRecorder enters itself in a mutex-guarded map under its own number, which travels in the
// init record as user data and leads the static callback back to the recorder.
unsigned char* counted(const std::string& text) {
    // The length has to fit in the single byte p[0].
    if (text.size() > 255) throw std::invalid_argument("cell text longer than 255 bytes");
    void* block = nullptr;
    // Two bytes more than the text, for the length and the NUL: "abc" takes 5 bytes, 3 'a' 'b' 'c'
    // 0.
    if (CSLAlloc(static_cast<std::int32_t>(text.size() + 2), &block) != 0) throw std::bad_alloc();
    auto* p = static_cast<unsigned char*>(block);
    p[0] = static_cast<unsigned char>(text.size());
    std::memcpy(p + 1, text.data(), text.size());
    p[text.size() + 1] = 0;
    return p;
}

bool read_number(const std::string& text, double& out) {
    if (text.empty()) return false;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text must be used up: "12.5" is a number, but "12 Months" stops after 12 and
    // becomes a member name. from_chars also takes no leading plus or space, so "+5" is a member
    // too.
    return ec == std::errc{} && ptr == text.data() + text.size();
}

std::string text_of(const unsigned char* p) {
    return p == nullptr ? std::string("(null)") : std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

std::string number_text(double v) {
    char buf[64];
    // Without a precision to_chars writes the shortest text that reads back to the same value, so
    // 12.5 dumps as "12.5".
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc{} ? std::string(buf, ptr) : std::string("?");
}

std::mutex& recorders_mutex() {
    static std::mutex m;
    return m;
}
// Hold recorders_mutex() for every use of this map.
std::map<std::uint32_t, MessageRecorder*>& recorders() {
    static std::map<std::uint32_t, MessageRecorder*> r;
    return r;
}

}  // namespace

CslCellTable make_table(const Rows& rows, CslRange* range) {
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    const CslRange made{0, 0, static_cast<std::int32_t>(rows.size()), static_cast<std::int32_t>(width)};
    if (range != nullptr) *range = made;
    CslCellTable t = nullptr;
    if (CSLAlloc2Dim(static_cast<std::uint32_t>(rows.size()), made.columns, &t) != 0) throw std::bad_alloc();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < width; ++c) {
            CslCell& cell = t[r][c];
            // With rows of two cells and one cell, the second row's missing cell reads as "" and
            // becomes empty.
            const std::string text = c < rows[r].size() ? rows[r][c] : std::string();
            double number = 0;
            // The order of these tests decides the type. "100" is a number before it can be a
            // member name; "'100" fails the number test at its quote and becomes the string 100,
            // and "'#MI" likewise gives a string instead of a missing cell.
            if (text.empty()) {
                cell.type = CSL_CELL_EMPTY;
            } else if (text == "#MI") {
                cell.type = CSL_CELL_MISSING;
            } else if (read_number(text, number)) {
                cell.type = CSL_CELL_NUMBER;
                cell.value.number = number;
            } else if (text[0] == '\'') {
                cell.type = CSL_CELL_STRING;
                cell.value.counted = counted(text.substr(1));
            } else {
                cell.type = CSL_CELL_MEMBER;
                cell.value.counted = counted(text);
            }
        }
    }
    return t;
}

void free_table(CslCellTable table, const CslRange& range) {
    (void)CSLFreeSSInfo(table, &range, CSL_OP_QUIET);
}

Rows dump(CslCellTable table, const CslRange& range) {
    Rows out;
    // A released or never filled table dumps as no rows, whatever the range says.
    if (table == nullptr) return out;
    for (std::int32_t r = 0; r < range.rows; ++r) {
        std::vector<std::string>& row = out.emplace_back();
        for (std::int32_t c = 0; c < range.columns; ++c) {
            const CslCell& cell = table[r][c];
            switch (cell.type) {
                // Three types share the text "", so a dump cannot tell an empty string cell from
                // an empty one.
                case CSL_CELL_NONE:
                case CSL_CELL_EMPTY:
                case CSL_CELL_EMPTY_STRING:
                    row.emplace_back();
                    break;
                case CSL_CELL_MISSING:
                    row.emplace_back("#MI");
                    break;
                case CSL_CELL_NUMBER:
                    row.push_back(number_text(cell.value.number));
                    break;
                case CSL_CELL_STRING:
                    row.push_back("'" + text_of(cell.value.counted));
                    break;
                case CSL_CELL_MEMBER:
                case CSL_CELL_GRID_TEXT:
                    row.push_back(text_of(cell.value.counted));
                    break;
                default:
                    row.push_back("?" + std::to_string(cell.type));
            }
        }
    }
    return out;
}

std::string dump_text(CslCellTable table, const CslRange& range) {
    std::string out;
    for (const auto& row : dump(table, range)) {
        // The separator goes before each cell but the first: cells A and B give "A | B".
        for (std::size_t c = 0; c < row.size(); ++c) out += (c ? " | " : "") + row[c];
        out += "\n";
    }
    return out;
}

MessageRecorder::MessageRecorder() {
    std::lock_guard lock(recorders_mutex());
    static std::uint32_t next = 0x5100;
    // Numbers only go up, the first being 0x5101, so a late message for a destroyed recorder
    // cannot land in a newer one. The lock above guards next as well as the map.
    user_data_ = ++next;
    recorders()[user_data_] = this;
}

MessageRecorder::~MessageRecorder() {
    std::lock_guard lock(recorders_mutex());
    recorders().erase(user_data_);
}

CvnGInitRec MessageRecorder::init_record(std::uint32_t max_rows, std::uint32_t max_columns,
                                         std::uint32_t version) const {
    CvnGInitRec rec{};
    rec.version = version;
    rec.max_rows = max_rows;
    rec.max_columns = max_columns;
    // The record takes a plain function, so the callback is static and user_data alone tells it
    // which recorder is meant. Messages are recorded only while this recorder lives.
    rec.message = &MessageRecorder::callback;
    rec.user_data = user_data_;
    return rec;
}

std::vector<MessageRecorder::Message> MessageRecorder::of(std::int32_t number) const {
    std::vector<Message> out;
    for (const Message& m : messages)
        if (m.number == number) out.push_back(m);
    return out;
}

std::int32_t MessageRecorder::callback(std::int32_t user_data, std::int32_t number, std::int32_t level,
                                       const char* header, const char* text) {
    MessageRecorder* r = nullptr;
    {
        // The lock covers the lookup only; the recorder itself is used after it is released, so it
        // must not be destroyed while a message is being delivered.
        std::lock_guard lock(recorders_mutex());
        const auto it = recorders().find(static_cast<std::uint32_t>(user_data));
        if (it != recorders().end()) r = it->second;
    }
    // An unknown number, such as that of a recorder already gone, is answered as handled and not
    // recorded.
    if (r == nullptr) return 0;
    // A std::string cannot be built from a null pointer, so a null header or text is recorded as
    // "(null)".
    r->messages.push_back(
        {user_data, number, level, header != nullptr ? header : "(null)", text != nullptr ? text : "(null)"});
    return r->answer;
}

}  // namespace cvn::grid::test
