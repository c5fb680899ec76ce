// cvngrid's own module and its string table: the texts of the reports,
// loaded through the layer's LoadResString like every library's strings.
#pragma once

#include <cstdint>
#include <string>

#include "cvnsheet.h"

namespace cvn::grid {

// Text numbers of the string table.
enum class Text : std::uint16_t {
    NotConnected = 3001,
    RangesRequired = 3002,
    BadRowValue = 3003,
    BadColumnValue = 3004,
    BadRange = 3005,
    NullArgument = 3006,  // position, then the export's name
    MemoryError = 3007,
    BeginBeforeSend = 3008,
    BeginBeforePerform = 3009,
    BeginAndSendBeforePerform = 3010,
    PerformBeforeResults = 3011,
    ResultsBeforeRows = 3012,
    DataPointOnly = 3013,
    NoDataRows = 3014,
    ForwardOnly = 3015,
    RowsOutOfRange = 3016,
    ColumnsOutOfRange = 3017,
    BadOptionType = 3018,
    TooManyMembers = 3019,
    BadAction = 3020,
    DataPointOutsideRows = 3021,
    BadOption = 3022,
    BadOptionValue = 3023,
    EmptyArgument = 3024,  // position, then the export's name
    TextCellWithoutText = 3025,
    CellNote = 3026,
    CellLinkOnly = 3027,
    LinkNotFound = 3028,
    OldPasswordForOtherServer = 3029,  // the export's name
    OldPasswordForOtherUser = 3030,    // the export's name
    // Why the client API could not start, where it says nothing itself.
    NoMessageDatabase = 3031,
    LocaleNotSet = 3032,
    // The client API started with its client id file's warning, on which a
    // program without a user interface stops; the settings folder's trouble
    // follows it in the folder rule's own words.
    ClientIdFileStops = 3033,
    // After the settings folder's path, where the folder itself can be used
    // and written: what the file needs there.
    ClientIdFileNeedsRoom = 3034,
};

// The library's module (its string table is added on first use); never
// null while the library is loaded.
CSL_HMODULE own_module() noexcept;
// The folder of the library's file, "" when it cannot be told.
std::string own_folder();

}  // namespace cvn::grid
