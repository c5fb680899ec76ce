// The query model's dimension options, reset and lookups.
#include "query_model.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace cvn::wizard {

namespace {

constexpr std::string_view kBlanks = " \t";

}  // namespace

bool parse_value(std::string_view text, double& value) {
    // A text of blanks alone finds nothing, and the min then leaves an empty view instead of an
    // offset past the end.
    std::string_view t = text.substr(std::min(text.size(), text.find_first_not_of(kBlanks)));
    // A sign the number reader does not take itself.
    if (t.size() > 1 && t[0] == '+' && t[1] != '-') t.remove_prefix(1);
    // std::from_chars takes a minus but no plus, hence the plus dropped above; "+-5" keeps its
    // plus and is refused here.
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec == std::errc::invalid_argument)
        v = 0;
    else if (ec != std::errc() || !std::isfinite(v))
        return false;
    // end is where the number stopped, so "12 " passes while "12abc" is refused.
    const std::string_view rest(end, static_cast<std::size_t>(t.data() + t.size() - end));
    if (ec == std::errc() && rest.find_first_not_of(kBlanks) != std::string_view::npos) return false;
    // A zero counts only when it was written as one.
    if (v == 0 && (text.empty() || text[0] != '0')) return false;
    // Written only on success, so a refused text leaves the caller's value as it was. The zero
    // test looks at the untrimmed text: "0.0" passes, but " 0" and "-0" do not.
    value = v;
    return true;
}

bool quotable_name(std::string_view name) {
    return !name.empty() && quotable_text(name);
}

bool quotable_text(std::string_view text) {
    return unquotable_char(text) == '\0';
}

bool quotable_selection(const msl_data5_t* chain) {
    return unquotable_char(chain) == '\0';
}

char unquotable_char(std::string_view text) {
    const std::size_t at = text.find_first_of("\"\r\n");
    return at == std::string_view::npos ? '\0' : text[at];
}

char unquotable_char(const msl_data5_t* chain) {
    // The chain is two lists in one: next_condition leads from head to head, next_item through the
    // items under a head. The inner loop starts at the head itself, so its own text is checked
    // too. The length is bounded because a text may fill its field without a NUL.
    for (const msl_data5_t* head = chain; head != nullptr; head = head->next_condition) {
        for (const msl_data5_t* node = head; node != nullptr; node = node->next_item) {
            if (const char c =
                    unquotable_char(std::string_view(node->text, ::strnlen(node->text, sizeof node->text)));
                c != '\0')
                return c;
        }
    }
    return '\0';
}

char unquotable_char(const QueryModel& m) {
    // The first hit is answered, going by page, column and row, and within a dimension by name,
    // alias table and selection. The filter dimension comes last; when it is empty it gives '\0'.
    for (const CItemList* area : {&m.page, &m.column, &m.row}) {
        for (std::size_t i = 0; i < area->size(); ++i) {
            const std::string& name = area->at(i)->text;
            if (const char c = unquotable_char(name); c != '\0') return c;
            if (const CDimOptions* o = m.options_for(name)) {
                if (const char c = unquotable_char(o->alias_table); c != '\0') return c;
                if (const char c = unquotable_char(o->selection); c != '\0') return c;
            }
        }
    }
    return unquotable_char(m.filter_dim);
}

void apply_dimension_options(MSL_HANDLE msl, std::int32_t use_aliases, const char* alias_table,
                             std::int32_t suppress_shared) {
    (void)mslSetUseAliases(msl, use_aliases);
    (void)mslSetAliasTable(msl, alias_table);
    (void)mslSetSuppressShared(msl, suppress_shared);
}

Status CDimOptions::make_current() const {
    // The options are set only after the library accepts the dimension, so a failure leaves the
    // options in force before untouched.
    if (const Status st = mslSetDefaultDim(msl_, name.c_str()); !st.ok()) return st;
    apply_dimension_options(msl_, use_aliases, alias_table.c_str(), suppress_shared);
    return Status();
}

CDimOptions::~CDimOptions() {
    set_selection(nullptr);
}

void CDimOptions::set_selection(msl_data5_t* chain) {
    // The options own the chain they are given. Setting the chain already held must not free it,
    // or selection would point to freed memory; a null chain just frees the old one, as the
    // destructor does.
    if (selection != nullptr && selection != chain) (void)mslFreeSelection(msl_, selection);
    selection = chain;
}

// The model keeps ownership of the result, which is gone once reset clears the options.
CDimOptions* QueryModel::options_for(std::string_view dimension) const {
    for (const auto& o : options) {
        if (o->name == dimension) return o.get();
    }
    return nullptr;
}

std::int32_t QueryModel::edited_flag(std::string_view dimension) const {
    // The flags run parallel to all_dims, so a dimension's position there is its index here.
    const int at = all_dims.index_of(dimension);
    if (at < 0 || static_cast<std::size_t>(at) >= edited.size()) return 0;
    return edited[static_cast<std::size_t>(at)];
}

void QueryModel::reset() {
    all_dims.empty();
    // Destroying the options frees their selections through the member selection handle, so that
    // handle must still be open when the model is reset. The login, the locations, the destination
    // and the dirty flag are not touched here.
    options.clear();
    page.empty();
    row.empty();
    column.empty();
    restrictions.empty();
    sorts.empty();
    edited.clear();
    edited.shrink_to_fit();
    dim_count = 0;
    top_enabled = bottom_enabled = 0;
    top_count = bottom_count = 0;
    data_column = 0;
    filter_dim.clear();
    // An opened query without restrictions has no joining of its own.
    and_joined = 1;
}

}  // namespace cvn::wizard
