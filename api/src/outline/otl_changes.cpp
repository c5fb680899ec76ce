// Outline change files on the server of a context: the list of change files
// kept for a partner site (15711), reading one into the context's change
// arena (15715), sending a tree (15716) or whole files (15713) for the
// server to apply as a process, purging change records (15714) and
// resetting the change time of two sites (15717).
#include <cstring>
#include <string>
#include <vector>

#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "call_checks.hpp"
#include "cvn/net/items.hpp"
#include "cvn/session.hpp"
#include "cvnapi_otlchg.h"
#include "cvnnet_status.h"
#include "cvn/net/item_messages.hpp"
#include "otl_changes.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Drives the change-file requests of a server context and manages the memory they hand out. An
// operation resolves the handle, checks its arguments so that refusals reach the context's
// session, and only then talks to the server through a Call on the kept application connection.
// Most requests are finished before returning, but the two apply operations leave the context with
// a pending process. Trees and raw blocks live in the context's arena and go together, while the
// file list is allocated piece by piece from the session and passes to the caller.
constexpr std::uint16_t kListRequest = 15711;
constexpr std::uint16_t kApplyFilesRequest = 15713;
constexpr std::uint16_t kPurgeRequest = 15714;
constexpr std::uint16_t kReadRequest = 15715;
constexpr std::uint16_t kApplyRecsRequest = 15716;
constexpr std::uint16_t kResetTimeRequest = 15717;

// Kind masks run from 1 to 7, second masks from 1 to 3.
constexpr std::uint16_t kKindMaskLimit = 8;
constexpr std::uint16_t kSecondMaskLimit = 4;

// First step of every operation here. The session that later checks report through is reached from
// *ctx, so ctx must not be used until this has answered ok.
Status context_of(CvnContextRec* handle, CvnContextRec** ctx, const char* fn) {
    return get_context(handle, ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, fn);
}

// The word can name a field while the position is that of the whole argument: apply_recs reports
// "filename" at 2 because its struct is the second parameter. The position is passed by address,
// as report takes its arguments by pointer and type.
Status missing(CvnSessionBlock& sb, const char* word, std::uint16_t position) {
    return report(sb, CVNAPI_OTLCHG_ARG_MISSING, CVN_MSG_ERROR, word, CVN_ARG_STRING, &position,
                  CVN_ARG_UINT16);
}

// Sends the refused mask along as the message's argument, so the message can show the value.
Status mask_refused(CvnSessionBlock& sb, std::uint32_t number, std::uint16_t mask) {
    return report(sb, number, CVN_MSG_ERROR, &mask, CVN_ARG_UINT16);
}

// The three names of a site, each present, with the parameter's word.
Status check_site_names(CvnSessionBlock& sb, const CvnOtlChgSite& site, std::uint16_t position) {
    // Stops at the first missing name. The position is that of the site struct, so reset_time
    // passes 2 for its first site and 3 for its second.
    if (site.host == nullptr) return missing(sb, "pszHostName", position);
    if (site.application == nullptr) return missing(sb, "pszAppName", position);
    if (site.database == nullptr) return missing(sb, "pszDbName", position);
    return Status();
}

// Adds three items to the request, which the item count given to request must include. Returns the
// same Call so that the masks can be chained on.
Call& send_site_names(Call& call, const CvnOtlChgSite& site) {
    return call.text(site.host).text(site.application).text(site.database);
}

// ---- the file list ---------------------------------------------------------

// The names read so far, owned until they are handed to the caller.
struct NameArray {
    explicit NameArray(const CvnSessionBlock& sb) : session(sb) {}
    // Frees whatever is still in names, which covers each early return in get_changes. The success
    // path empties the vector first, so names given to the caller are not freed here.
    ~NameArray() {
        for (char* name : names) (void)cvn::net::session_free(session, name);
    }
    // A reference, so the session block must outlive this object; it belongs to the context, which
    // outlasts the call.
    const CvnSessionBlock& session;
    std::vector<char*> names;
};

