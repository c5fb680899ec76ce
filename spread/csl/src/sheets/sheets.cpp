// Sheet connection records, shared database records, the operation
// prologue, the user-break check, the sheet options' hidden names, the
// connection caption, and the exports cslGetInfo, cslGetSheetOption and
// cslSetSheetOptions.
#include "export_guard.hpp"
#include "sheets.hpp"

#include <cstring>
#include <string>

#include "neighbours.hpp"
#include "cvn/w32/profile.hpp"
#include "connection.hpp"
#include "cvn/api_checks.hpp"
#include "cvnapi.h"
#include "layer_state.hpp"
#include "memory.hpp"
#include "mbtext32.h"
#include "outline_reader.hpp"
#include "sheet_options.hpp"
#include "strings.hpp"
#include "text_util.hpp"
#include "timers.hpp"

namespace cvn::sheet {

namespace {

constexpr std::uint32_t kNameCompare = 0x80000040u;  // without regard to case
// The operation flags the prologue's own connect passes when dialogs may open.
constexpr std::uint32_t kDialogsAllowed = 1;
// The buffer an adapter's readNamedValue fills for kinds 3, 4 and 5.
constexpr std::size_t kNamedValueBuffer = 257;

// Sheet, server, application, database and user names are compared through here, so "Sample" and
// "SAMPLE" count as one name and find one record.
bool same_name(const char* a, const char* b) {
    return GCStrcmp(0, a, -1, b, -1, kNameCompare) == 0;
}

// An empty string when there is no global state or no profile path, so callers never build a
// string from a null pointer.
std::string profile() {
    const GlobalState* g = global_state();
    return g != nullptr && g->profile_path != nullptr ? g->profile_path : "";
}

// The section name is loaded from the layer's strings at each call, and that can fail. The callers
// here therefore run inside contained, and a new caller needs the same cover or has to let the
// failure pass on.
std::string section() {
    return layer_string(kStrGlobalSection);
}

// What a hidden name held: nothing, a value now in the field, or a value
// too long for the field, left out.
enum class NameRead { Missing, Taken, Refused };

// A value for a field of size bytes that does not fit it is never cut into
// it: cut, an alias table or member name would name another one. It is
// refused in the client API's words (1030009, the value quoted) and the
// field keeps what it held.
NameRead take_name(CslInstance& inst, char* field, std::size_t size, const char* value) {
    // Equality is refused too, because the terminator needs a byte: a field of 10 bytes takes at
    // most 9 characters, which is also the limit of size - 1 given to the check below.
    if (std::strlen(value) >= size) {
        (void)cvn::api::check_name_fits_field(inst.api_instance, value, size - 1);
        // Kept apart from Missing, because load_sheet_options falls back to the profile only for a
        // name that is missing, not for one that was refused.
        return NameRead::Refused;
    }
    copy_cut(field, size, value);
    return NameRead::Taken;
}

// Kinds 3, 4 and 5: the adapter gets a cleared buffer of 257 bytes, and the
// text it leaves there is taken, whatever the callback answered.
NameRead read_name(CslInstance& inst, const char* sheet, std::int32_t kind, std::uint16_t name_id,
                   char* field, std::size_t size) {
    // An adapter without the callback reads like a workbook without the name, so the caller's
    // fallback still applies.
    if (inst.callbacks.readNamedValue == nullptr) return NameRead::Missing;
    // Cleared beforehand, so a callback that writes nothing leaves an empty text and the name
    // counts as missing instead of yielding stray bytes.
    char buf[260] = {};
    const std::string name = layer_string(name_id);
    (void)inst.callbacks.readNamedValue(sheet, kind, name.c_str(), buf);
    // The callback may have filled all 257 bytes without a terminator. Ending the text at index
    // 256 keeps the string reads that follow inside the buffer.
    buf[kNamedValueBuffer - 1] = '\0';
    if (buf[0] == '\0') return NameRead::Missing;
    return take_name(inst, field, size, buf);
}

// Storing a name is best effort: without the callback nothing happens, and the callback's answer
// is dropped, so a workbook that refuses the name does not fail the operation.
void write_name(CslInstance& inst, const char* sheet, std::int32_t kind, std::uint16_t name_id,
                const char* value) {
    if (inst.callbacks.writeNamedValue == nullptr) return;
    const std::string name = layer_string(name_id);
    (void)inst.callbacks.writeNamedValue(sheet, kind, name.c_str(), value);
}

}  // namespace

// Walks the list from its head and returns the first match, or null. A null name is looked up as
// the empty name, just as create_sheet stores it, so both spellings lead to the same record.
CslSheetConnection* find_sheet(CslInstance& inst, const char* sheet) {
    const char* name = sheet != nullptr ? sheet : "";
    for (CslSheetConnection* s = inst.first_sheet; s != nullptr; s = s->next)
        if (same_name(s->sheet, name)) return s;
    return nullptr;
}

// Frees the sheet's undo copy, if there is one, and resets the fields that describe it. The
// pointer is nulled after the free, so a repeated call frees nothing twice.
void free_undo_copy(CslSheetConnection& s, std::uint32_t flags) {
    if (s.undo != nullptr) {
        // The call below gets the address of this local copy, not of the field inside the record.
        const CslRange range = s.undo_range;
        (void)CSLFreeSSInfo(s.undo, &range, flags);
        s.undo = nullptr;
    }
    // Reset even when there was no copy, so that a range left from an earlier operation is not
    // taken for that of the next undo copy.
    std::memset(&s.undo_range, 0, sizeof s.undo_range);
    s.undo_range_given = 0;
}

// Ends a record's life: undo copy first, then the password, then the block itself. It neither
// unlinks the record nor gives up its database record, so the caller must have done both;
// free_sheets shows the order.
void free_sheet_record(CslSheetConnection* s) {
    if (s == nullptr) return;
    free_undo_copy(*s, 0);
    // The password does not outlive the record.
    wipe(s->password, sizeof s->password);
    (void)CSLFree(s);
}

// take and put copy whole fields using the size of the side they write. If a field were widened on
// one side only, those copies would run past the other, so a mismatch stops the build here.
static_assert(sizeof(SheetLogin::server) == sizeof(CslSheetConnection::server) &&
              sizeof(SheetLogin::application) == sizeof(CslSheetConnection::application) &&
              sizeof(SheetLogin::database) == sizeof(CslSheetConnection::database) &&
              sizeof(SheetLogin::user) == sizeof(CslSheetConnection::user) &&
              sizeof(SheetLogin::password) == sizeof(CslSheetConnection::password));

// The lock keeps another thread that is storing a new password from changing the fields halfway
// through the copy. take itself locks nothing, so the hold has to be in place before it.
SheetLogin::SheetLogin(const CslSheetConnection& s) {
    InstanceListHold hold;
    take(s);
}

// The object holds its own copy of the password, which must not stay in memory after the object is
// gone.
SheetLogin::~SheetLogin() {
    wipe(password, sizeof password);
}

// Copies the full width of each field, including what follows a terminator, so no text length has
// to be found. It takes no lock; guarding the record is up to the caller.
void SheetLogin::take(const CslSheetConnection& s) noexcept {
    std::memcpy(server, s.server, sizeof server);
    std::memcpy(application, s.application, sizeof application);
    std::memcpy(database, s.database, sizeof database);
    std::memcpy(user, s.user, sizeof user);
    std::memcpy(password, s.password, sizeof password);
}

// The reverse of take: overwrites the record's five login fields and nothing else, so its context
// and database record stay as they are. It takes no lock either.
void SheetLogin::put(CslSheetConnection& s) const noexcept {
    std::memcpy(s.server, server, sizeof server);
    std::memcpy(s.application, application, sizeof application);
    std::memcpy(s.database, database, sizeof database);
    std::memcpy(s.user, user, sizeof user);
    std::memcpy(s.password, password, sizeof password);
}

// Only server and user decide. Two sheets on different databases of one server under the same user
// have the same login, and a differing password does not separate them.
bool SheetLogin::same_login(const SheetLogin& other) const noexcept {
    return same_name(server, other.server) && same_name(user, other.user);
}

// Makes a record for the sheet, links it into the instance and loads its options. It does not look
// for an existing record, so find_sheet has to come first, as in the prologue. Null means that the
// block could not be allocated.
CslSheetConnection* create_sheet(CslInstance& inst, const char* sheet) {
    void* block = nullptr;
    // Only the owners and the name are set below. The rest relies on the block arriving zeroed: a
    // null next ends the list, and a null context marks the sheet as not connected.
    if (CSLAlloc(static_cast<std::int32_t>(sizeof(CslSheetConnection)), &block) != 0) return nullptr;
    auto* s = static_cast<CslSheetConnection*>(block);
    s->owner = &inst;
    s->options.owner = &inst;
    copy_cut(s->sheet, sizeof s->sheet, sheet != nullptr ? sheet : "");
    {
        // Other instances' threads walk this list (a new password goes to
        // every sheet of its server and user): it changes under their lock.
        InstanceListHold hold;
        if (inst.first_sheet == nullptr) {
            inst.first_sheet = s;
        } else {
            // New records go to the tail, so the list keeps the order in which the sheets were
            // first used.
            CslSheetConnection* last = inst.first_sheet;
            while (last->next != nullptr) last = last->next;
            last->next = s;
        }
    }
    // Done after the lock is released, because loading calls back into the adapter and reads the
    // profile, which should not hold up other threads walking the list.
    load_sheet_options(inst, *s);
    return s;
}

// Fills the sheet's options from the workbook's hidden names, with the profile as the fallback for
// the option text and the latest member. It runs again for each operation that is not a cell
// function, so the workbook's stored values replace those in memory.
void load_sheet_options(CslInstance& inst, CslSheetConnection& s) {
    // Out of memory while reading (-13): the options stay as they were.
    (void)contained([&] {
        char text[128] = {};
        const std::string name = layer_string(kStrNameOptions);
        // Unlike in read_name, the callback's answer counts here: only 0 means the option text was
        // found.
        const bool found = inst.callbacks.readNamedValue != nullptr &&
                           inst.callbacks.readNamedValue(s.sheet, CSL_NAME_OPTIONS, name.c_str(), text) == 0;
        text[sizeof text - 1] = '\0';
        if (!found) {
            // A callback that failed may still have left part of a text, which must not mix with
            // what the profile supplies.
            std::memset(text, 0, sizeof text);
            w32::get_profile_string(profile(), section(), "SheetOpts", kDefaultSheetOptions, text,
                                    sizeof text);
        }
        // The currency and alias table names that follow have no profile fallback: when one is
        // missing or refused, its field stays as decoding left it.
        decode_sheet_options(text, s.options);
        (void)read_name(inst, s.sheet, CSL_NAME_CURRENCY, kStrNameCurrency, s.options.currency,
                        sizeof s.options.currency);
        (void)read_name(inst, s.sheet, CSL_NAME_ALIAS_TABLE, kStrNameAliasTable, s.options.alias_table,
                        sizeof s.options.alias_table);
        if (read_name(inst, s.sheet, CSL_NAME_LATEST, kStrNameLatest, s.options.latest_member,
                      sizeof s.options.latest_member) == NameRead::Missing) {
            // The profile's last value, read whole: one too long for the
            // field is refused like the workbook's, never cut.
            const std::string latest =
                w32::find_profile_string(profile(), section(), layer_string(kStrNameLatest)).value_or("");
            // With no value in the workbook or the profile, the field is emptied, so a member from
            // an earlier load does not linger.
            if (latest.empty()) {
                s.options.latest_member[0] = '\0';
            } else {
                (void)take_name(inst, s.options.latest_member, sizeof s.options.latest_member,
                                latest.c_str());
            }
        }
    });
}

// Writes the options where load_sheet_options looks for them. The hidden names are written in
// every adapter mode, the profile only in interactive mode, so other modes leave the user's
// defaults alone.
void save_sheet_options(CslInstance& inst, CslSheetConnection& s) {
    // A profile that cannot be written (-13) keeps its old values.
    (void)contained([&] {
        const bool interactive = inst.adapterMode == CSL_MODE_INTERACTIVE;
        const std::string text = encode_sheet_options(s.options);
        if (interactive) (void)w32::write_profile_string(profile(), section(), "SheetOpts", text);
        write_name(inst, s.sheet, CSL_NAME_OPTIONS, kStrNameOptions, text.c_str());
        if (s.options.alias_table[0] != '\0')
            write_name(inst, s.sheet, CSL_NAME_ALIAS_TABLE, kStrNameAliasTable, s.options.alias_table);
        if (interactive)
            (void)w32::write_profile_string(profile(), section(), layer_string(kStrNameAliasTable),
                                            s.options.alias_table);
        if (s.options.latest_member[0] != '\0')
            write_name(inst, s.sheet, CSL_NAME_LATEST, kStrNameLatest, s.options.latest_member);
        if (interactive)
            (void)w32::write_profile_string(profile(), section(), layer_string(kStrNameLatest),
                                            s.options.latest_member);
    });
}

// Points the sheet at the instance's record for its server, application and database, making one
// if none matches. The sheet's names must be set beforehand, and it must not hold a record
// already, or that record's count would never come down. Returns false only when the allocation
// fails.
bool acquire_database(CslInstance& inst, CslSheetConnection& s) {
    for (CslDatabaseRecord* d = inst.databases; d != nullptr; d = d->next) {
        if (same_name(d->database, s.database) && same_name(d->application, s.application) &&
            same_name(d->server, s.server)) {
            ++d->users;
            s.database_record = d;
            // A sheet that joins an existing record also gets the currency outline cached there,
            // so it need not be read again.
            s.currency_cache = d->currency_cache;
            return true;
        }
    }
    void* block = nullptr;
    if (CSLAlloc(static_cast<std::int32_t>(sizeof(CslDatabaseRecord)), &block) != 0) return false;
    // Freed if filling it throws, until it joins the instance's list.
    CslBlockPtr<CslDatabaseRecord> record(static_cast<CslDatabaseRecord*>(block));
    CslDatabaseRecord* const d = record.get();
    // The read is bounded by the field's size, so a name that fills its field without a terminator
    // does not run on into the next one.
    copy_cut(d->server, sizeof d->server, std::string(s.server, strnlen(s.server, sizeof s.server)));
    copy_cut(d->application, sizeof d->application,
             std::string(s.application, strnlen(s.application, sizeof s.application)));
    copy_cut(d->database, sizeof d->database,
             std::string(s.database, strnlen(s.database, sizeof s.database)));
    // The count starts with this sheet; each further sheet adds one, and release_database takes
    // one off.
    d->users = 1;
    d->next = inst.databases;
    inst.databases = record.release();  // the instance's list holds it now
    s.database_record = d;
    // The sheet already points at its linked record when it is passed on. The result is ignored,
    // so styles that cannot be read do not fail the connection.
    if (inst.adapterMode == CSL_MODE_INTERACTIVE) (void)neighbours().vicReadStyles(&s);
    return true;
}

// Gives up the sheet's share of its database record. With two sheets on one database, users is 2:
// the first release lowers it to 1 and returns, the second frees the record. The sheet's pointers
// are cleared first, so another call for the same sheet changes no count.
void release_database(CslInstance& inst, CslSheetConnection& s) {
    CslDatabaseRecord* d = s.database_record;
    s.database_record = nullptr;
    s.currency_cache = nullptr;
    if (d == nullptr) return;
    if (d->users > 1) {
        --d->users;
        return;
    }
    // The cached currency outline goes with its last user; the style set is
    // freed by the style store.
    free_currency_cache(static_cast<CurrencyCache*>(d->currency_cache));
    d->currency_cache = nullptr;
    void* styles = d->styles;
    (void)neighbours().vicFreeStyles(&styles);
    d->styles = nullptr;
    // The record is unlinked before it is freed: either the head moves on, or the loop finds the
    // predecessor and links it past the record.
    if (inst.databases == d) {
        inst.databases = d->next;
    } else {
        for (CslDatabaseRecord* p = inst.databases; p != nullptr; p = p->next)
            if (p->next == d) {
                p->next = d->next;
                break;
            }
    }
    CSLFree(d);
}

// Empties the instance: all listed sheets first, since releasing them still needs the database
// records, then the database records that remain.
void free_sheets(CslInstance& inst) {
    for (;;) {
        CslSheetConnection* s = nullptr;
        {
            // Out of the list under the lock that other threads walk it
            // with; once out, nobody else reaches the record.
            InstanceListHold hold;
            s = inst.first_sheet;
            if (s == nullptr) break;
            inst.first_sheet = s->next;
        }
        // Runs outside the lock, since it calls into the style store.
        release_database(inst, *s);
        free_sheet_record(s);
    }
    // It pointed into the list that was just freed, and the prologue would otherwise copy a login
    // from freed memory.
    inst.last_sheet = nullptr;
    // A database record normally goes with its last sheet above; one still linked here is freed
    // whatever its count says.
    while (CslDatabaseRecord* d = inst.databases) {
        inst.databases = d->next;
        void* styles = d->styles;
        (void)neighbours().vicFreeStyles(&styles);
        (void)CSLFree(d);
    }
}

// Common start of an operation: finds the instance, finds or creates the sheet's record, refreshes
// options and status bar, then reports or makes the connection. The two output pointers are
// optional and are set as soon as each is known, so they are valid even with CSL_NOT_CONNECTED;
// callers that work on unconnected sheets rely on that.
Status prologue(std::uint16_t number, const char* sheet, bool auto_connect, bool cell_function,
                CslInstance** instance, CslSheetConnection** record, std::uint32_t flags) {
    CslInstance* inst = find_instance(number);
    if (inst == nullptr) return CSL_UNKNOWN_INSTANCE;
    if (instance != nullptr) *instance = inst;
    CslSheetConnection* s = find_sheet(*inst, sheet);
    if (s == nullptr) s = create_sheet(*inst, sheet);
    if (s == nullptr) return CSL_NO_MEMORY;
    if (record != nullptr) *record = s;
    // A cell function skips this and the reload below: it leaves the cell session open and works
    // with the options already in the record.
    if (!cell_function) end_cell_session(*inst);
    if (!cell_function) load_sheet_options(*inst, *s);
    clear_status_text(*inst);
    if (inst->adapterMode == CSL_MODE_INTERACTIVE && (!cell_function || s->context == nullptr)) {
        // A profile that cannot be written (-13) keeps its old values.
        (void)contained([&] {
            (void)w32::write_profile_string(profile(), section(), "SheetOpts",
                                            encode_sheet_options(s->options));
        });
    }
    if (s->context != nullptr) {
        // Remembered as the source of login parameters for the next unconnected sheet that
        // connects by itself.
        inst->last_sheet = s;
        return 0;
    }
    // Checked only now, so an unconnected sheet still has a record with loaded options for the
    // option exports.
    if (!auto_connect) return CSL_NOT_CONNECTED;
    // The sheet connects to where the instance's last connected sheet is.
    if (const CslSheetConnection* last = inst->last_sheet; last != nullptr && last != s) {
        // The hold ends with this block, before connect_sheet, which may open a dialog. If there
        // is no other last sheet, the record's own fields are used as they stand.
        InstanceListHold hold;  // the fields spread_password reads and writes
        std::memcpy(s->user, last->user, sizeof s->user);
        std::memcpy(s->password, last->password, sizeof s->password);
        std::memcpy(s->server, last->server, sizeof s->server);
        std::memcpy(s->application, last->application, sizeof s->application);
        std::memcpy(s->database, last->database, sizeof s->database);
    }
    // Nobody answers a dialog in a quiet call or in no-UI mode: missing
    // parameters then fail instead (the client API's 1030400).
    const bool quiet = (flags & CSL_OP_QUIET) != 0 || inst->adapterMode == CSL_MODE_NO_UI;
    // Only quiet or dialogs allowed is passed on; the caller's other operation flags do not reach
    // the connect.
    return connect_sheet(number, sheet, s->user, s->password, s->server, s->application, s->database,
                         quiet ? CSL_OP_QUIET : kDialogsAllowed);
}

// Acts only when user_break has marked a text as shown, so a status text that the layer did not
// put there is left alone.
void clear_status_text(CslInstance& inst) {
    if (inst.status_text_shown == 0) return;
    if (inst.callbacks.setStatusText != nullptr) (void)inst.callbacks.setStatusText(nullptr);
    inst.status_text_shown = 0;
}

// Asks the adapter whether the user wants to stop, and shows the given text if so. Macro and quiet
// calls are never interrupted, and without the callback the answer is no.
bool user_break(CslInstance& inst, const char* sheet, std::uint16_t text_id, std::uint32_t flags) {
    if ((flags & (CSL_OP_MACRO | CSL_OP_QUIET)) != 0) return false;
    if (inst.callbacks.checkUserBreak == nullptr) return false;
    // Starts at 0 and the callback's answer is ignored, so a callback that fails without writing
    // counts as no break.
    std::int32_t pressed = 0;
    (void)inst.callbacks.checkUserBreak(sheet, &pressed);
    if (pressed == 0) return false;
    // A text that could not be loaded (-13) leaves the status bar as it was;
    // the break stands either way.
    (void)contained([&] {
        const std::string text = layer_string(text_id);
        if (inst.callbacks.setStatusText != nullptr) (void)inst.callbacks.setStatusText(text.c_str());
    });
    // Lets the next prologue clear the status bar through clear_status_text.
    inst.status_text_shown = 1;
    return true;
}

// Builds the caption from the record's current state, so it has to be called again after a connect
// or disconnect. For server srv1, application Sample and database Basic it gives
// "srv1:Sample->Basic".
void write_connection_caption(CslSheetConnection& s) {
    const auto field = [](const char* text, std::size_t size) {
        return std::string(text, strnlen(text, size));
    };
    std::string caption;
    if (s.context != nullptr) {
        caption = field(s.server, sizeof s.server) + ":" + field(s.application, sizeof s.application) + "->" +
                  field(s.database, sizeof s.database);
    } else {
        caption = layer_string(kStrNotConnected);
    }
    // The whole field is cleared first, so no tail of a longer, earlier caption remains. Unlike an
    // alias table name, a caption that is too long may be cut, as it is not used here to look
    // anything up.
    std::memset(s.options.caption, 0, sizeof s.options.caption);
    (void)copy_cut(s.options.caption, sizeof s.options.caption, caption);
}

}  // namespace cvn::sheet

