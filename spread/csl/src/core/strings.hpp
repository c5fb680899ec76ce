// The layer's string table: numbered texts of the layer's module, and the
// numbers the code looks them up by.
#pragma once

#include <cstdint>
#include <string>

#include "cvnsheet.h"

namespace cvn::sheet {

// String numbers used by the layer's own code.
enum StringId : std::uint16_t {
    kStrPevraPath = 1,       // PEVRAPATH
    kStrMessageDb = 3,       // corvane.mdb
    kStrProfileFile = 4,     // corvane.ini
    kStrGlobalSection = 31,  // CSL Global Options
    kStrKeyDoubleClick = 32,
    kStrKeyRightMouse = 33,
    kStrKeyRedizAroz = 34,
    kStrKeyMemberBrowse = 35,  // never read
    kStrKeyRouteMessages = 36,
    kStrKeyDisplayUnknowns = 37,
    kStrKeyPurgeLog = 38,
    kStrKeyErrorLevel = 39,
    kStrNotConnected = 40,
    kStrLogPathFormat = 67,   // %s\messages.log
    kStrLogPathDefault = 68,  // C:\pevra\messages.log
    kStrNameOptions = 69,     // CvnOptions
    kStrNameCurrency = 72,
    kStrNameAliasTable = 73,
    kStrKeyDisplayBanner = 82,
    kStrKeyVirtualMembers = 101,  // never read
    kStrNameLatest = 103,
    kStrKeyRetrieveDblClk = 108,
    kStrKeyMemSelSaveMsg = 109,
    kStrKeyDatalessNav = 112,
    kStrNoMemory = 29,  // message 29
};

// The layer's own module (its string table registered on first use).
CSL_HMODULE own_module();

// String id of the layer's table, empty when missing.
std::string layer_string(std::uint16_t id);

}  // namespace cvn::sheet