// Collects the names in a NameArray while the reply is read, and builds the caller's array only
// once the reply has ended well. On success the caller owns the array and each name in it, all
// separate blocks of the session's allocator.
Status get_changes(CvnContextRec* handle, const CvnOtlChgQuery* query, CvnOtlChgFileList* list) {
    constexpr const char* kFn = "CvnPartitionGetOtlChanges";
    CvnContextRec* ctx = nullptr;
    if (Status s = context_of(handle, &ctx, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, query, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, list, kFn, 3); !s.ok()) return s;
    // Cleared before the remaining checks, so a later failure leaves an empty list instead of
    // stale pointers.
    list->count = 0;
    list->names = nullptr;
    if (query->host == nullptr || query->application == nullptr || query->database == nullptr)
        return report(sb, CVNAPI_PART_MISSING, CVN_MSG_ERROR, kFn, CVN_ARG_STRING);
    // Zero and too large have messages of their own: 7 passes, 8 is refused as too big.
    if (query->kind_mask == 0) return report(sb, CVNAPI_PART_KIND_MASK_ZERO, CVN_MSG_ERROR);
    if (query->kind_mask >= kKindMaskLimit)
        return mask_refused(sb, CVNAPI_PART_KIND_MASK_BIG, query->kind_mask);

    Call call(*ctx);
    // The 8 items are three names, the kind mask and four values; the count must change with the
    // items sent below.
    call.connect_kept(Endpoint::Application).request(kListRequest, 8);
    call.text(query->host).text(query->application).text(query->database).u16(query->kind_mask);
    for (std::size_t i = 0; i < 4; ++i) call.u32(ItemType::U32, query->values[i]);
    std::uint16_t count = 0;
    if (!call.response().read_u16(count).ok()) return call.finish();

    // The names are read before the array is sized, so that the count the
    // server announced sizes nothing until its names have arrived.
    NameArray names(sb);
    // A count of 50 reserves 50 slots, a count of 60,000 reserves 64 and the vector grows as names
    // arrive.
    names.names.reserve(count < 64 ? count : 64);
    std::string name;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (!call.read_text(name).ok()) return call.finish();
        void* block = nullptr;
        // One byte more than the name's length, for the terminator that the copy below takes from
        // c_str().
        if (Status s = cvn::net::session_alloc(sb, static_cast<std::uint32_t>(name.size() + 1), &block);
            !s.ok())
            return call.fail(s).finish();
        std::memcpy(block, name.c_str(), name.size() + 1);
        names.names.push_back(static_cast<char*>(block));
    }
    // The reply is closed before the array is allocated. If it ends in an error, the names
    // collected so far are freed by NameArray and the list stays empty.
    if (Status s = call.finish(); !s.ok()) return s;
    // An empty list is a success with a null array, and no allocation of zero bytes is asked for.
    if (count == 0) return Status();
    void* array = nullptr;
    // With 8-byte pointers, three names take 24 bytes, and the largest count, 65,535, takes
    // 524,280, well within the 32-bit size.
    if (Status s = cvn::net::session_alloc(sb, static_cast<std::uint32_t>(count * sizeof(char*)), &array);
        !s.ok())
        return s;
    std::memcpy(array, names.names.data(), count * sizeof(char*));
    // Ownership passes here: the array now holds the pointers, and without this the destructor
    // would free names the caller is about to receive. Nothing after it can fail.
    names.names.clear();
    list->names = static_cast<char**>(array);
    list->count = count;
    return Status();
}

// ---- reading and applying trees --------------------------------------------