using namespace cvn::sheet;

// Hands out the layer's own records, not copies, so the caller must not free them. It never
// connects: for an unconnected sheet it returns CSL_NOT_CONNECTED with both pointers set.
CVNSHEET_API int32_t cslGetInfo(uint16_t number, const char* sheet, CslInstance** instance,
                                CslSheetConnection** record) {
    return cvn::sheet::guarded(
        [&]() -> cvn::Status { return prologue(number, sheet, false, false, instance, record); });
}

// Copies one option out, and the item number decides what value must point to: a 16-bit integer, a
// 32-bit integer or a text buffer. Nothing tells the function how large that buffer is, so the
// caller has to match it to the item.
CVNSHEET_API int32_t cslGetSheetOption(uint16_t number, const char* sheet, uint16_t item, void* value,
                                       int32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        (void)flags;
        CslSheetConnection* s = nullptr;
        const cvn::Status rc = prologue(number, sheet, false, false, nullptr, &s);
        // Options exist without a connection, so CSL_NOT_CONNECTED is no error here. With any
        // other failure s may still be null and must not be used.
        if (rc != 0 && rc != CSL_NOT_CONNECTED) return rc;
        if (value == nullptr) return CSL_BAD_ITEM;
        const CslSheetOptions& o = s->options;
        // Values go out by memcpy, so the caller's pointer needs no particular alignment.
        const auto i16 = [&](std::int16_t v) { std::memcpy(value, &v, sizeof v); };
        const auto i32 = [&](std::int32_t v) { std::memcpy(value, &v, sizeof v); };
        // Writes the text and a terminator: 4 characters in a 10-byte field write 5 bytes. A field
        // filled to the end writes one byte more than its own size, so the buffer needs that much
        // room.
        const auto text = [&](const char* field, std::size_t size) {
            const std::size_t n = strnlen(field, size);
            std::memcpy(value, field, n);
            static_cast<char*>(value)[n] = '\0';
        };
        switch (item) {
            case 1:
                i16(o.zoom_level);
                break;
            case 2:
                i32(o.include_selection);
                break;
            case 3:
                i32(o.within_group);
                break;
            case 4:
                i32(o.remove_unselected);
                break;
            case 5:
                i16(o.indent);
                break;
            case 6:
                i32(o.suppress_missing);
                break;
            case 7:
                i32(o.suppress_zero);
                break;
            case 8:
                i32(o.suppress_underscore);
                break;
            case 9:
                text(o.missing_label, sizeof o.missing_label);
                break;
            case 10:
                i32(o.update_mode);
                break;
            case 11:
                i32(o.preserve_retrieve);
                break;
            case 12:
                i32(o.adjust_columns);
                break;
            case 13:
                i32(o.use_aliases);
                break;
            case 14:
                text(o.alias_table, sizeof o.alias_table);
                break;
            case 15:
                i32(o.template_retrieval);
                break;
            case 16:
                i32(o.free_form);
                break;
            case 17:
                i32(o.sort_rows);
                break;
            case 18:
                i32(o.use_styles);
                break;
            case 19:
                text(o.noaccess_label, sizeof o.noaccess_label);
                break;
            case 21:
                i32(o.preserve_keep);
                break;
            case 22:
                i32(o.preserve_zoom);
                break;
            case 23:
                i32(o.formula_fill);
                break;
            case 24:
                i32(o.name_and_alias);
                break;
            case 25:
                i32(o.repeat_labels);
                break;
            case 26:
                i32(o.wizard_options);
                break;
            case 27:
                i32(o.latest_on);
                break;
            case 28:
                text(o.latest_member, sizeof o.latest_member);
                break;
            case 29:
                i16(o.carried1);
                break;
            case 30:
                i16(o.carried2);
                break;
            default:
                // Item 20 has no case and ends here like any other unlisted number, with value
                // left untouched.
                return CSL_BAD_ITEM;
        }
        return 0;
    });
}

