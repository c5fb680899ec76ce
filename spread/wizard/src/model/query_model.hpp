// The query model: everything the wizard knows about the query being
// built (areas, each dimension's alias options and member selection, top
// and bottom limits, restrictions, sorts, destination, where it is kept),
// and its reset and freeing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api_memory.hpp"
#include "cvn/status.hpp"
#include "cvnmbrsel.h"
#include "item_list.hpp"
#include "query_location_record.hpp"

namespace cvn::wizard {

inline constexpr const char* kDefaultAliasTable = "Default";

// Hands a dimension's alias and shared-member options to the member
// selection library. Its option setters apply to every dimension, so each
// use of one dimension's selection sets that dimension's options first;
// otherwise the options set last (the query's last dimension) would stand
// for all of them.
void apply_dimension_options(MSL_HANDLE msl, std::int32_t use_aliases, const char* alias_table,
                             std::int32_t suppress_shared);

// Alias options and member selection of one dimension. The selection is a
// chain of the member selection library, freed with mslFreeSelection of
// the handle given here when the options go.
class CDimOptions {
public:
    CDimOptions(MSL_HANDLE msl, std::string name) : name(std::move(name)), msl_(msl) {}
    ~CDimOptions();
    CDimOptions(const CDimOptions&) = delete;
    CDimOptions& operator=(const CDimOptions&) = delete;

    // Replaces the selection (the old chain is freed).
    void set_selection(msl_data5_t* chain);
    // Makes this the member selection library's default dimension, with
    // these options; the library's answer for the dimension (0, or 33 for
    // one its outline lacks, which changes nothing).
    Status make_current() const;

    std::string name;
    std::int32_t use_aliases = 0;
    std::string alias_table = kDefaultAliasTable;
    std::int32_t suppress_shared = 0;
    msl_data5_t* selection = nullptr;

private:
    MSL_HANDLE msl_;
};

// A restriction value as typed: a number, blanks and tabs around it,
// nothing else after it; zero only when the text starts with "0". Values
// beyond the range of a double are refused. The value goes into the
// report script as it stands, so a query file's value is held to the same.
bool parse_value(std::string_view text, double& value);

// Whether a name can stand between the double quotes of a report script:
// not empty, and without a double quote or a line break, which would end
// the quoted name or the script's line (no dimension name has them).
bool quotable_name(std::string_view name);

// Whether a text can stand between the double quotes of a report script
// (it may be empty): the alias table of a dimension and the texts of its
// member selection, which the member selection library quotes as they are.
bool quotable_text(std::string_view text);

// Whether every text of a selection chain (each condition and its items)
// is quotable_text; true for no chain.
bool quotable_selection(const msl_data5_t* chain);

// The first character of a text that a report script's quotes cannot hold
// (a double quote, a carriage return, a line feed), or '\0' for none.
char unquotable_char(std::string_view text);
// The same over every text of a selection chain.
char unquotable_char(const msl_data5_t* chain);

// Areas of a dimension as query files number them.
enum class Area : std::uint16_t { Page = 1, Row = 2, Column = 3 };

struct QueryModel {
    QueryModel() = default;
    QueryModel(const QueryModel&) = delete;
    QueryModel& operator=(const QueryModel&) = delete;

    // The options of a dimension, null when it has none.
    CDimOptions* options_for(std::string_view dimension) const;
    // The dimension's edited flag (0 outside the array).
    std::int32_t edited_flag(std::string_view dimension) const;
    // Empties the dimension lists, options (their selections freed),
    // restrictions and sorts, frees the edited flags, dimension count 0,
    // top and bottom off with counts 0, data column 0, no filter dimension,
    // restrictions joined by AND (as a new query's).
    void reset();

    ApiMemory memory;          // the API instance of the login
    MSL_HANDLE msl = nullptr;  // member selection handle of the run

    std::uint16_t dim_count = 0;
    CItemList all_dims;
    std::vector<std::unique_ptr<CDimOptions>> options;
    CItemList page, row, column;
    std::string server, application, database, user;
    // The caller's login context. Any other context a location holds is a
    // local one the open/save dialog made, owned by the locations that
    // refer to it.
    CVN_HCTX login = nullptr;
    QueryLocation location{};          // where the query was opened from or saved to
    QueryLocation locked{};            // the location locked when the query was opened
    std::vector<std::int32_t> edited;  // by position in all_dims
    std::int32_t top_enabled = 0, top_count = 0, bottom_enabled = 0, bottom_count = 0;
    std::int32_t data_column = 0;  // 0-based
    std::string filter_dim;
    CItemList restrictions;
    std::int32_t and_joined = 1;
    CItemList sorts;
    std::int32_t destination = 0;
    std::int32_t report_script = 1;
    std::int32_t lock_on_open = 0;
    std::int32_t saved = 0;
    std::int32_t dirty = 0;
    std::string setup_line;
};

// The first character that a report script's quotes cannot hold in any text
// of the model that a query file keeps and a report script quotes: the
// dimension names of the areas, their alias tables and member selections,
// the filter dimension. '\0' when there is none.
char unquotable_char(const QueryModel& m);

}  // namespace cvn::wizard
