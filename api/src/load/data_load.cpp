// Data loads with a rules file: CvnImport (one request carrying the rules
// reference and the data or its location, answered with the rejected
// records) and the data-load stream (CvnBeginDataload, records sent with
// the stream calls, CvnEndDataload). Rules on a local context travel as a
// temporary rules object in the calling context's application and
// database; CvnImport removes it after the answer, and a stream keeps it
// on its context until the stream ends (CvnEndDataload, cVNAbort, logout).
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "context_hooks.hpp"
#include "call_checks.hpp"
#include "cvn/net/items.hpp"
#include "object_store.hpp"
#include "cvn/session.hpp"
#include "cvnapi_files.h"
#include "cvnapi_load.h"
#include "cvnapi_objects.h"
#include "cvnapi_srvobj.h"
#include "file_source.hpp"
#include "load_rules.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

constexpr std::uint16_t kImportRequest = 11022;
constexpr std::uint16_t kDataloadRequest = 10710;
// Reported when data on a server context names no application and no SQL login is given.
constexpr std::int32_t kDataNoApp = 1030304;

// Source modes of a load request.
constexpr std::uint16_t kFromClient = 0;
constexpr std::uint16_t kFromServer = 1;
// The mode is the first item of an import request and tells which items follow: a server object's
// reference, a login, or neither, with the client's data at the end.
constexpr std::uint16_t kFromSql = 2;

// The rules reference: database-present flag, name, application, database.
void send_rules_ref(Call& call, const RulesRef& rules) {
    // The flag goes first because the number of texts depends on it: 1, name, application,
    // database with a database, but 0, name, application without one.
    call.u16(rules.has_db ? 1 : 0).text(rules.name.c_str()).text(rules.app.c_str());
    if (rules.has_db) call.text(rules.db.c_str());
}

// Reads the rejected records of the reply, until no reason item comes,
// appending a node for each at *tail. first_node (when not NULL) is called
// before the first node is stored; its failure ends the reading.
template <class First>
Status read_rejects(Call& call, CvnShrMbrErr** tail, First&& first_node) {
    // Each rejected record is three items: reason, name and record text. Nodes already linked stay
    // on the caller's list when a later item fails.
    CvnSessionBlock& sb = call.session();
    bool first = true;
    for (;;) {
        std::vector<std::uint8_t> reason;
        bool arrived = false;
        if (!call.read_item(ItemType::U16, reason, &arrived).ok()) return call.status();
        if (!arrived) return Status();
        // The reason is copied out of this item further down, so one shorter than 2 bytes is
        // refused first.
        if (reason.size() < 2) return call.fail(Status(CVNNET_UNEXPECTED_ITEM)).status();
        if (first) {
            // tail is not dereferenced before this call, which lets CvnEndDataload pass an errors
            // pointer that it checks only here.
            if (Status s = first_node(tail); !s.ok()) return call.fail(s).status();
            first = false;
        }
        void* name = nullptr;
        void* record = nullptr;
        call.read_block(ItemType::String, &name).read_block(ItemType::String, &record);
        // Both blocks get an owner before the call is tested. If the second read fails, the block
        // from the first is still freed.
        net::SessionPtr<void> name_hold(name, net::SessionFree{&sb});
        net::SessionPtr<void> record_hold(record, net::SessionFree{&sb});
        if (!call.ok()) return call.status();
        net::SessionPtr<CvnShrMbrErr> node;
        if (Status s = net::session_alloc_array(sb, 1, node); !s.ok()) return call.fail(s).status();
        // The list ends properly after every append, whatever happens to the next record.
        node->next = nullptr;
        std::memcpy(&node->reason, reason.data(), sizeof node->reason);
        // The blocks change hands only once the node exists, so a failed node allocation frees
        // both of them.
        node->name = static_cast<char*>(name_hold.release());
        node->record = static_cast<char*>(record_hold.release());
        *tail = node.release();
        // Points at the new node's own link, so the next append needs no walk through the list.
        tail = &(*tail)->next;
    }
}