Status read_file(CvnContextRec* handle, const CvnOtlChgFileRequest* request, CvnOtlChgResult* result) {
    constexpr const char* kFn = "CvnPartitionReadOtlChangeFile";
    CvnContextRec* ctx = nullptr;
    if (Status s = context_of(handle, &ctx, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, request, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, result, kFn, 3); !s.ok()) return s;
    if (request->file_name == nullptr) return missing(sb, "pszFileName", 2);
    // The header is an input although it sits in the result struct: the caller has to set it
    // before the call.
    if (result->header == nullptr) return missing(sb, "pOtlChg", 3);

    Call call(*ctx);
    // Five items: the file name and the four values.
    call.connect_kept(Endpoint::Application).request(kReadRequest, 5).text(request->file_name);
    for (std::size_t i = 0; i < 4; ++i) call.u32(ItemType::U32, request->values[i]);
    // The tree is read only after a good response. Its status goes to the call either way, so
    // finish gives one answer for the exchange and the tree. Nodes taken before a failure stay in
    // the arena until it is released.
    if (call.response().ok()) call.fail(read_change_tree(*ctx, *result));
    return call.finish();
}

// Sends the file name and the tree as one request. The tree is written to the context by
// send_change_tree and not through the Call, so the request is opened with -1, an open-ended item
// count.
Status apply_recs(CvnContextRec* handle, const CvnOtlChgApply* apply) {
    constexpr const char* kFn = "CvnPartitionApplyOtlChangeRecs";
    CvnContextRec* ctx = nullptr;
    if (Status s = context_of(handle, &ctx, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, apply, kFn, 2); !s.ok()) return s;
    if (apply->file_name == nullptr) return missing(sb, "filename", 2);
    // A tree whose lists end before their counts would put a stream out of
    // step on the server: it is refused before anything is sent.
    if (apply->header == nullptr || !change_tree_complete(*apply->header)) return missing(sb, "pOtlChg", 2);

    Call call(*ctx);
    call.connect_kept(Endpoint::Application).request(kApplyRecsRequest, -1).text(apply->file_name);
    // The tree bypasses the Call, so the Call's state has to be tested here; otherwise records
    // would go out after a failed connect or request.
    if (call.ok()) call.fail(send_change_tree(*ctx, *apply->header, apply->value));
    // The end closes the open-ended list and has to precede the wait for the response.
    if (!call.end().response().ok()) return call.finish();
    // Keeps the exchange as a pending process instead of finishing it, because the server goes on
    // applying the records after it has answered.
    call.keep(CVN_PENDING_PROCESS);
    return Status();
}

// Checks all names before connecting, so a null in the middle of the list cannot leave a request
// half sent. As in apply_recs, success leaves a process pending on the context.
Status apply_files(CvnContextRec* handle, std::uint16_t count, const char* const* names) {
    constexpr const char* kFn = "CvnPartitionApplyOtlChangeFile";
    CvnContextRec* ctx = nullptr;
    if (Status s = context_of(handle, &ctx, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, names, kFn, 3); !s.ok()) return s;
    // Tested after names, so a zero count with a null array is reported as the missing argument 3.
    if (count == 0) {
        const std::uint16_t position = 2;
        return report(sb, CVNAPI_OTLCHG_NO_FILES, CVN_MSG_ERROR, &position, CVN_ARG_UINT16);
    }
    for (std::uint16_t i = 0; i < count; ++i)
        if (names[i] == nullptr) return missing(sb, "filename", 3);

    Call call(*ctx);
    call.connect_kept(Endpoint::Application);
    // The count and the names; an item count is a 16-bit field whose -1
    // means open-ended, so a list that would reach it goes open-ended.
    const std::int32_t items = static_cast<std::int32_t>(count) + 1;
    // With 32,765 names there are 32,766 items and the count is sent as it is; with 32,766 names
    // it would be 0x7FFF, and the list goes open-ended.
    const bool open_ended = items >= 0x7FFF;
    // The number of names is sent as the first item in both forms, so it reaches the server even
    // when the item count is -1.
    call.request(kApplyFilesRequest, open_ended ? -1 : static_cast<std::int16_t>(items)).u16(count);
    // Stops at the first failed send, as the rest of the names could not arrive.
    for (std::uint16_t i = 0; i < count && call.ok(); ++i) call.text(names[i]);
    // Only the open-ended form needs an end; the other is delimited by its item count.
    if (open_ended) call.end();
    if (!call.response().ok()) return call.finish();
    call.keep(CVN_PENDING_PROCESS);
    return Status();
}

