// Alias tables of the active database (list, read and set the active one,
// load, remove, clear, list a table's member and alias pairs), and the two
// outline requests: replacing a database's outline through the agent and
// restructuring the active database, which leaves a server process running.
#include <algorithm>
#include <cstring>
#include <vector>

#include "api_guard.hpp"
#include "cvn/net/items.hpp"
#include "cvnapi_dbinfo.h"
#include "dbinfo_call.hpp"
#include "cvn/net/item_messages.hpp"
#include "call_names.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Serves the alias table calls and two outline requests, each as one exchange on a Call. An
// exported function only wraps its worker in guarded; the worker resolves the context, checks
// arguments where it has a rule for them, and then sends and reads items in wire order. The alias
// requests and the restructure go to the application endpoint, the outline replacement to the
// agent. Lists and names handed to the caller live in blocks from the session's allocator.
// Restructure alone keeps its call open after success, as a pending process.
constexpr std::uint16_t kLoadRequest = 11500;
constexpr std::uint16_t kListRequest = 11501;
constexpr std::uint16_t kRemoveRequest = 11502;
constexpr std::uint16_t kGetRequest = 11503;
constexpr std::uint16_t kSetRequest = 11504;
constexpr std::uint16_t kDisplayRequest = 11505;
constexpr std::uint16_t kClearRequest = 11506;
constexpr std::uint16_t kReplaceOutlineRequest = 11024;
constexpr std::uint16_t kRestructureRequest = 11013;

// Reads one string item into a field; an empty item leaves it empty. A
// reply that ends before the item is refused with 1040004.
Call& read_field(Call& call, char* field, std::size_t width) {
    std::vector<std::uint8_t> data;
    // When the item cannot be read the field is left as it was. list_aliases and display_alias
    // zero their blocks beforehand, so slots that were not reached hold empty strings.
    if (!call.read_item(ItemType::String, data).ok()) return call;
    std::memset(field, 0, width);
    // Text longer than the field is cut to width - 1 bytes; for shorter text the zero fill
    // supplies the rest.
    const std::size_t n = std::min<std::size_t>(data.size(), width - 1);
    std::memcpy(field, data.data(), n);
    field[width - 1] = '\0';
    return call;
}

Status list_aliases(CvnContextRec* handle, std::uint16_t* count, char** tables) {
    constexpr const char* kFn = "CvnListAliases";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, count, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, tables, kFn, 3); !s.ok()) return s;
    *count = 0;
    *tables = nullptr;
    Call call(*ctx);
    std::uint16_t n = 0;
    // The count is read into a local first, so *count stays 0 when the exchange fails before a
    // count has arrived.
    if (!call.connect(Endpoint::Application).request(kListRequest, 0).response().read_u16(n).ok())
        return call.finish();
    *count = n;
    if (n == 0) return call.finish();
    void* block = nullptr;
    // The allocation's status is fed into the call, so a failed allocation also leaves through
    // finish and *tables stays null.
    if (!call.fail(cvn::net::session_alloc(sb, static_cast<std::uint32_t>(n) * CVN_ALIAS_TABLE_SLOT, &block))
             .ok())
        return call.finish();
    std::memset(block, 0, static_cast<std::size_t>(n) * CVN_ALIAS_TABLE_SLOT);
    // From here on the block is the caller's, also when a name fails.
    *tables = static_cast<char*>(block);
    // Slots lie end to end: table 2 starts at byte 2 * CVN_ALIAS_TABLE_SLOT. The reads are not
    // tested one by one; the status comes from finish.
    for (std::uint16_t i = 0; i < n; ++i)
        read_field(call, *tables + i * CVN_ALIAS_TABLE_SLOT, CVN_ALIAS_TABLE_SLOT);
    return call.finish();
}

Status display_alias(CvnContextRec* handle, const char* table, std::uint16_t* count, char** pairs) {
    constexpr const char* kFn = "CvnDisplayAlias";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, table, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, count, kFn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, pairs, kFn, 4); !s.ok()) return s;
    *count = 0;
    *pairs = nullptr;
    Call call(*ctx);
    std::uint16_t n = 0;
    if (!call.connect(Endpoint::Application)
             .request(kDisplayRequest, 1)
             .text(table)
             .response()
             .read_u16(n)
             .ok())
        return call.finish();
    *count = n;
    if (n == 0) return call.finish();
    const std::size_t bytes = static_cast<std::size_t>(n) * CVN_ALIAS_PAIR;
    void* block = nullptr;
    const Status alloc = cvn::net::session_alloc(sb, static_cast<std::uint32_t>(bytes), &block);
    if (!alloc.ok()) {
        // The whole reply is still read, so that the exchange ends in step.
        char scratch[CVN_ALIAS_PAIR];
        // A pair travels as two string items, so a count of 3 means 6 reads. Each one overwrites
        // the same scratch field, since the text is not needed.
        for (std::uint32_t i = 0; i < 2u * n; ++i) read_field(call, scratch, CVN_ALIAS_FIELD);
        // A failure while reading the rest of the reply takes precedence and is returned.
        // Otherwise the exchange is finished, its status is dropped, and the caller gets the
        // allocation error.
        if (!call.ok()) return call.finish();
        (void)call.finish();
        return alloc;
    }
    std::memset(block, 0, bytes);
    *pairs = static_cast<char*>(block);
    for (std::uint16_t i = 0; i < n; ++i) {
        char* entry = *pairs + static_cast<std::size_t>(i) * CVN_ALIAS_PAIR;
        // The inner read_field has to complete before the outer one starts, because its result is
        // the outer one's Call. The first item therefore lands at the start of the entry and the
        // second CVN_ALIAS_FIELD bytes further on. Swapping the two would exchange the halves of
        // every pair.
        read_field(read_field(call, entry, CVN_ALIAS_FIELD), entry + CVN_ALIAS_FIELD, CVN_ALIAS_FIELD);
    }
    return call.finish();
}