// Up to three contexts take part: the calling one carries the request, while the rules and the
// data may each belong to another one, local or server. All of them have to be idle.
Status import(CvnContextRec* handle, const CvnObjectDef* rules, const CvnObjectDef* data,
              CvnShrMbrErr** errors, const CvnSqlLogin* sql, std::uint16_t option) {
    constexpr const char* kFn = "CvnImport";
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn); !s.ok())
        return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, data, kFn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, errors, kFn, 4); !s.ok()) return s;
    CvnContextRec* rules_ctx = nullptr;
    if (rules != nullptr) {
        if (Status s = get_context(rules->context, &rules_ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn);
            !s.ok())
            return s;
    }
    CvnContextRec* data_ctx = nullptr;
    if (Status s = get_context(data->context, &data_ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn);
        !s.ok())
        return s;
    // Only rules on a server context need an application; rules on a local context may be named by
    // a path.
    if (rules_ctx != nullptr && rules_ctx->local == 0 && empty_text(rules->application))
        return report(sb, kRulesNoApp, CVN_MSG_ERROR);
    if (data_ctx->local == 0 && sql == nullptr && empty_text(data->application))
        return report(sb, kDataNoApp, CVN_MSG_ERROR);

    const std::string data_name = extended_name(data->object, data->type);
    // Without rules no import request is made. The data goes through CvnUpdateFile, and errors,
    // sql and option have no part in it.
    if (rules == nullptr) {
        return Status(CvnUpdateFile(handle, data_ctx, data->application, data->database,
                                    data->object != nullptr ? data_name.c_str() : nullptr, 1, 0));
    }

    RulesRef ref;
    // From here on ref may stand for a temporary rules object. Later failures are therefore kept
    // in opened or answer instead of being returned, so that control reaches remove_temporary at
    // the end.
    if (Status s = prepare_rules(*ctx, *rules, kFn, ref); !s.ok()) return s;
    // A login wins over the data's context: with sql given the mode is 2 even when the data is on
    // a server. Otherwise a server context gives 1 and a local one 0.
    const std::uint16_t mode = sql != nullptr ? kFromSql : data_ctx->local == 0 ? kFromServer : kFromClient;

    // The client's data is opened before anything is sent.
    SheetReader sheet(*data_ctx->session);
    LocalFile file;
    Status opened;
    if (mode == kFromClient) {
        std::string path;
        opened = build_object_path(*data_ctx, data->type, data->application, data->database, data->object,
                                   false, path);
        if (opened.ok()) opened = sheet.open(path);
        if (opened.ok() && !sheet.is_sheet()) {
            sheet.close();
            // The path already contains the application and database folders, so neither is passed
            // again.
            opened = open_local_file(*data_ctx, nullptr, nullptr, path.c_str(), file.fd());
        }
    }
    // A failed open skips the exchange, and its status becomes the answer.
    Status answer = opened;
    if (opened.ok()) {
        Call call(*ctx);
        // The number of items varies with the mode, the rules reference and the data, so no fixed
        // count is given and end() marks the last item.
        call.connect(Endpoint::Application).request(kImportRequest, -1).u16(mode).u16(option);
        if (mode == kFromServer) {
            // The pointer alone decides: an empty database string is still sent as one that is
            // present.
            const bool has_db = data->database != nullptr;
            call.u16(has_db ? 1 : 0).text(data_name.c_str()).text(data->application);
            if (has_db) call.text(data->database);
        } else if (mode == kFromSql) {
            call.text(sql->user).text(sql->password);
        }
        send_rules_ref(call, ref);
        if (mode == kFromClient) {
            if (sheet.is_sheet()) {
                send_sheet_rows(call, sheet);
            } else {
                send_plain_text(call, file.get());
            }
        }
        if (call.end().response().ok()) {
            // New rejects go behind those already on the caller's list, so *errors must be NULL or
            // a valid list when CvnImport is called.
            CvnShrMbrErr** tail = errors;
            while (*tail != nullptr) tail = &(*tail)->next;
            (void)read_rejects(call, tail, [](CvnShrMbrErr**) { return Status(); });
        }
        // The status of read_rejects is dropped above because the call keeps the same failure and
        // returns it here.
        answer = call.finish();
    }
    // Done after success and failure alike, and only when the call's block has closed. The
    // removal's own outcome does not change the answer.
    remove_temporary(*ctx, ref);
    return answer;
}

// ---- The data-load stream ----

// The temporary rules objects of open streams, by context.
struct KeptRules {
    std::mutex mutex;
    // Keyed by the context's address. An entry must not outlive its context, or a new context at
    // the same address would find another one's rules.
    std::unordered_map<const CvnContextRec*, RulesRef> by_context;
};

KeptRules& kept_rules() {
    // Built on first use, so it does not depend on the order in which static objects of different
    // sources are initialized.
    static KeptRules k;
    return k;
}

void keep_rules(const CvnContextRec& ctx, RulesRef rules) {
    std::lock_guard lock(kept_rules().mutex);
    // A context has one entry at most; a new stream replaces what was there.
    kept_rules().by_context[&ctx] = std::move(rules);
}

// Takes the context's kept rules (none: a RulesRef that is not temporary).
RulesRef take_rules(const CvnContextRec& ctx) noexcept {
    // The lock covers only the move out of the map. Removing the object comes later, in the
    // callers, without the lock.
    std::lock_guard lock(kept_rules().mutex);
    auto& map = kept_rules().by_context;
    auto it = map.find(&ctx);
    if (it == map.end()) return RulesRef{};
    RulesRef out = std::move(it->second);
    // Taking also erases, so the same rules object is not handed out twice: after CvnEndDataload
    // has taken it, the hooks find nothing.
    map.erase(it);
    return out;
}

