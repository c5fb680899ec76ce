// Reading a query file into the query model, record by record, with exact
// reads: every count from the file is believed only as far as its records
// actually come.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/window.hpp"
#include "query_file.hpp"
#include "query_records.hpp"
#include "wizard_strings.hpp"

namespace cvn::wizard {

namespace {

// A data column stored as a double, truncated; false for a value no
// column number can have.
bool column_of(double d, std::int32_t& out) {
    if (!(d > -2147483649.0 && d < 2147483648.0)) return false;
    out = static_cast<std::int32_t>(d);
    return true;
}

class QueryReader {
public:
    QueryReader(QueryModel& m, std::int32_t fd) : m_(m), in_(fd), fd_(fd) {}

    // 0, 1 damaged, or another failure.
    Status run();

private:
    // The next record of the wanted type into payload_; false (damaged)
    // for another type or a file that ends inside the record.
    bool expect(std::uint16_t want);
    std::span<const std::uint8_t> payload(std::uint16_t type) const {
        return {payload_.data(), payload_size(type)};
    }
    Status read_dimension(std::uint32_t version);
    void restore_dimension_order();
    Status read_restrictions();
    Status read_sorts();
    Status read_selections();

    QueryModel& m_;
    QueryStream in_;
    std::int32_t fd_;
    std::array<std::uint8_t, kHeaderPayload> payload_{};
    // Each dimension's place in the all-dimensions list, as its record gives it.
    std::vector<std::uint16_t> positions_;
};

bool QueryReader::expect(std::uint16_t want) {
    std::uint8_t word[kTypeBytes];
    if (!in_.read(word, sizeof word)) return false;
    const std::uint16_t type = ByteReader(word, sizeof word).u16();
    // An unknown type makes the file unreadable; a known one out of its
    // place cannot be taken for the record wanted.
    if (type != want || payload_size(type) == 0) return false;
    return in_.read(payload_.data(), payload_size(type));
}

Status QueryReader::run() {
    std::uint8_t word[kTypeBytes];
    if (!in_.read(word, sizeof word)) return Status(kDamagedQuery);
    std::uint32_t version = 0;
    if (ByteReader(word, sizeof word).u16() == kRecVersion) {
        std::uint8_t v[4];
        if (!in_.read(v, sizeof v)) return Status(kDamagedQuery);
        version = ByteReader(v, sizeof v).u32();
        // The header follows; its type word is not looked at.
        if (!in_.read(word, sizeof word)) return Status(kDamagedQuery);
    }
    if (!in_.read(payload_.data(), kHeaderPayload)) return Status(kDamagedQuery);
    const HeaderRecord h = decode_header(payload(kRecHeader));
    // The filter dimension goes into the report script between quotes.
    if (!h.filter_dim.empty() && !quotable_name(h.filter_dim)) return Status(kDamagedQuery);
    m_.destination = h.destination;
    m_.dim_count = h.dim_count;
    m_.filter_dim = h.filter_dim;
    // The setup line of the last script is kept, so that a query opened
    // and saved again keeps it.
    m_.setup_line = h.setup_line;

    for (std::uint16_t i = 0; i < h.dim_count; ++i) {
        if (Status s = read_dimension(version); !s.ok()) return s;
    }
    restore_dimension_order();
    if (h.has_top_bottom != 0) {
        if (!expect(kRecTopBottom)) return Status(kDamagedQuery);
        const TopBottomRecord t = decode_top_bottom(payload(kRecTopBottom));
        // Limits that are both off are no limits: none are written again.
        if (t.top_enabled != 0 || t.bottom_enabled != 0) {
            m_.top_enabled = t.top_enabled;
            m_.top_count = static_cast<std::int32_t>(t.top_count);
            m_.bottom_enabled = t.bottom_enabled;
            m_.bottom_count = static_cast<std::int32_t>(t.bottom_count);
            m_.data_column = static_cast<std::int32_t>(t.data_column);
        }
    }
    if (h.has_restrictions != 0) {
        if (Status s = read_restrictions(); !s.ok()) return s;
    }
    if (h.has_sorts != 0) {
        if (Status s = read_sorts(); !s.ok()) return s;
    }
    if (version >= kQueryVersion) return read_selections();
    return Status();
}

Status QueryReader::read_dimension(std::uint32_t version) {
    if (!expect(kRecDimension)) return Status(kDamagedQuery);
    const DimensionRecord d = decode_dimension(payload(kRecDimension));
    // A query names each dimension once, by a name a report script can
    // quote and the item lists keep as it stands (they take a leading "+"
    // or "-" for a mark), in one of the three areas: the writer writes the
    // dimensions of the areas, and nothing else could be saved again.
    if (!quotable_name(d.name) || d.name.front() == '+' || d.name.front() == '-' ||
        m_.all_dims.index_of(d.name) >= 0)
        return Status(kDamagedQuery);
    if (d.area < static_cast<std::uint16_t>(Area::Page) || d.area > static_cast<std::uint16_t>(Area::Column))
        return Status(kDamagedQuery);
    m_.all_dims.add(d.name);
    positions_.push_back(d.position);
    switch (d.area) {
        case static_cast<std::uint16_t>(Area::Page):
            m_.page.add(d.name);
            break;
        case static_cast<std::uint16_t>(Area::Row):
            m_.row.add(d.name);
            break;
        case static_cast<std::uint16_t>(Area::Column):
            m_.column.add(d.name);
            break;
        default:
            break;
    }
    m_.edited.push_back(d.edited != 0 ? 1 : 0);

    auto opts = std::make_unique<CDimOptions>(m_.msl, d.name);
    CDimOptions& o = *opts;
    m_.options.push_back(std::move(opts));
    if (version < kQueryVersion) {
        msl_data5_t* chain = nullptr;
        const Status s = read_legacy_selection(in_, m_.memory, m_.msl, d.legacy_count, &chain);
        o.set_selection(chain);
        if (!s.ok()) return s;
        // Member names go into the report script between quotes.
        if (!quotable_selection(chain)) return Status(kDamagedQuery);
    }
    if (version >= 3) {
        if (!expect(kRecDimOptions)) return Status(kDamagedQuery);
        // The options are the dimension's, whatever name the record gives.
        const DimOptionsRecord r = decode_dim_options(payload(kRecDimOptions));
        o.use_aliases = r.use_aliases;
        o.alias_table = r.alias_table;
        o.suppress_shared = r.suppress_shared;
        // The alias table goes into the report script between quotes.
        if (!quotable_text(o.alias_table)) return Status(kDamagedQuery);
    }
    // The member selection library gets the options; a dimension its
    // outline lacks refuses them, which changes nothing here.
    (void)mslSetDefaultDim(m_.msl, o.name.c_str());
    (void)mslSetUseAliases(m_.msl, o.use_aliases);
    (void)mslSetAliasTable(m_.msl, o.alias_table.c_str());
    (void)mslSetSuppressShared(m_.msl, o.suppress_shared);
    return Status();
}

void QueryReader::restore_dimension_order() {
    // The writer writes the dimensions area by area, each with its place in
    // the all-dimensions list; that list (and the edited flags kept by its
    // places) takes the order back, so that a query read and written again
    // is the same file. Places that do not number the dimensions 0 to n-1
    // once each leave the file's order.
    const std::size_t n = m_.all_dims.size();
    if (positions_.size() != n || m_.edited.size() != n) return;
    std::vector<int> at(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t p = positions_[i];
        if (p >= n || at[p] >= 0) return;
        at[p] = static_cast<int>(i);
    }
    std::vector<std::string> names;
    std::vector<std::int32_t> edited;
    for (const int i : at) {
        names.push_back(m_.all_dims.at(static_cast<std::size_t>(i))->text);
        edited.push_back(m_.edited[static_cast<std::size_t>(i)]);
    }
    m_.all_dims.empty();
    for (const std::string& name : names) m_.all_dims.add(name);
    m_.edited = std::move(edited);
}

Status QueryReader::read_restrictions() {
    if (!expect(kRecRestrictHeader)) return Status(kDamagedQuery);
    const CountRecord c = decode_count(payload(kRecRestrictHeader));
    // Without restrictions nothing is joined, and nothing is written again.
    if (c.count > 0) m_.and_joined = c.and_joined != 0 ? 1 : 0;
    for (std::uint16_t i = 0; i < c.count; ++i) {
        if (!expect(kRecRestriction)) return Status(kDamagedQuery);
        const RestrictionRecord r = decode_restriction(payload(kRecRestriction));
        std::int32_t column = 0;
        std::int32_t other = -1;
        if (!column_of(r.column, column) || (r.kind == 1 && !column_of(r.other_column, other)))
            return Status(kDamagedQuery);
        // A value goes into the report script as it stands: it must be the
        // number the filter page would have taken.
        double number = 0;
        if (r.kind == 0 && !parse_value(r.value, number)) return Status(kDamagedQuery);
        m_.restrictions.add(r.text, column, r.comparison, r.kind, other, 0.0, r.kind == 0 ? r.value : "");
    }
    return Status();
}

Status QueryReader::read_sorts() {
    if (!expect(kRecSortHeader)) return Status(kDamagedQuery);
    const CountRecord c = decode_count(payload(kRecSortHeader));
    for (std::uint16_t i = 0; i < c.count; ++i) {
        if (!expect(kRecSortKey)) return Status(kDamagedQuery);
        const SortKeyRecord r = decode_sort_key(payload(kRecSortKey));
        std::int32_t column = 0;
        if (!column_of(r.column, column)) return Status(kDamagedQuery);
        m_.sorts.add(r.text, column, r.order, -1, -1, 0.0, "");
    }
    return Status();
}

Status QueryReader::read_selections() {
    for (const CItemList* area : {&m_.page, &m_.column, &m_.row}) {
        for (std::size_t i = 0; i < area->size(); ++i) {
            const std::string& name = area->at(i)->text;
            msl_data5_t* chain = nullptr;
            const std::int32_t rc = mslReadSelRecord(fd_, m_.msl, name.c_str(), &chain);
            // A chain read before a failure is kept, to be freed with its options.
            if (CDimOptions* o = m_.options_for(name))
                o->set_selection(chain);
            else if (chain != nullptr)
                (void)mslFreeSelection(m_.msl, chain);
            if (rc == MSL_FAILURE) return Status(kDamagedQuery);
            if (rc != 0) return Status(rc);
            // A rule chain begins with a condition head: the member selection
            // library writes no other, so a query holding one could not be
            // stored again.
            if (chain != nullptr && chain->link != MSL_LINK_HEAD) return Status(kDamagedQuery);
            // Member names go into the report script between quotes.
            if (!quotable_selection(chain)) return Status(kDamagedQuery);
        }
    }
    return Status();
}

}  // namespace

Status read_query(QueryModel& model, std::int32_t fd) {
    QueryReader reader(model, fd);
    const Status s = reader.run();
    if (s.code() == kDamagedQuery) {
        (void)wizard_app().message_box(winui::get_active_window(), load_text(kStrDamagedQuery),
                                       winui::MB_OK | winui::MB_ICONERROR);
    }
    return s;
}

}  // namespace cvn::wizard
