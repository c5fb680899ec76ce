// Partitions on the server of a context and partition definition files for
// outside programs: replication started as a server process (15601,
// 15602), the partition list (15607), area cell counts (15611), validation
// of a definition (15609, through temporary partition objects for local
// files) and of the local definitions (15618), replacing the definitions
// (15612), and the definition file calls over the nxShrDdb functions.
#include <cstring>
#include <string>
#include <vector>

#include "cvn/api/call.hpp"
#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvn/net/items.hpp"
#include "cvn/session.hpp"
#include "cvnapi_partition.h"
#include "cvnapi_srvobj.h"
#include "cvn/net/record_marshal.hpp"
#include "cvn/net/record_transport.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kPutReplRequest = 15601;
constexpr std::uint16_t kGetReplRequest = 15602;
constexpr std::uint16_t kListRequest = 15607;
constexpr std::uint16_t kValidateRequest = 15609;
constexpr std::uint16_t kAreaCellsRequest = 15611;
constexpr std::uint16_t kReplaceRequest = 15612;
constexpr std::uint16_t kValidateLocalRequest = 15618;
constexpr std::uint16_t kKindMaskLimit = 8;   // kinds 1, 2 and 4
constexpr std::uint16_t kOtherMaskLimit = 4;  // two bits
// A count of -1 says that no entries follow. It is sent to the server like any other count.
constexpr std::int32_t kNoEntries = -1;

// arg points at the value that goes into the message and type says how to read it; the defaults
// are for messages without one.
Status report_error(CvnSessionBlock& sb, std::uint32_t number, const void* arg = nullptr,
                    std::uint16_t type = 0) {
    return report(sb, number, CVN_MSG_ERROR, arg, type);
}

// ---- replication ----

Status replicate(CvnContextRec* handle, const CvnReplRequest* request, std::uint16_t code, const char* fn) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, request, fn, 2); !s.ok()) return s;
    // Count and flag are read once, so the count that is sent is also the one that is checked and
    // that drives the loop.
    const std::int32_t count = request->count;
    const std::uint8_t flag = request->flag;
    Call call(*ctx);
    // The other requests here pass the number of items they send as second argument of request().
    // This one passes -1, since its number varies: flag and count, then three texts for each
    // entry.
    call.connect_kept(Endpoint::Application)
        .request(code, -1)
        .u8(ItemType::Flag, flag)
        .u32(ItemType::I32, static_cast<std::uint32_t>(count));
    if (!call.ok()) return call.finish();
    // The count has already been put into the request when it is checked, so a bad one is noticed
    // in the middle of the exchange. Anything but -1 must be above zero and come with an array.
    if (count != kNoEntries) {
        // The connection is dropped on the way out of every refusal here.
        if (count <= 0) return report_error(sb, CVNAPI_PART_BAD_COUNT, &count, CVN_ARG_INT32);
        const CvnReplEntry* entries = request->entries;
        if (entries == nullptr) return report_error(sb, CVNAPI_PART_MISSING, fn, CVN_ARG_STRING);
        // Each entry is checked just before its texts are added. When the third of five entries
        // lacks a text, the first two are already part of the request, which is then given up.
        for (std::int32_t i = 0; i < count; ++i) {
            const CvnReplEntry& e = entries[i];
            if (e.first == nullptr || e.second == nullptr || e.third == nullptr)
                return report_error(sb, CVNAPI_PART_MISSING, fn, CVN_ARG_STRING);
            call.text(e.first).text(e.second).text(e.third);
        }
    }
    // end() closes the item list, whose length was not announced, before the response is awaited.
    if (!call.end().response().ok()) return call.finish();
    // Success ends with keep() in place of finish(): the work goes on as a server process and the
    // context is marked as having one pending. The other calls of this group ask for an idle
    // context.
    call.keep(CVN_PENDING_PROCESS);
    return Status();
}

// ---- the partition list ----

Status check_masks(CvnSessionBlock& sb, std::uint16_t kind, std::uint16_t second) {
    // Both masks need at least one bit and none above their range: kind runs from 1 to 7, second
    // from 1 to 3. A kind of 5 selects kinds 1 and 4, while 8 is refused as too big.
    if (kind == 0) return report_error(sb, CVNAPI_PART_KIND_MASK_ZERO);
    if (kind >= kKindMaskLimit) return report_error(sb, CVNAPI_PART_KIND_MASK_BIG, &kind, CVN_ARG_UINT16);
    if (second == 0) return report_error(sb, CVNAPI_PART_SECOND_MASK_ZERO);
    if (second >= kOtherMaskLimit)
        return report_error(sb, CVNAPI_PART_SECOND_MASK_BIG, &second, CVN_ARG_UINT16);
    return Status();
}