// Applies the entries that are not null and stores the result. The prologue has just reloaded the
// options, so the change lands on the workbook's current values, and options that are not named
// keep them.
CVNSHEET_API int32_t cslSetSheetOptions(uint16_t number, const char* sheet,
                                        const CslSheetOptionsChange* change, int32_t flags) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        (void)flags;
        CslInstance* inst = nullptr;
        CslSheetConnection* s = nullptr;
        const cvn::Status rc = prologue(number, sheet, false, false, &inst, &s);
        if (rc != 0 && rc != CSL_NOT_CONNECTED) return rc;
        if (change == nullptr) return CSL_BAD_ITEM;
        CslSheetOptions& o = s->options;
        // Fields of packed records are assigned directly, never bound by reference.
#define CSL_SET(field, entry)                                   \
    do {                                                        \
        if (change->entry != nullptr) o.field = *change->entry; \
    } while (0)
        // A label is only display text and is cut to its field, unlike the two names checked
        // below. Null leaves the label as it was.
        const auto label = [](char* field, std::size_t size, const char* v) {
            if (v != nullptr) copy_cut(field, size, v);
        };
        // An alias table or latest-period member name longer than its field
        // is refused whole in the client API's words, before anything
        // changes: cut, it would name another table or member.
        if (cvn::Status fits = cvn::api::check_name_fits_field(inst->api_instance, change->alias_table,
                                                               sizeof o.alias_table - 1);
            !fits.ok())
            return fits;
        if (cvn::Status fits = cvn::api::check_name_fits_field(inst->api_instance, change->latest_member,
                                                               sizeof o.latest_member - 1);
            !fits.ok())
            return fits;
        CSL_SET(zoom_level, zoom_level);
        CSL_SET(include_selection, include_selection);
        CSL_SET(within_group, within_group);
        CSL_SET(remove_unselected, remove_unselected);
        CSL_SET(template_retrieval, template_retrieval);
        CSL_SET(free_form, free_form);
        CSL_SET(suppress_missing, suppress_missing);
        CSL_SET(suppress_zero, suppress_zero);
        CSL_SET(suppress_underscore, suppress_underscore);
        CSL_SET(adjust_columns, adjust_columns);
        CSL_SET(sort_rows, sort_rows);
        label(o.missing_label, sizeof o.missing_label, change->missing_label);
        CSL_SET(update_mode, update_mode);
        CSL_SET(use_aliases, use_aliases);
        CSL_SET(indent, indent);
        CSL_SET(preserve_retrieve, preserve_retrieve);
        if (change->alias_table != nullptr) {
            // An empty name selects the table "Default", so the field is not left empty by this
            // call.
            label(o.alias_table, sizeof o.alias_table,
                  *change->alias_table != '\0' ? change->alias_table : "Default");
            // A connected sheet switches its alias table at once. The result is ignored, so the
            // option is stored even when the client API does not accept the table.
            if (s->context != nullptr) (void)CvnSetAlias(s->context, o.alias_table);
        }
        CSL_SET(use_styles, use_styles);
        label(o.noaccess_label, sizeof o.noaccess_label, change->noaccess_label);
        CSL_SET(carried1, carried1);
        CSL_SET(carried2, carried2);
        CSL_SET(preserve_keep, preserve_keep);
        CSL_SET(preserve_zoom, preserve_zoom);
        CSL_SET(name_and_alias, name_and_alias);
        CSL_SET(repeat_labels, repeat_labels);
        CSL_SET(wizard_options, wizard_options);
        CSL_SET(formula_fill, formula_fill);
        CSL_SET(latest_on, latest_on);
        label(o.latest_member, sizeof o.latest_member, change->latest_member);
#undef CSL_SET
        // Template retrieval brings free form with it. This has to follow the assignments above: a
        // change with template_retrieval 1 and free_form 0 ends with free_form 1. Turning
        // templates off leaves free_form alone, and a later change that names only free_form can
        // still clear it.
        if (o.template_retrieval != 0 && change->template_retrieval != nullptr) o.free_form = 1;
        // Without this the change would be lost, since the next prologue loads the options from
        // the workbook or profile again.
        save_sheet_options(*inst, *s);
        return 0;
    });
}
