// Objects attached to a data cell without the object manager: attach and
// delete by cell go through a table request of the sheet's grid (the
// server names the cell's members from it); delete by address, fetch and
// update go straight to the client API on the sheet's connection.
#include <sys/stat.h>

#include <cstring>

#include "export_guard.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnapi_annex.h"
#include "link_answer.hpp"
#include "link_requests.hpp"
#include "memory.hpp"
#include "messages.hpp"
#include "operation_steps.hpp"
#include "sheets.hpp"
#include "table_request.hpp"

namespace cvn::sheet {

namespace {

// Carries out attach, delete, fetch and update for objects on data cells, through exported entry
// points that share one prologue and one free-form test. Attach and delete by cell obtain the
// grid's table, build a link request, exchange it and read the answer field by field in its fixed
// order. The other three copy the caller's cell address and make one client API call on the
// sheet's context. Steps chain through one status, so the first failure skips the later ones and
// becomes the result.
constexpr std::uint16_t kStrNoCreate = 104;
constexpr std::uint16_t kStrNoDelete = 105;
constexpr std::uint16_t kStrNoRead = 106;
constexpr std::uint16_t kStrNoUpdate = 107;

constexpr std::uint16_t kCmdAttach = 178;
constexpr std::uint16_t kCmdDeleteObjects = 180;
constexpr std::uint16_t kDeleteArgument = 128;

// The prologue with automatic connection, then the free-form test: its
// message and -35 in free-form mode.
template <class Body>
Status with_object_sheet(std::uint16_t number, const char* sheet_name, std::uint16_t free_form_text,
                         std::uint32_t flags, Body&& body) {
    // Declared first so that it is destroyed last, after the body has run and its locals have
    // freed their tables and answers.
    OperationScope operation;
    CslInstance* inst = nullptr;
    CslSheetConnection* s = nullptr;
    // The prologue fills inst and s, which are dereferenced only once its status is ok.
    const cvn::Status rc = prologue(number, sheet_name, true, false, &inst, &s, flags);
    if (!rc.ok()) return rc;
    // The options live in the sheet record, so this test has to follow the prologue. The bodies
    // check their arguments later still: a null grid on a free-form sheet gives the message and
    // -35, not CSL_BAD_ITEM.
    if (s->options.free_form != 0) {
        show_layer_text(inst, free_form_text, kLevelError);
        return CSL_FREE_FORM;
    }
    return body(*inst, *s);
}

// The 32-byte cell address block as the client API's cell address.
CvnCellAddress address_of(const void* block) {
    // Starts as zeros, so a null block yields an all-zero address. The copy also spares the
    // caller's untyped block any alignment requirement.
    CvnCellAddress a{};
    // Attach allocates address blocks of a literal 32 bytes, and the copy below reads the same
    // amount. A change in the structure's size must stop the build here.
    static_assert(sizeof a == 32, "cell address block is 32 bytes");
    if (block != nullptr) std::memcpy(&a, block, sizeof a);
    return a;
}

// True only for a regular file. A null or empty path, a folder and a failed stat all give false,
// and so does an exception thrown while the path is mapped.
bool file_exists(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    struct stat st {};
    try {
        return ::stat(sys::map_path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    } catch (...) {
        return false;
    }
}

// The grid's table as the caller gives it, or read here (formulas on) and
// freed when the call ends.
class GridTable {
public:
    // The pointer is to the caller's table variable and has three cases: null means no sharing, a
    // variable holding a table means use that one, and an empty variable means read the grid and
    // store it there.
    GridTable(CslInstance& inst, CslCellTable* given) : inst_(inst), given_(given) {}
    GridTable(const GridTable&) = delete;
    GridTable& operator=(const GridTable&) = delete;

    // A table already given is used without reading the grid, and stays the caller's. On a failed
    // read neither out nor the caller's variable is changed.
    Status get(CslSheetConnection& s, const char* sheet, const CslRange& grid, CslCellTable& out) {
        if (given_ != nullptr && *given_ != nullptr) {
            out = *given_;
            return 0;
        }
        CslCellTable t = nullptr;
        const Status rc = read_grid(inst_, s, sheet, grid, true, t);
        if (!rc.ok()) return rc;
        if (given_ != nullptr) {
            *given_ = t;  // the caller keeps the table it asked to share
        } else {
            // The table belongs to this object here, so the pointer put in out is valid only while
            // the GridTable lives.
            own_ = CellTablePtr(t, CellTableFree{grid, 0});
        }
        out = t;
        return 0;
    }

private:
    CslInstance& inst_;
    CslCellTable* given_;
    CellTablePtr own_;
};

}  // namespace

}  // namespace cvn::sheet

using namespace cvn::sheet;
using cvn::Status;

CVNSHEET_API int32_t cslANXCreateLink(uint16_t number, const char* sheet, CslRange* grid, CslRange* cell,
                                      int32_t flags, CslLinkEntry* entry, CslCellTable* table) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        const auto uflags = static_cast<std::uint32_t>(flags);
        return with_object_sheet(
            number, sheet, kStrNoCreate, uflags, [&](CslInstance& inst, CslSheetConnection& s) -> Status {
                if (grid == nullptr || cell == nullptr || entry == nullptr) return CSL_BAD_ITEM;
                // The range test relies on the object kinds being consecutive, as the loop below
                // does too. An unfit kind or a missing record shares the status of free-form mode
                // but shows no message.
                if (entry->kind < CSL_LINK_NOTE || entry->kind > CSL_LINK_URL || entry->record == nullptr)
                    return CSL_FREE_FORM;
                // Must outlive finish_link_request, which still uses the table this object may
                // own.
                GridTable grid_table(inst, table);
                CslCellTable cells = nullptr;
                Status rc = grid_table.get(s, sheet, *grid, cells);
                if (rc != 0) return rc;

                // 178, the cell, the options, one link and the three object
                // kinds, the entry's own with its record.
                rc = begin_link_request(inst, s, *grid, *cell, kCmdAttach, 0, true);
                // Every kind is sent, with a count of 1 for the entry's own and 0 for the other
                // two. For a file entry, the object's data follows directly after the file kind's
                // count of 1, before any later kind is added.
                for (std::uint16_t code = CSL_LINK_NOTE; rc == 0 && code <= CSL_LINK_URL; ++code) {
                    rc = add_link_kind(inst, code, code == entry->kind ? 1 : 0);
                    if (rc == 0 && code == entry->kind) rc = add_object(inst, *entry);
                }
                AnswerBlock answer;
                // The build status is passed in instead of being tested first, so a failed build
                // ends through the same call as a failed exchange.
                rc = finish_link_request(inst, s, rc, *grid, cells, answer);
                if (rc != 0) return rc;
                // From here each return frees the answer block, so whatever is needed from it must
                // be copied out before then.
                AnswerHolder hold(answer);
                AnswerReader r;
                std::int16_t has_links = 0;
                // The reader moves forward with each call, so echo, pair, name block and object
                // number must be read in this order even where the values are not used.
                rc = start_link_answer(answer.bytes, answer.length, r);
                if (rc == 0) rc = read_command_echo(r, &has_links, nullptr);
                if (rc == 0) rc = read_pair(r, nullptr, nullptr);
                // An entry without an address block gets a new one, which stays with the entry
                // even when a later read fails. A block already present is reused and overwritten.
                if (rc == 0 && entry->address_block == nullptr) {
                    void* block = nullptr;
                    if (CSLAlloc(32, &block) != 0) return CSL_NO_MEMORY;
                    entry->address_block = static_cast<std::uint8_t*>(block);
                }
                if (rc == 0) rc = read_name_block(r, entry->address_block);
                std::int32_t id = 0;
                if (rc == 0) rc = read_object_number(r, &id);
                if (rc != 0) return rc;
                // The identifier goes into the first 32 bits of every kind's record.
                std::memcpy(entry->record, &id, sizeof id);

                // Only a file has contents to send. The server has already answered the attach by
                // now, so a failure here is returned with the entry's identifier and address
                // filled in. A path that is no regular file skips this step and the call still
                // succeeds.
                if (entry->kind == CSL_LINK_FILE) {
                    const auto* file = static_cast<const CslLinkFile*>(entry->record);
                    // The record's path may fill its field with no terminator. The buffer is one
                    // byte longer and zeroed, so the copy always ends in a null.
                    char path[sizeof file->path + 1] = {};
                    std::memcpy(path, file->path, sizeof file->path);
                    if (file_exists(path)) {
                        const CvnCellAddress a = address_of(entry->address_block);
                        rc = CvnPutANX(s.context, path, a.number, 1);
                    }
                }
                return rc;
            });
    });
}

