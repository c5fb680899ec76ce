// The record sources a client dimension build hands the data-load
// library: a client text file, a client spreadsheet file, an SQL source
// that the active application reads, and a data file stored on the server.
// Each is a callback of the library's record source protocol (operation 1
// opens, 2 reads the next block, 3 closes) over a state that the build
// owns; the source keeps its file, reader or connection from operation 1 to
// operation 3. The record buffer is allocated and freed through the
// request's session block.
#pragma once

#include <cstdint>
#include <optional>

#include "cvn/api/call.hpp"
#include "cvnapi_base.h"
#include "cvnapi_load.h"
#include "cvnshare_apply.h"
#include "cvnshare_build.h"
#include "cvnshare_sheet.h"

namespace cvn::api {

// A client text file read in binary blocks of at most `size` bytes into a
// buffer of size + 1 bytes, each block NUL-terminated.
struct TextFileSourceState {
    std::int32_t file = -1;
    const char* path = nullptr;
    std::uint16_t size = 4096;
};

// What the two server sources share after their own fields: the reply of
// the request made at operation 1, read item by item at each operation 2.
struct ReplyRecords {
    std::optional<Call> call;
    bool ended = false;  // the reply has no item left
};

// An SQL source: the SQL connection record comes first, as the library
// fills it from the rules file's SQL section (every slot but the user and
// the password). The slots the library did not fill still hold the state's
// own empty text, which is never freed.
struct SqlSourceState {
    CvnShrSqlSource connect{};
    CvnContextRec* context = nullptr;  // the data object's context
    ReplyRecords reply;
};

// A data file stored on the server, read by the agent.
struct ServerFileSourceState {
    CvnContextRec* context = nullptr;  // the data object's context
    const CvnObjectDef* object = nullptr;
    ReplyRecords reply;
};

// The SQL slots of the user and the password, which the source never frees.
inline constexpr int kSqlUserSlot = 1;
inline constexpr int kSqlPasswordSlot = 2;

// An SQL state with its twelve slots empty but the user and password of
// login (each left empty when NULL or when login is NULL).
void init_sql_state(SqlSourceState& state, CvnContextRec& context, const CvnSqlLogin* login) noexcept;

// Frees what an SQL state still holds (the slots the library filled, then
// the connection); the slots hold the own empty text again. Operation 3
// does this; the build does it once more after the library has returned,
// for a build that failed before the source was opened.
std::int32_t release_sql_state(CvnSessionBlock& session, SqlSourceState& state) noexcept;

// True when the slot holds the state's own empty text.
bool own_empty_slot(const char* slot) noexcept;

// The callbacks. The text source answers 1 when its file cannot be opened;
// a server source passes on transport and server failures, ends the data
// where the reply ends, passes over empty records and refuses a record
// longer than 32,767 bytes with 1030005 (level 4).
std::int32_t textFileRecordSource(CvnShrRecordSource* source, char** buffer);
std::int32_t sheetFileRecordSource(CvnShrRecordSource* source, char** buffer);
std::int32_t sqlRecordSource(CvnShrRecordSource* source, char** buffer);
std::int32_t serverFileRecordSource(CvnShrRecordSource* source, char** buffer);

}  // namespace cvn::api