// Fetches the matching partitions as one block allocated through the session. On success the block
// belongs to the caller; no partitions give a count of 0 and a null list.
Status get_list(CvnContextRec* handle, const CvnPartitionSelector* selector, std::uint16_t* count,
                CvnPartitionInfo** list) {
    constexpr const char* kFn = "CvnPartitionGetList";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, selector, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, count, kFn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, list, kFn, 4); !s.ok()) return s;
    *count = 0;
    *list = nullptr;
    // From here on a failure leaves the count at 0 and the list null, since both are set again
    // only at the very end. The copy makes sure that the masks checked are the masks sent.
    const CvnPartitionSelector sel = *selector;
    if (Status s = check_masks(sb, sel.kind_mask, sel.second_mask); !s.ok()) return s;
    // The third mask has the range of the second, 1 to 3, but its own two messages, so check_masks
    // does not cover it.
    if (sel.third_mask == 0) return report_error(sb, CVNAPI_PART_THIRD_MASK_ZERO);
    if (sel.third_mask >= kOtherMaskLimit)
        return report_error(sb, CVNAPI_PART_THIRD_MASK_BIG, &sel.third_mask, CVN_ARG_UINT16);
    Call call(*ctx);
    std::uint16_t announced = 0;
    // The list is sized by the records that arrive, never by the count alone.
    std::vector<std::uint8_t> records;
    std::uint32_t received = 0;
    // The steps are chained without a check in between; call carries the first failure along, and
    // the test after the chain picks it up.
    call.connect(Endpoint::Application)
        .request(kListRequest, 3)
        .u16(sel.kind_mask)
        .u16(sel.second_mask)
        .u16(sel.third_mask)
        .response()
        .read_u16(announced)
        .receive_records(CVN_REC_PARTITION_INFO, announced, sizeof(CvnPartitionInfo),
                         sizeof(CvnPartitionInfo), EarlyEnd::Refuse, records, received);
    if (!call.ok()) return call.finish();
    // Owns the block until release(), so a failure of finish() below does not leak it.
    cvn::net::SessionPtr<CvnPartitionInfo> block(nullptr, cvn::net::SessionFree{&sb});
    if (announced > 0) {
        // The block is sized by the announced count but filled by the size of records, so the two
        // must agree. EarlyEnd::Refuse is passed for that reason: a list that ends early is to
        // fail the call.
        if (Status s = cvn::net::session_alloc_array(sb, announced, block); !s.ok()) return s;
        std::memcpy(static_cast<void*>(block.get()), records.data(), records.size());
    }
    // The exchange must have ended well before the caller sees the list; the outputs are set after
    // this.
    if (Status s = call.finish(); !s.ok()) return s;
    *count = announced;
    *list = block.release();
    return Status();
}

// ---- area cell count, local validation, replacing the definitions ----

Status area_cell_count(CvnContextRec* handle, const char* area, void* cells) {
    constexpr const char* kFn = "CvnPartitionGetAreaCellCount";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, area, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, cells, kFn, 3); !s.ok()) return s;
    Call call(*ctx);
    // The value goes into a local buffer first, so cells stays untouched when the exchange fails.
    std::uint8_t got[8];
    if (Status s = call.connect(Endpoint::Application)
                       .request(kAreaCellsRequest, 1)
                       .text(area)
                       .response()
                       .read(ItemType::Value64, got, sizeof got)
                       .finish();
        !s.ok())
        return s;
    // cells must have room for eight bytes. They are copied as bytes, so it needs no particular
    // alignment.
    std::memcpy(cells, got, sizeof got);
    return Status();
}

// Asks the server to check the definitions it holds itself, so the request carries no items.
// result is written on success and left as it was on failure.
Status validate_local(CvnContextRec* handle, std::uint16_t* result) {
    constexpr const char* kFn = "CvnPartitionValidateLocal";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, result, kFn, 2); !s.ok()) return s;
    Call call(*ctx);
    std::uint16_t got = 0;
    if (Status s = call.connect(Endpoint::Application)
                       .request(kValidateLocalRequest, 0)
                       .response()
                       .read_u16(got)
                       .finish();
        !s.ok())
        return s;
    *result = got;
    return Status();
}