CVNSHEET_API int32_t cslANXDeleteLink(uint16_t number, const char* sheet, CslRange* grid, CslRange* cell,
                                      int32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        const auto uflags = static_cast<std::uint32_t>(flags);
        return with_object_sheet(
            number, sheet, kStrNoDelete, uflags, [&](CslInstance& inst, CslSheetConnection& s) -> Status {
                if (grid == nullptr || cell == nullptr) return CSL_BAD_ITEM;
                // With no caller's variable to share, the grid is read anew and its table freed
                // when the body returns.
                GridTable grid_table(inst, nullptr);
                CslCellTable cells = nullptr;
                Status rc = grid_table.get(s, sheet, *grid, cells);
                if (rc != 0) return rc;
                // No single object is named in this request: the cell goes in through
                // begin_link_request and the name block is sent as zeros.
                const std::uint8_t no_block[32] = {};
                rc = begin_link_request(inst, s, *grid, *cell, kCmdDeleteObjects, kDeleteArgument, true);
                if (rc == 0) rc = add_link_kind(inst, 0, 1);
                if (rc == 0) rc = add_name_block(inst, no_block);
                AnswerBlock answer;
                rc = finish_link_request(inst, s, rc, *grid, cells, answer);
                if (rc != 0) return rc;
                AnswerHolder hold(answer);
                AnswerReader r;
                std::int32_t deleted = 0;
                rc = start_link_answer(answer.bytes, answer.length, r);
                if (rc == 0) rc = read_pair(r, nullptr, &deleted);
                // Success returns the second number of the answer's pair, not a plain 0, so a
                // caller must not take every nonzero result for a failure.
                return rc.ok() ? Status(deleted) : rc;
            });
    });
}