// The stream's rules object goes when the stream is abandoned or the login
// ends; a freed context only forgets it. Taking and removing cannot throw.
void remove_kept_rules(CvnContextRec& ctx) noexcept {
    const RulesRef rules = take_rules(ctx);
    // The entry has left the map by now in either case. Only an idle server context goes on to
    // remove the object.
    if (ctx.local == 0 && ctx.pending == CVN_PENDING_IDLE) remove_temporary(ctx, rules);
}
void forget_kept_rules(CvnContextRec& ctx) noexcept {
    (void)take_rules(ctx);
}
// The constant exists for its initializer, which registers the hook before any stream can be
// opened.
[[maybe_unused]] const bool kAbandonHooked =
    register_context_hook(ContextEvent::Abandoning, &remove_kept_rules);
[[maybe_unused]] const bool kFreeHooked = register_context_hook(ContextEvent::Freeing, &forget_kept_rules);

// The rules preparation of a stream, reported under its own name.
Status put_rules_file(CvnContextRec& ctx, const CvnObjectDef* def, RulesRef& out) {
    constexpr const char* kFn = "cVNPutRulesFile";
    CvnContextRec* checked = nullptr;
    // Asks for an idle context, so the rules have to be prepared before the stream marks the
    // context as pending.
    if (Status s = get_context(&ctx, &checked, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn); !s.ok())
        return s;
    return prepare_rules(ctx, *def, kFn, out);
}

Status begin_dataload(CvnContextRec* handle, std::uint8_t first, std::uint8_t second, std::uint8_t third,
                      const CvnObjectDef* rules) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, "CvnBeginDataload");
        !s.ok())
        return s;
    RulesRef ref;
    if (rules != nullptr) {
        if (Status s = put_rules_file(*ctx, rules, ref); !s.ok()) return s;
    }
    {
        Call call(*ctx);
        // The request is left open on a kept connection, with no end() here. The records follow
        // through the stream calls, and end_dataload adopts the exchange and ends it.
        call.connect_kept(Endpoint::Application)
            .request(kDataloadRequest, -1)
            .u16(0)
            .u8(ItemType::Flag, first)
            .u8(ItemType::Flag, second)
            .u8(ItemType::Flag, third)
            .u8(ItemType::Flag, rules != nullptr ? 1 : 0);
        if (rules != nullptr) send_rules_ref(call, ref);
        if (call.ok()) {
            // The reference is moved only on this path, so the failure path below still has it for
            // the removal. Without rules an empty reference is stored.
            keep_rules(*ctx, std::move(ref));
            call.keep(CVN_PENDING_STREAM);
            return Status();
        }
        const Status failed = call.finish();
        // The context goes back to idle before the removal, the same order as in end_dataload.
        ctx->pending = CVN_PENDING_IDLE;
        remove_temporary(*ctx, ref);
        return failed;
    }
}

Status end_dataload(CvnContextRec* handle, CvnShrMbrErr** errors) {
    CvnContextRec* ctx = nullptr;
    if (Status s = get_context(handle, &ctx, CVN_PENDING_STREAM, CallRule::ServerOnly, "CvnEndDataload");
        !s.ok())
        return s;
    Status answer;
    {
        Call call(*ctx);
        // Takes over the exchange that begin_dataload left open, ends the run of records and waits
        // for the answer.
        if (call.adopt().end().response().ok()) {
            CvnSessionBlock& sb = call.session();
            (void)read_rejects(call, errors, [&](CvnShrMbrErr**) {
                // Runs only when a first rejected record arrives, so a NULL errors is accepted as
                // long as nothing was rejected. What the caller had in *errors is then replaced,
                // not extended as in CvnImport.
                if (Status s = check_arg_present(sb, errors, "nxReceiveErrors", 2); !s.ok()) return s;
                *errors = nullptr;
                return Status();
            });
        }
        // An exchange that went well is closed in order and any other is dropped. A NULL errors
        // with a reject waiting takes the second way, because the failed check has failed the
        // call.
        answer = call.ok() ? call.end_exchange() : call.drop();
    }
    // Set whatever the answer was, so a stream that ended badly does not leave the context
    // pending.
    ctx->pending = CVN_PENDING_IDLE;
    remove_temporary(*ctx, take_rules(*ctx));
    return answer;
}

}  // namespace

CVNAPI_API int32_t CvnImport(CVN_HCTX context, const CvnObjectDef* rules, const CvnObjectDef* data,
                             CvnShrMbrErr** errors, const CvnSqlLogin* sql, uint16_t option) {
    return guarded([&] { return import(context, rules, data, errors, sql, option); });
}

CVNAPI_API int32_t CvnBeginDataload(CVN_HCTX context, uint8_t first, uint8_t second, uint8_t third,
                                    const CvnObjectDef* rules) {
    return guarded([&] { return begin_dataload(context, first, second, third, rules); });
}

CVNAPI_API int32_t CvnEndDataload(CVN_HCTX context, CvnShrMbrErr** errors) {
    return guarded([&] { return end_dataload(context, errors); });
}