// Sends no items and gets none back: the status of the exchange is the whole answer.
Status replace_definitions(CvnContextRec* handle) {
    CvnContextRec* ctx = nullptr;
    if (Status s =
            get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, "CvnPartitionReplaceDefFile");
        !s.ok())
        return s;
    Call call(*ctx);
    return call.connect(Endpoint::Application).request(kReplaceRequest, 0).response().finish();
}

// ---- validating a definition ----

// A local definition file sent to the server as a temporary partition
// object of the active database. The object is cleaned up when this goes:
// unlocked and then deleted when it was stored (not deleted when the
// unlock fails), just deleted when it was only created.
class TempDefinition {
public:
    // Creates nothing on the server yet. Until send() has run the name is null and the destructor
    // has nothing to do.
    TempDefinition(CvnContextRec& ctx, std::string app, std::string db)
        : ctx_(ctx), app_(std::move(app)), db_(std::move(db)) {}
    ~TempDefinition() {
        // The name shows whether an object was created at all. It is freed last, because both the
        // unlock and the delete need it.
        if (name_ == nullptr) return;
        bool remove = true;
        if (stored_)
            remove = CvnUnlockObject(&ctx_, CVN_OBJ_PARTITION, app_.c_str(), db_.c_str(), name_) == 0;
        // The result is dropped: a destructor cannot return it, and the status of the validation
        // is already settled by then.
        if (remove) (void)CvnDeleteObject(&ctx_, CVN_OBJ_PARTITION, app_.c_str(), db_.c_str(), name_);
        (void)cvn::net::session_free(*ctx_.session, name_);
    }
    // A copy would delete the same object and free the same name a second time.
    TempDefinition(const TempDefinition&) = delete;
    TempDefinition& operator=(const TempDefinition&) = delete;

    // Creates the object, locks it and stores the file at path in it, in that order. Each step
    // needs the name that the first one yields. After a failure nothing is undone here; the
    // destructor does it according to how far this came.
    Status send(const char* path) {
        const char* app = app_.c_str();
        const char* db = db_.c_str();
        if (Status s = Status(cVNCreateTempObject(&ctx_, CVN_OBJ_PARTITION, app, db, &name_)); !s.ok())
            return s;
        if (Status s = Status(CvnLockObject(&ctx_, CVN_OBJ_PARTITION, app, db, name_)); !s.ok()) return s;
        if (Status s = Status(CvnPutObject(&ctx_, CVN_OBJ_PARTITION, app, db, name_, path, 0)); !s.ok())
            return s;
        // Set after the store succeeded, and it decides whether the destructor unlocks before
        // deleting.
        stored_ = true;
        return Status();
    }
    // Null before send(). The text belongs to this object and must not be used once it is gone.
    const char* name() const noexcept { return name_; }

private:
    // Held by reference: the context must outlive this object, whose destructor still makes calls
    // on it.
    CvnContextRec& ctx_;
    std::string app_;
    std::string db_;
    // Filled by the create call and released with session_free in the destructor.
    char* name_ = nullptr;
    bool stored_ = false;
};

// A text item cut to its field of width bytes, NUL-terminated.
Call& receive_text(Call& call, char* field, std::size_t width) {
    // Takes the text as a block of its own, copies what fits and frees the block. A field of 10
    // bytes receives the first 9 characters of a longer text and a NUL. The call is returned so
    // that uses can be nested.
    void* text = nullptr;
    if (!call.read_block(ItemType::String, &text).ok()) return call;
    // A read that succeeds without giving a text would leave nothing to copy, so it is turned into
    // a failure of the call.
    if (text == nullptr) return call.fail(Status(CVNNET_UNEXPECTED_ITEM));
    // The search is limited to width - 1, which cuts a long text and leaves room for the NUL.
    const std::size_t n = ::strnlen(static_cast<const char*>(text), width - 1);
    std::memcpy(field, text, n);
    field[n] = '\0';
    cvn::net::SessionFree{&call.session()}(text);
    return call;
}