CVNSHEET_API int32_t cslANXDeleteLinkID(uint16_t number, const char* sheet, const void* object,
                                        int32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return with_object_sheet(number, sheet, kStrNoDelete, static_cast<std::uint32_t>(flags),
                                 [&](CslInstance&, CslSheetConnection& s) -> Status {
                                     // Tested here because address_of would turn a null into an
                                     // all-zero address and the call would go ahead.
                                     if (object == nullptr) return CSL_BAD_ITEM;
                                     const CvnCellAddress a = address_of(object);
                                     return CvnANXDeleteObject(s.context, &a);
                                 });
    });
}

CVNSHEET_API int32_t cslANXRetrieve(uint16_t number, const char* sheet, const void* object, const char* path,
                                    int32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return with_object_sheet(number, sheet, kStrNoRead, static_cast<std::uint32_t>(flags),
                                 [&](CslInstance&, CslSheetConnection& s) -> Status {
                                     if (object == nullptr || path == nullptr) return CSL_BAD_ITEM;
                                     // A folder that does not exist is the client API's
                                     // failure to report, not a success.
                                     const CvnCellAddress a = address_of(object);
                                     return CvnGetANX(s.context, path, &a);
                                 });
    });
}

CVNSHEET_API int32_t cslANXUpdateLink(uint16_t number, const char* sheet, CslLinkEntry* entry,
                                      int32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        return with_object_sheet(
            number, sheet, kStrNoUpdate, static_cast<std::uint32_t>(flags),
            [&](CslInstance&, CslSheetConnection& s) -> Status {
                if (entry == nullptr) return CSL_BAD_ITEM;
                if (entry->kind < CSL_LINK_NOTE || entry->kind > CSL_LINK_URL || entry->record == nullptr)
                    return CSL_FREE_FORM;
                const CvnCellAddress a = address_of(entry->address_block);
                // Zeroed first, so the fields the entry's kind does not fill stay zero.
                CvnAnxDescriptor d{};
                d.address = a;
                // The copy takes the full size of the descriptor's field, and the last byte is
                // then forced to null. A name that fills the field loses its last character.
                std::memcpy(d.user, s.user, sizeof d.user);
                d.user[sizeof d.user - 1] = '\0';
                if (entry->kind == CSL_LINK_NOTE) {
                    const auto* note = static_cast<const CslLinkNote*>(entry->record);
                    d.kind = CVN_ANX_NOTE;
                    // Attach stores the object's identifier in the first 32 bits of the record;
                    // here it goes back to the server as the descriptor's id.
                    d.id = static_cast<std::uint32_t>(note->header0);
                    // The length is that of the record's field, so this field must not grow larger
                    // than the descriptor's.
                    std::memcpy(d.text.note, note->note, sizeof note->note);
                    d.text.note[sizeof d.text.note - 1] = '\0';
                } else {
                    // Files and URLs share one record layout and one part of the descriptor; only
                    // the kind set below tells them apart.
                    const auto* file = static_cast<const CslLinkFile*>(entry->record);
                    d.kind = entry->kind == CSL_LINK_FILE ? CVN_ANX_FILE : CVN_ANX_URL;
                    d.id = static_cast<std::uint32_t>(file->header0);
                    std::memcpy(d.text.parts.text, file->path, sizeof d.text.parts.text);
                    d.text.parts.text[sizeof d.text.parts.text - 1] = '\0';
                    std::memcpy(d.text.parts.description, file->description, sizeof d.text.parts.description);
                    d.text.parts.description[sizeof d.text.parts.description - 1] = '\0';
                }
                // The object's kind is the descriptor's; the mode says what
                // changes: the descriptor, the only mode notes and URLs take.
                return CvnANXUpdateObject(s.context, &a, CVN_ANX_MODE_DESCRIPTOR, &d);
            });
    });
}

// The grid API's names of the five functions: aliases of the same code.
CVNSHEET_API int32_t cslLROCreateLink(uint16_t, const char*, CslRange*, CslRange*, int32_t, CslLinkEntry*,
                                      CslCellTable*) __attribute__((alias("cslANXCreateLink")));
// An alias needs its target defined in this same source under exactly the quoted symbol name.
// Renaming a cslANX function or changing its parameters means changing its alias as well.
CVNSHEET_API int32_t cslLRODeleteLink(uint16_t, const char*, CslRange*, CslRange*, int32_t)
    __attribute__((alias("cslANXDeleteLink")));
CVNSHEET_API int32_t cslLRODeleteLinkID(uint16_t, const char*, const void*, int32_t)
    __attribute__((alias("cslANXDeleteLinkID")));
CVNSHEET_API int32_t cslLRORetrieve(uint16_t, const char*, const void*, const char*, int32_t)
    __attribute__((alias("cslANXRetrieve")));
CVNSHEET_API int32_t cslLROUpdateLink(uint16_t, const char*, CslLinkEntry*, int32_t)
    __attribute__((alias("cslANXUpdateLink")));
