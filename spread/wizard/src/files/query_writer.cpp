// Writing the query model as a query file, record by record.
#include <cstring>

#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/window.hpp"
#include "cvnsys_file.h"
#include "query_file.hpp"
#include "query_records.hpp"
#include "wizard_strings.hpp"

namespace cvn::wizard {

namespace {

// Saves a query model to a file descriptor passed in, and holds the byte loops of QueryStream,
// whose read side serves the reader. write_query first checks that the model can be stored, then
// writes version and header, two records for each dimension, the optional limits, restrictions and
// sorts, and last the selection blocks. The reader relies on this order and on the header's counts
// and flags to know what comes next. After a failed write, the bytes already written stay in the
// file.
constexpr std::int32_t kWriteFailed = 1;

struct AreaInFile {
    const CItemList& list;
    Area area;
};

// The file stores counts as u16: 65536 entries would be cast to 0, and the header would no longer
// match the records after it.
bool fits_u16(std::size_t n) {
    return n <= UINT16_MAX;
}

}  // namespace

// Succeeds only with all n bytes. A call may deliver less than asked, so the loop moves on by what
// came; an error or an early end of file gives false, with out perhaps partly filled.
bool QueryStream::read(void* out, std::size_t n) {
    auto* at = static_cast<std::uint8_t*>(out);
    while (n > 0) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(n, 1u << 20));
        std::int32_t got = 0;
        CvnSdStatus st{};
        if (CvnSdFileRead(&st, fd_, at, chunk, &got) != 0 || got <= 0) return false;
        at += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool QueryStream::write(const void* data, std::size_t n) {
    const auto* at = static_cast<const std::uint8_t*>(data);
    // For n = 0 no call is made and the result is true; write_query needs this when no optional
    // record is due.
    while (n > 0) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(n, 1u << 20));
        std::int32_t put = 0;
        CvnSdStatus st{};
        if (CvnSdFileWrite(&st, fd_, at, chunk, &put) != 0 || put <= 0) return false;
        at += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

Status write_query(const QueryModel& m, std::int32_t fd) {
    // The reader fetches the selection blocks by page, column, row, so the last loop has to write
    // them in this order.
    const AreaInFile areas[] = {{m.page, Area::Page}, {m.column, Area::Column}, {m.row, Area::Row}};
    if (!fits_u16(m.page.size()) || !fits_u16(m.row.size()) || !fits_u16(m.column.size()) ||
        !fits_u16(m.restrictions.size()) || !fits_u16(m.sorts.size()))
        return Status(kWriteFailed);
    // A text that a report script's quotes cannot hold makes a file the
    // reader refuses as damaged: none is written, and the user is told which
    // character cannot be kept.
    if (const char c = unquotable_char(m); c != '\0') {
        (void)wizard_app().message_box(winui::get_active_window(), load_text(refused_char_text(c)),
                                       winui::MB_OK | winui::MB_ICONERROR);
        return Status(kWriteFailed);
    }

    QueryStream out(fd);
    // Each record goes out whole as soon as it is built; the first failed
    // write ends the query.
    auto put = [&](const ByteWriter& w) { return w.ok() && out.write(w.bytes().data(), w.size()); };

    ByteWriter w;
    encode_version(w, kQueryVersion);
    HeaderRecord h;
    h.server = m.server;
    h.application = m.application;
    h.database = m.database;
    h.destination = static_cast<std::uint16_t>(m.destination);
    // The reader takes this many dimension records, so it has to equal the entries of the three
    // areas together.
    h.dim_count = m.dim_count;
    h.page_count = static_cast<std::uint16_t>(m.page.size());
    h.row_count = static_cast<std::uint16_t>(m.row.size());
    h.column_count = static_cast<std::uint16_t>(m.column.size());
    h.has_top_bottom = (m.top_enabled != 0 || m.bottom_enabled != 0) ? 1 : 0;
    h.has_restrictions = m.restrictions.is_empty() ? 0 : 1;
    h.has_sorts = m.sorts.is_empty() ? 0 : 1;
    h.filter_dim = m.filter_dim;
    h.setup_line = m.setup_line;
    encode_header(w, h);
    if (!put(w)) return Status(kWriteFailed);

    for (const AreaInFile& a : areas) {
        for (std::size_t i = 0; i < a.list.size(); ++i) {
            const std::string& name = a.list.at(i)->text;
            // The reader expects the options record right after its dimension. legacy_count stays
            // 0, since selections of this version go into the blocks at the end.
            ByteWriter d;
            DimensionRecord dim;
            dim.name = name;
            const int position = m.all_dims.index_of(name);
            // A name not in the list is written as place 0. If another dimension holds 0 too, the
            // places repeat and the reader keeps the file's order.
            dim.position = static_cast<std::uint16_t>(position < 0 ? 0 : position);
            dim.area = static_cast<std::uint16_t>(a.area);
            dim.edited = m.edited_flag(name) != 0 ? 1 : 0;
            encode_dimension(d, dim);
            DimOptionsRecord opt;
            opt.name = name;
            opt.alias_table = kDefaultAliasTable;
            if (const CDimOptions* o = m.options_for(name)) {
                opt.use_aliases = static_cast<std::uint8_t>(o->use_aliases);
                opt.alias_table = o->alias_table;
                opt.suppress_shared = static_cast<std::uint8_t>(o->suppress_shared);
            }
            encode_dim_options(d, opt);
            if (!put(d)) return Status(kWriteFailed);
        }
    }

    ByteWriter rest;
    if (h.has_top_bottom != 0) {
        TopBottomRecord t;
        t.top_enabled = static_cast<std::uint8_t>(m.top_enabled);
        t.top_count = static_cast<std::uint32_t>(m.top_count);
        t.bottom_enabled = static_cast<std::uint8_t>(m.bottom_enabled);
        t.bottom_count = static_cast<std::uint32_t>(m.bottom_count);
        t.data_column = static_cast<std::uint32_t>(m.data_column);
        encode_top_bottom(rest, t);
    }
    if (h.has_restrictions != 0) {
        encode_restrict_header(rest, CountRecord{static_cast<std::uint16_t>(m.restrictions.size()),
                                                 static_cast<std::uint8_t>(m.and_joined != 0 ? 1 : 0)});
        for (std::size_t i = 0; i < m.restrictions.size(); ++i) {
            const CListItem& item = *m.restrictions.at(i);
            RestrictionRecord r;
            // The item's slots mirror the reader's add call: first is the column, second the
            // comparison, third the operand kind, fourth the other column. The encoder writes only
            // the operand that the kind calls for.
            r.column = item.first;
            r.kind = static_cast<std::uint16_t>(item.third);
            r.value = item.value;
            r.other_column = item.fourth;
            r.comparison = static_cast<std::uint16_t>(item.second);
            r.text = item.text;
            encode_restriction(rest, r);
        }
    }
    if (h.has_sorts != 0) {
        encode_sort_header(rest, CountRecord{static_cast<std::uint16_t>(m.sorts.size()), 0});
        for (std::size_t i = 0; i < m.sorts.size(); ++i) {
            const CListItem& item = *m.sorts.at(i);
            encode_sort_key(rest, SortKeyRecord{static_cast<double>(item.first),
                                                static_cast<std::uint16_t>(item.second), item.text});
        }
    }
    // These records must be out before the loop below, because mslWriteSelRecord writes to fd
    // itself.
    if (!put(rest)) return Status(kWriteFailed);

    for (const AreaInFile& a : areas) {
        for (std::size_t i = 0; i < a.list.size(); ++i) {
            // The block writer takes the name in an 81-byte buffer.
            char name[kNameField] = {};
            // At most 80 bytes in a zeroed buffer leave a NUL at the end. The dimension record
            // cuts its name the same way, so both agree; the options are looked up by the full
            // name.
            const std::string cut = cut_text(a.list.at(i)->text, kNameField - 1);
            std::memcpy(name, cut.data(), cut.size());
            const CDimOptions* o = m.options_for(a.list.at(i)->text);
            if (const std::int32_t rc =
                    mslWriteSelRecord(fd, m.msl, name, o != nullptr ? o->selection : nullptr);
                rc != 0)
                return Status(rc);
        }
    }
    return Status();
}

}  // namespace cvn::wizard