// Runs the whole exchange in a function of its own, so its Call is gone when this returns. The
// caller's temporary objects are cleaned up with further calls on the same context after that.
// found may hold entries even when this fails.
Status validate_on_server(CvnContextRec& ctx, const CvnPartitionValidation& req, const char* definition,
                          const char* second, std::vector<CvnPartitionCheck>& found) {
    Call call(ctx);
    std::uint32_t count = 0;
    call.connect(Endpoint::Application)
        .request(kValidateRequest, 7)
        .text(definition)
        .text(req.first)
        .text(req.second)
        .text(req.third)
        .u16(req.kind_mask)
        .u16(req.second_mask)
        .text(second)
        .response()
        .read_u32(count);
    // The entries are gathered as they arrive: the count sizes nothing.
    for (std::uint32_t i = 0; i < count && call.ok(); ++i) {
        // Zeroed, so the bytes of text and detail behind their NUL are defined when the entry is
        // later copied out whole.
        CvnPartitionCheck entry{};
        std::uint16_t word = 0;
        std::uint32_t dwords[2] = {0, 0};
        call.read_u16(word).read_u32(dwords[0]).read_u32(dwords[1]);
        // The inner call is evaluated first, so the text is read before the detail, in the order
        // of the items.
        receive_text(receive_text(call, entry.text, sizeof entry.text), entry.detail, sizeof entry.detail);
        // Keeps an entry that was read in part out of the list. It also bounds a count that is too
        // large: the loop ends at the first item that does not arrive.
        if (!call.ok()) break;
        entry.word0 = word;
        entry.dword2 = dwords[0];
        entry.dword6 = dwords[1];
        found.push_back(entry);
    }
    // Also returns a failure from inside the loop, since the call has kept it.
    return call.finish();
}

// Has the server check a definition and hands its findings back as one block that belongs to the
// caller. Local files are first stored as temporary objects; server objects are named directly.
Status validate_definition(CvnContextRec* handle, const CvnPartitionValidation* request, std::uint32_t* count,
                           CvnPartitionCheck** entries, const char* second_definition) {
    constexpr const char* kFn = "CvnPartitionValidateDefinition";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, request, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, count, kFn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, entries, kFn, 4); !s.ok()) return s;
    if (Status s = check_arg_present(sb, second_definition, kFn, 5); !s.ok()) return s;
    *count = 0;
    *entries = nullptr;
    // A copy, so the values checked below are the ones used later. The texts it points to still
    // belong to the caller and must stay valid during the call.
    const CvnPartitionValidation req = *request;
    if (req.definition == nullptr || req.first == nullptr || req.second == nullptr || req.third == nullptr)
        return report_error(sb, CVNAPI_PART_MISSING, kFn, CVN_ARG_STRING);
    if (Status s = check_masks(sb, req.kind_mask, req.second_mask); !s.ok()) return s;
    // Decided before anything is sent: place says whether both definitions are file paths or
    // object names, so an unknown one cannot be acted on.
    if (req.place != CVN_PARTITION_DEF_LOCAL_FILE && req.place != CVN_PARTITION_DEF_SERVER_OBJECT)
        return report_error(sb, CVNAPI_PART_BAD_PLACE, &req.place, CVN_ARG_UINT16);

    // The temporary objects live in the session's active application and database, so the names
    // are copied out of the session block.
    const std::string app(cvn::net::session_name(sb.application, CVN_SESS_APP_LEN));
    const std::string db(cvn::net::session_name(sb.database, CVN_SESS_DB_LEN));
    // Declared before the exchange so that the objects are cleaned up after
    // its connection is closed.
    TempDefinition first_object(*ctx, app, db);
    // Destroyed in reverse order, so the second object is cleaned up before the first.
    TempDefinition second_object(*ctx, app, db);
    const char* definition = req.definition;
    const char* second = second_definition;
    // For definitions already on the server this is skipped: the given names go out unchanged, and
    // the two objects stay without a name, so their destructors do nothing.
    if (req.place == CVN_PARTITION_DEF_LOCAL_FILE) {
        if (Status s = first_object.send(definition); !s.ok()) return s;
        // When this fails the first object is already stored; returning runs its destructor, which
        // removes it.
        if (Status s = second_object.send(second); !s.ok()) return s;
        // These point into the two objects, which stay alive until this function returns and so
        // through the whole exchange.
        definition = first_object.name();
        second = second_object.name();
    }
    std::vector<CvnPartitionCheck> found;
    if (Status s = validate_on_server(*ctx, req, definition, second, found); !s.ok()) return s;
    // No findings is a success, with the count 0 and the null pointer set above.
    if (found.empty()) return Status();
    cvn::net::SessionPtr<CvnPartitionCheck> block(nullptr, cvn::net::SessionFree{&sb});
    if (Status s = cvn::net::session_alloc_array(sb, found.size(), block); !s.ok()) return s;
    // The entries are copied as raw bytes into session memory, so the caller can free them after
    // the vector is gone.
    std::memcpy(block.get(), found.data(), found.size() * sizeof(CvnPartitionCheck));
    *count = static_cast<std::uint32_t>(found.size());
    *entries = block.release();
    return Status();
}