Status get_alias(CvnContextRec* handle, char** table) {
    constexpr const char* kFn = "CvnGetAlias";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, table, kFn, 2); !s.ok()) return s;
    *table = nullptr;
    Call call(*ctx);
    void* text = nullptr;
    call.connect(Endpoint::Application)
        .request(kGetRequest, 0)
        .response()
        .read_block(ItemType::String, &text);
    // The block is held before finish is called, so an error return frees it. Ownership passes to
    // the caller through release, and only once the whole exchange has succeeded.
    cvn::net::SessionPtr<void> held(text, cvn::net::SessionFree{&sb});
    if (Status s = call.finish(); !s.ok()) return s;
    *table = static_cast<char*>(held.release());
    return Status();
}

// Calls with no argument or one optional name that answer the response only.
Status name_call(CvnContextRec* handle, const char* function, std::uint16_t code, bool has_name,
                 const char* name) {
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, function, &ctx); !s.ok()) return s;
    Call call(*ctx);
    // The announced count must match the items that follow. has_name decides this, not the
    // pointer, so a NULL table given to CvnSetAlias still sends one item.
    call.connect(Endpoint::Application).request(code, has_name ? 1 : 0);
    if (has_name) call.text(name);
    return call.response().finish();
}

Status load_alias(CvnContextRec* handle, const char* table, const char* source) {
    constexpr const char* kFn = "CvnLoadAlias";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, table, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, source, kFn, 3); !s.ok()) return s;
    Call call(*ctx);
    // The server gets source as plain text after the table name; no file is opened on this side.
    return call.connect(Endpoint::Application)
        .request(kLoadRequest, 2)
        .text(table)
        .text(source)
        .response()
        .finish();
}

Status replace_outline(CvnContextRec* handle, const char* app, const char* db) {
    constexpr const char* kFn = "CvnReplaceOutline";
    CvnContextRec* ctx = nullptr;
    // Both names go into check_call together with the ServerOnly rule, so they need no checks of
    // their own below.
    if (Status s = check_call(handle, &ctx, CallRule::ServerOnly, kFn, {app, db}); !s.ok()) return s;
    Call call(*ctx);
    return call.connect(Endpoint::Agent)
        .request(kReplaceOutlineRequest, 2)
        .text(app)
        .text(db)
        .response()
        .finish();
}

Status restructure(CvnContextRec* handle, const char* text, std::uint16_t option) {
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, "CvnRestructure", &ctx); !s.ok()) return s;
    Call call(*ctx);
    // connect_kept belongs with the keep further down: after a good response the connection has to
    // outlast this function. A failed exchange still ends through finish like the others. The
    // option is sent explicitly as an I16 item, so its item type must stay as given here.
    if (!call.connect_kept(Endpoint::Application)
             .request(kRestructureRequest, 2)
             .text(text)
             .u16(option, ItemType::I16)
             .response()
             .ok())
        return call.finish();
    // The server process runs on: the process state calls poll it.
    call.keep(CVN_PENDING_PROCESS);
    // finish is not called on this path, because the exchange remains pending. Success means that
    // the server answered the request, not that the restructure is complete; a caller has to poll
    // for that.
    return Status();
}

}  // namespace

CVNAPI_API int32_t CvnListAliases(CVN_HCTX context, uint16_t* count, char** tables) {
    return guarded([&] { return list_aliases(context, count, tables); });
}

CVNAPI_API int32_t CvnGetAlias(CVN_HCTX context, char** table) {
    return guarded([&] { return get_alias(context, table); });
}

CVNAPI_API int32_t CvnSetAlias(CVN_HCTX context, const char* table) {
    return guarded([&] { return name_call(context, "CvnSetAlias", kSetRequest, true, table); });
}

CVNAPI_API int32_t CvnLoadAlias(CVN_HCTX context, const char* table, const char* source) {
    return guarded([&] { return load_alias(context, table, source); });
}

CVNAPI_API int32_t CvnRemoveAlias(CVN_HCTX context, const char* table) {
    return guarded([&] { return name_call(context, "CvnRemoveAlias", kRemoveRequest, true, table); });
}

CVNAPI_API int32_t CvnClearAliases(CVN_HCTX context) {
    // With has_name false the request announces 0 items and the null pointer is not looked at.
    return guarded([&] { return name_call(context, "CvnClearAliases", kClearRequest, false, nullptr); });
}

CVNAPI_API int32_t CvnDisplayAlias(CVN_HCTX context, const char* table, uint16_t* count, char** pairs) {
    return guarded([&] { return display_alias(context, table, count, pairs); });
}

CVNAPI_API int32_t cVNReplaceOutline(CVN_HCTX context, const char* application, const char* database) {
    return guarded([&] { return replace_outline(context, application, database); });
}

CVNAPI_API int32_t cVNRestructure(CVN_HCTX context, const char* text, uint16_t option) {
    return guarded([&] { return restructure(context, text, option); });
}