// ---- sites -----------------------------------------------------------------

Status purge(CvnContextRec* handle, const CvnOtlChgSite* site, std::uint32_t value) {
    constexpr const char* kFn = "CvnPartitionPurgeOtlChangeFile";
    CvnContextRec* ctx = nullptr;
    if (Status s = context_of(handle, &ctx, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, site, kFn, 2); !s.ok()) return s;
    if (Status s = check_site_names(sb, *site, 2); !s.ok()) return s;
    // Unlike the zero second mask below, a zero kind mask is reported without an argument.
    if (site->kind_mask == 0) return report(sb, CVNAPI_PART_KIND_MASK_ZERO, CVN_MSG_ERROR);
    if (site->kind_mask >= kKindMaskLimit)
        return mask_refused(sb, CVNAPI_PART_KIND_MASK_BIG, site->kind_mask);
    if (site->second_mask == 0) return mask_refused(sb, CVNAPI_PART_SECOND_MASK_ZERO, site->second_mask);
    if (site->second_mask >= kSecondMaskLimit)
        return mask_refused(sb, CVNAPI_PART_SECOND_MASK_BIG, site->second_mask);

    Call call(*ctx);
    // Six items: three names, two masks and the value.
    call.connect_kept(Endpoint::Application).request(kPurgeRequest, 6);
    // The value goes between the two masks here, whereas reset_time sends its masks side by side.
    // The order is part of the request.
    send_site_names(call, *site).u16(site->kind_mask).u32(ItemType::U32, value).u16(site->second_mask);
    return call.response().finish();
}

// Both sites are checked completely before connecting, and they go out in the order given, so
// swapping the arguments changes the request.
Status reset_time(CvnContextRec* handle, const CvnOtlChgSite* first, const CvnOtlChgSite* second) {
    constexpr const char* kFn = "CvnPartitionResetOtlChangeTime";
    CvnContextRec* ctx = nullptr;
    if (Status s = context_of(handle, &ctx, kFn); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, first, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, second, kFn, 3); !s.ok()) return s;
    if (Status s = check_site_names(sb, *first, 2); !s.ok()) return s;
    if (Status s = check_site_names(sb, *second, 3); !s.ok()) return s;
    // Zero and too large share one message here, unlike in purge. Both kind masks are checked
    // before either second mask, so a bad kind mask in the second site is reported ahead of a bad
    // second mask in the first.
    for (const CvnOtlChgSite* site : {first, second}) {
        if (site->kind_mask == 0 || site->kind_mask >= kKindMaskLimit)
            return mask_refused(sb, CVNAPI_PART_KIND_MASK_BIG, site->kind_mask);
    }
    for (const CvnOtlChgSite* site : {first, second}) {
        if (site->second_mask == 0 || site->second_mask >= kSecondMaskLimit)
            return mask_refused(sb, CVNAPI_PART_SECOND_MASK_BIG, site->second_mask);
    }

    Call call(*ctx);
    // Ten items: three names and two masks for each of the two sites.
    call.connect_kept(Endpoint::Application).request(kResetTimeRequest, 10);
    for (const CvnOtlChgSite* site : {first, second})
        send_site_names(call, *site).u16(site->kind_mask).u16(site->second_mask);
    return call.response().finish();
}

// ---- the arena -------------------------------------------------------------