// ---- definition files ----

// A status of the nxShrDdb functions: their own numbers are reported here,
// the container's error numbers pass as they are.
Status report_ddb(CvnSessionBlock& sb, std::int32_t rc) {
    // The test relies on the numbers of these functions lying without gaps of other meaning
    // between the two constants. A 0 falls outside the range and passes through as success.
    if (rc >= CVNDDB_STRING_TOO_LONG && rc <= CVNDDB_BAD_HEADER)
        return report_error(sb, static_cast<std::uint32_t>(rc));
    return Status(rc);
}

Status check_file(CvnSessionBlock& sb, std::int32_t file, const char* fn) {
    // Valid file numbers start at 1; 0 and negative values are refused before they reach the
    // nxShrDdb functions.
    if (file <= 0) return report_error(sb, CVNAPI_PART_BAD_FILE, fn, CVN_ARG_STRING);
    return Status();
}

Status new_def_file(CvnContextRec* handle, const char* path, const CvnPartitionOrigin* origin,
                    std::int32_t* file, CvnPartitionDefCtx** out) {
    constexpr const char* kFn = "CvnPartitionNewDefFile";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn); !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, path, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, origin, kFn, 3); !s.ok()) return s;
    // Must come before the copy below, which calls strlen on it.
    if (Status s = check_arg_present(sb, origin->server, kFn, 3); !s.ok()) return s;
    // The server check trims and cuts in place: it works on a copy.
    std::vector<char> server(origin->server, origin->server + std::strlen(origin->server) + 1);
    if (Status s = check_server_name(sb, server.data(), kFn, 3); !s.ok()) return s;
    // Unlike the server, application and database are checked in place, and the caller's own texts
    // go into the header below.
    if (Status s = check_app_db_name(sb, origin->application, kFn, 3); !s.ok()) return s;
    if (Status s = check_app_db_name(sb, origin->database, kFn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, file, kFn, 4); !s.ok()) return s;
    if (Status s = check_arg_present(sb, out, kFn, 5); !s.ok()) return s;
    // Zeroed, and each copy below stops one byte short of its field, so every name ends in a NUL
    // even when it fills the field or is cut.
    CvnObjectHeader header{};
    // Takes the copy as the check left it, so the header gets the trimmed name and not the
    // caller's spelling.
    std::strncpy(header.server, server.data(), sizeof header.server - 1);
    std::strncpy(header.application, origin->application, sizeof header.application - 1);
    std::strncpy(header.database, origin->database, sizeof header.database - 1);
    // The user comes from the session and not from origin. It is a view with a length, so it is
    // copied by length and relies on the zeroed header for its NUL.
    const std::string_view user = cvn::net::session_name(sb.user, CVN_SESS_USER_LEN);
    user.copy(header.user, std::min(user.size(), sizeof header.user - 1));
    header.header_value = 0;
    // Any failure is reported as the one error with the path; the number the function returned is
    // not passed on.
    if (nxShrDdbFileNew(&sb, path, &header, file, out) != 0)
        return report_error(sb, CVNDDB_CANNOT_CREATE_DEF_FILE, path, CVN_ARG_STRING);
    return Status();
}

Status open_def_file(CvnContextRec* handle, const char* path, std::int32_t* file, CvnPartitionDefCtx** out) {
    constexpr const char* kFn = "CvnPartitionOpenDefFile";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn); !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, path, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, file, kFn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, out, kFn, 4); !s.ok()) return s;
    // As with a new file, the cause is folded into one error that names the path.
    if (nxShrDdbFileOpen(&sb, path, file, out) != 0)
        return report_error(sb, CVNDDB_CANNOT_OPEN_DEF_FILE, path, CVN_ARG_STRING);
    return Status();
}

// The checks that reading and writing share: context, file number, then definition. Def is const
// for writing and plain for reading. call receives the session block, runs only after the checks,
// and its number goes through report_ddb. The template parameter Call hides the class of that name
// in here.
template <class Def, class Call>
Status def_file_call(CvnContextRec* handle, std::int32_t file, Def* definition, const char* fn, Call&& call) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_file(sb, file, fn); !s.ok()) return s;
    if (Status s = check_arg_present(sb, definition, fn, 3); !s.ok()) return s;
    return report_ddb(sb, call(sb));
}

