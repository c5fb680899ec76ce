// cvbapi's export table: each export's plain and stdcall name and address.
#include "cvbapi.h"
#include "export_entry.hpp"

namespace cvn::basic {

namespace {

// Instance and session, then the list and string readers.
#define CVB_API_EXPORTS(X)       \
    X(CvbGetAPIVersion, 4)       \
    X(CvbSetPath, 4)             \
    X(CvbInit, 8)                \
    X(CvbGetMessage, 20)         \
    X(CvbTerm, 4)                \
    X(CvbLogin, 24)              \
    X(CvbLoginSetPassword, 28)   \
    X(CvbAutoLogin, 36)          \
    X(CvbShutdownServer, 16)     \
    X(CvbLogout, 4)              \
    X(CvbLogoutUser, 8)          \
    X(CvbResetUser, 8)           \
    X(CvbCreateLocalContext, 16) \
    X(CvbDeleteLocalContext, 4)  \
    X(CvbGetVersion, 16)         \
    X(CvbGetActive, 24)          \
    X(CvbSetActive, 16)          \
    X(CvbClearActive, 4)         \
    X(CvbGetNextItem, 12)        \
    X(CvbANXGetMemberCombo, 12)  \
    X(CvbGetString, 12)          \
    X(CvbGetStringBuf, 12)

#define CVB_CHECK(name, bytes) CVB_CHECK_ROW(name, bytes);
CVB_API_EXPORTS(CVB_CHECK)
#undef CVB_CHECK

#define CVB_ROW(name, bytes) CVB_EXPORT_ROW(name, bytes),
const ExportEntry kExports[] = {CVB_API_EXPORTS(CVB_ROW)};
#undef CVB_ROW

}  // namespace

std::span<const ExportEntry> api_export_table() noexcept {
    return kExports;
}

}  // namespace cvn::basic