Status free_changes(CvnContextRec* handle) {
    CvnContextRec* ctx = nullptr;
    if (Status s = context_of(handle, &ctx, "CvnPartitionFreeOtlChanges"); !s.ok()) return s;
    // Ends the life of everything taken from this context's arena, trees and get_memory blocks
    // alike. With no arena there is nothing to do, so a repeated call also succeeds.
    arena_release(*ctx);
    return Status();
}

// The block comes zeroed from the arena that also holds the context's trees, and cannot be freed
// singly. Sizes are rounded up to a multiple of 8: 13 bytes take 16, and a request for 0 still
// takes 8.
Status get_memory(CvnContextRec* handle, std::uint32_t bytes, void** block) {
    constexpr const char* kFn = "nxOtlChgGetMemory";
    CvnContextRec* ctx = nullptr;
    if (Status s = context_of(handle, &ctx, kFn); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, block, kFn, 3); !s.ok()) return s;
    *block = nullptr;
    return arena_take(*ctx, bytes, block);
}

// Makes no Call: it opens no request, closes no item list and reads no response, but writes just
// the tree and answers with the status of that.
Status send_records(CvnContextRec* handle, const CvnOtlChgHeader* header, std::uint32_t value) {
    constexpr const char* kFn = "CvnSendChangeRecordsToServer";
    CvnContextRec* ctx = nullptr;
    if (Status s = context_of(handle, &ctx, kFn); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, header, kFn, 2); !s.ok()) return s;
    // Checked before the first record is written, since a list shorter than its count would put
    // the stream out of step.
    if (!change_tree_complete(*header)) return missing(*ctx->session, "pOtlChg", 2);
    return send_change_tree(*ctx, *header, value);
}

}  // namespace

// As in the exports below, the work is done by a function returning Status, and guarded supplies
// the plain integer for the C interface.
CVNAPI_API int32_t CvnPartitionGetOtlChanges(CVN_HCTX context, const CvnOtlChgQuery* query,
                                             CvnOtlChgFileList* list) {
    return guarded([&] { return get_changes(context, query, list); });
}

CVNAPI_API int32_t CvnPartitionReadOtlChangeFile(CVN_HCTX context, const CvnOtlChgFileRequest* request,
                                                 CvnOtlChgResult* result) {
    return guarded([&] { return read_file(context, request, result); });
}

// After success the context has a process pending and is no longer idle, which the operations here
// ask for.
CVNAPI_API int32_t CvnPartitionApplyOtlChangeRecs(CVN_HCTX context, const CvnOtlChgApply* apply) {
    return guarded([&] { return apply_recs(context, apply); });
}

CVNAPI_API int32_t CvnPartitionApplyOtlChangeFile(CVN_HCTX context, uint16_t count,
                                                  const char* const* names) {
    return guarded([&] { return apply_files(context, count, names); });
}

CVNAPI_API int32_t CvnPartitionPurgeOtlChangeFile(CVN_HCTX context, const CvnOtlChgSite* site,
                                                  uint32_t value) {
    return guarded([&] { return purge(context, site, value); });
}

CVNAPI_API int32_t CvnPartitionResetOtlChangeTime(CVN_HCTX context, const CvnOtlChgSite* first,
                                                  const CvnOtlChgSite* second) {
    return guarded([&] { return reset_time(context, first, second); });
}

// Does not cover the list from CvnPartitionGetOtlChanges, whose array and names are session blocks
// outside the arena.
CVNAPI_API int32_t CvnPartitionFreeOtlChanges(CVN_HCTX context) {
    return guarded([&] { return free_changes(context); });
}

CVNAPI_API int32_t nxOtlChgGetMemory(CVN_HCTX context, uint32_t bytes, void** block) {
    return guarded([&] { return get_memory(context, bytes, block); });
}

CVNAPI_API int32_t CvnSendChangeRecordsToServer(CVN_HCTX context, const CvnOtlChgHeader* header,
                                                uint32_t value) {
    return guarded([&] { return send_records(context, header, value); });
}