Status close_def_file(CvnContextRec* handle, std::int32_t file) {
    constexpr const char* kFn = "CvnPartitionCloseDefFile";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn); !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_file(sb, file, kFn); !s.ok()) return s;
    // The number is returned as it is, without report_ddb.
    return Status(nxShrDdbFileClose(&sb, file));
}

// Needs a context as well as the definition, because the memory is released through the session
// block.
Status free_def_ctx(CvnContextRec* handle, CvnPartitionDefCtx* definition) {
    constexpr const char* kFn = "CvnPartitionFreeDefCtx";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn); !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, definition, kFn, 2); !s.ok()) return s;
    return Status(nxShrDdbCtxFree(&sb, definition));
}

}  // namespace

// Sending and fetching cells differ in the request code and the name used in messages; replicate
// does the rest for both.
CVNAPI_API int32_t CvnPartitionPutReplCells(CVN_HCTX context, const CvnReplRequest* request) {
    return guarded([&] { return replicate(context, request, kPutReplRequest, "CvnPartitionPutReplCells"); });
}

CVNAPI_API int32_t CvnPartitionGetReplCells(CVN_HCTX context, const CvnReplRequest* request) {
    return guarded([&] { return replicate(context, request, kGetReplRequest, "CvnPartitionGetReplCells"); });
}

// The list is one block, so it is released in one piece and not entry by entry.
CVNAPI_API int32_t CvnPartitionGetList(CVN_HCTX context, const CvnPartitionSelector* selector,
                                       uint16_t* count, CvnPartitionInfo** list) {
    return guarded([&] { return get_list(context, selector, count, list); });
}

CVNAPI_API int32_t CvnPartitionGetAreaCellCount(CVN_HCTX context, const char* area, void* cell_count) {
    return guarded([&] { return area_cell_count(context, area, cell_count); });
}

// For local files, request->definition and second_definition are both paths; for server objects
// both are object names. One cannot be mixed with the other.
CVNAPI_API int32_t CvnPartitionValidateDefinition(CVN_HCTX context, const CvnPartitionValidation* request,
                                                  uint32_t* count, CvnPartitionCheck** entries,
                                                  const char* second_definition) {
    return guarded([&] { return validate_definition(context, request, count, entries, second_definition); });
}

CVNAPI_API int32_t CvnPartitionValidateLocal(CVN_HCTX context, uint16_t* result) {
    return guarded([&] { return validate_local(context, result); });
}

CVNAPI_API int32_t CvnPartitionReplaceDefFile(CVN_HCTX context) {
    return guarded([&] { return replace_definitions(context); });
}

CVNAPI_API int32_t CvnPartitionNewDefFile(CVN_HCTX context, const char* path,
                                          const CvnPartitionOrigin* origin, int32_t* file,
                                          CvnPartitionDefCtx** definition) {
    return guarded([&] { return new_def_file(context, path, origin, file, definition); });
}

CVNAPI_API int32_t CvnPartitionOpenDefFile(CVN_HCTX context, const char* path, int32_t* file,
                                           CvnPartitionDefCtx** definition) {
    return guarded([&] { return open_def_file(context, path, file, definition); });
}

// file and definition are captured by the inner function, while the session block is handed in by
// def_file_call once the context has been checked.
CVNAPI_API int32_t CvnPartitionReadDefFile(CVN_HCTX context, int32_t file, CvnPartitionDefCtx* definition) {
    return guarded([&] {
        return def_file_call(context, file, definition, "CvnPartitionReadDefFile",
                             [&](CvnSessionBlock& sb) { return nxShrDdbFileRead(&sb, file, definition, 1); });
    });
}

// The definition is const here, so def_file_call is instantiated a second time with a const type.
CVNAPI_API int32_t CvnPartitionWriteDefFile(CVN_HCTX context, int32_t file,
                                            const CvnPartitionDefCtx* definition) {
    return guarded([&] {
        return def_file_call(context, file, definition, "CvnPartitionWriteDefFile", [&](CvnSessionBlock& sb) {
            return nxShrDdbFileWrite(&sb, file, definition, 1);
        });
    });
}

CVNAPI_API int32_t CvnPartitionCloseDefFile(CVN_HCTX context, int32_t file) {
    return guarded([&] { return close_def_file(context, file); });
}

CVNAPI_API int32_t CvnPartitionFreeDefCtx(CVN_HCTX context, CvnPartitionDefCtx* definition) {
    return guarded([&] { return free_def_ctx(context, definition); });
}
