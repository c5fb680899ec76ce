// Sheet connection records and the shared database records of an
// instance, the operation prologue, the user-break check, the reading and
// saving of a sheet's options through its workbook's hidden names, the
// connection caption, and the records a broken connection detaches with
// the operation scope that frees them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cvn/status.hpp"
#include "cvnsheet.h"

namespace cvn::sheet {

// The sheet's record (names compared without regard to case), or null.
CVNSHEET_EXPORT CslSheetConnection* find_sheet(CslInstance& instance, const char* sheet);

// A new record for the sheet, linked last, its options decoded from the
// workbook; null when memory is exhausted.
CVNSHEET_EXPORT CslSheetConnection* create_sheet(CslInstance& instance, const char* sheet);

// Frees the sheet's RedizAroz copy (CSLFreeSSInfo with `flags`) and
// forgets it and its range.
void free_undo_copy(CslSheetConnection& sheet, std::uint32_t flags);

// A sheet record's login parameters apart from the record: other
// instances' threads write a record's server, user and password under the
// instance-list lock (a new password goes to every record of its server
// and user), so a caller that reads them, or hands them to the client API,
// works on this copy. Its password is wiped when it goes.
struct SheetLogin {
    char server[31] = {};
    char application[9] = {};
    char database[9] = {};
    char user[31] = {};
    char password[101] = {};

    SheetLogin() = default;
    // A copy of the record's parameters, taken under the lock.
    explicit SheetLogin(const CslSheetConnection& sheet);
    ~SheetLogin();
    SheetLogin(const SheetLogin&) = delete;
    SheetLogin& operator=(const SheetLogin&) = delete;

    // The record's parameters into the copy, and the copy's into the
    // record: the caller holds the instance-list lock.
    void take(const CslSheetConnection& sheet) noexcept;
    void put(CslSheetConnection& sheet) const noexcept;
    // True when both log in to the same server as the same user (names
    // compared without regard to case).
    bool same_login(const SheetLogin& other) const noexcept;
};

// Frees a sheet record no list holds any more: its RedizAroz copy, then the
// record with its password wiped. NULL accepted.
void free_sheet_record(CslSheetConnection* sheet);

// Reads CvnOptions (else the profile's SheetOpts), CvnCurrency,
// CvnAliasTable and CvnLatest (else the profile's CvnLatest) into the
// record's options. An alias table or member name too long for its field
// is not used: it is refused with 1030009 (quoted) and the field keeps
// what it held.
CVNSHEET_EXPORT void load_sheet_options(CslInstance& instance, CslSheetConnection& sheet);

// Writes the options to the workbook (CvnOptions, CvnAliasTable and
// CvnLatest when not empty) and, in interactive mode, to the profile.
CVNSHEET_EXPORT void save_sheet_options(CslInstance& instance, CslSheetConnection& sheet);

// The shared database record of the sheet's server, application and
// database (one more user, or a new one whose styles are read in
// interactive mode); false when memory is exhausted.
CVNSHEET_EXPORT bool acquire_database(CslInstance& instance, CslSheetConnection& sheet);
// One user less; the last one frees the record with its style set.
CVNSHEET_EXPORT void release_database(CslInstance& instance, CslSheetConnection& sheet);

// The operation prologue: instance (-3), sheet record (-13 when it cannot
// be made), open cell session ended, options reloaded (unless cell_function),
// status text cleared, profile default saved, last connected sheet kept.
// An unconnected sheet answers -4, unless auto_connect: it then takes the
// last connected sheet's user, password, server, application and database
// and answers what cslConnect does with them. flags are the operation's: a
// quiet call (CSL_OP_QUIET), and any call in no-UI mode, connects without
// the login dialog.
CVNSHEET_EXPORT cvn::Status prologue(std::uint16_t number, const char* sheet, bool auto_connect,
                                     bool cell_function, CslInstance** instance, CslSheetConnection** record,
                                     std::uint32_t flags = 0);

// True when the user asked to stop (never asked for flags 0x1000 and
// 0x4000); the cancellation text goes to the status bar until the next
// prologue of the instance.
CVNSHEET_EXPORT bool user_break(CslInstance& instance, const char* sheet, std::uint16_t text_id,
                                std::uint32_t flags);

// Takes the text a user break left in the status bar away again (the next
// prologue, cslConnect or cslDisconnect of the instance does).
void clear_status_text(CslInstance& instance);

// Frees every sheet record and database record of the instance.
void free_sheets(CslInstance& instance);

// A layer operation in progress on this thread. Records a broken connection
// takes out of an instance's list stay readable until the outermost scope
// of the thread ends; then they are freed.
class CVNSHEET_EXPORT OperationScope {
public:
    OperationScope();
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;
};

// A record the broken-connection step unlinked: kept until the operation
// that may still hold it ends (OperationScope), or the instance ends.
void keep_detached(CslSheetConnection& record);
// Frees the kept records of the instance (null: of every instance).
CVNSHEET_EXPORT void free_detached(const CslInstance* inst);
// How many records are kept (for the instance; null: all).
CVNSHEET_EXPORT std::size_t detached_count(const CslInstance* inst);

// The connection caption of the sheet options record: "server:app->db",
// or string 40 for an unconnected sheet.
void write_connection_caption(CslSheetConnection& sheet);

}  // namespace cvn::sheet
