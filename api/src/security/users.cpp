// Users through the agent: the user, group and connection lists, a user's
// record, creation, deletion, renaming, reset and passwords. A name too
// long is refused whole, and so is a password no login could send.
#include <cstring>
#include <vector>

#include "api_guard.hpp"
#include "cvnapi_security.h"
#include "security_call.hpp"

using namespace cvn;
using namespace cvn::api;

namespace {

// Two shared workers carry most of the calls: list_users serves the four listings, told apart by a
// ListForm, and one_account_call serves creation, deletion, reset and passwords, told apart by a
// request code, an entry-kind flag and a Second. Reading, writing and renaming a user have workers
// of their own. In each the order is context, argument checks, request, response, finish, so a
// rejected argument is not sent to the agent. What a call hands out is held by a SessionPtr until
// finish has succeeded, and is freed by it otherwise.
constexpr std::uint16_t kListRequest = 15000;
constexpr std::uint16_t kGetUserRequest = 15001;
constexpr std::uint16_t kSetUserRequest = 15002;
constexpr std::uint16_t kCreateRequest = 15003;
constexpr std::uint16_t kDeleteRequest = 15004;
constexpr std::uint16_t kRenameRequest = 15005;
constexpr std::uint16_t kSetPasswordRequest = 15006;
constexpr std::uint16_t kConnectionsRequest = 15017;
constexpr std::uint16_t kResetRequest = 15023;
constexpr std::uint16_t kExtListRequest = 15025;
constexpr std::uint16_t kCreateExtRequest = 15026;

// Entry kinds share request codes: 15000 lists users or groups and 15003 creates either, and only
// this item tells the agent which is meant.
constexpr std::uint16_t kEntryUsers = 1;
constexpr std::uint16_t kEntryGroups = 2;
// Compared for equality, so any other api_version, lower or higher, gets records of the full
// CvnUserInfo size.
constexpr std::uint32_t kApi40 = 0x40000;

// How a user list is read.
struct ListForm {
    const char* function;
    std::uint16_t code;
    bool has_entry_kind;  // entry kind, application and database are sent
    // Sent only when has_entry_kind is true; otherwise its value is ignored.
    std::uint16_t entry_kind;
    // The user lists pack 72-byte entries for an API 4.0 caller and consume
    // the reply when their block cannot be had.
    bool user_list;
};

Status list_users(const ListForm& form, CvnContextRec* handle, const char* app, const char* db,
                  std::uint16_t* count, CvnUserInfo** list) {
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, form.function, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    // Place of count in the exported function, used in error reports: after context, application
    // and database it is 4, and without those two names it is 2. The list pointer follows
    // directly, at 5 or 3.
    const std::uint16_t first = form.has_entry_kind ? 4 : 2;
    if (Status s = check_arg_present(sb, count, form.function, first); !s.ok()) return s;
    if (Status s = check_arg_present(sb, list, form.function, first + 1); !s.ok()) return s;
    *count = 0;
    *list = nullptr;

    Call call(*ctx);
    // The item count must match the next line: entry kind, application and database make 3, and a
    // request without them announces 0.
    call.connect(Endpoint::Agent).request(form.code, form.has_entry_kind ? 3 : 0);
    if (form.has_entry_kind) call.u16(form.entry_kind).text(app).text(db);
    call.response();
    std::uint16_t n = 0;
    // An API 4.0 caller's records are 72 bytes; only the user lists pack
    // them at that stride.
    const std::size_t bytes = sb.api_version == kApi40 ? CVN_USER_INFO_SIZE_40 : sizeof(CvnUserInfo);
    // Bytes is the size of one record and stride the distance between two. For an API 4.0 caller
    // the second record of a user list starts at offset 72, while in a group or connection list it
    // starts at sizeof(CvnUserInfo) with only its first 72 bytes in use. For other callers the two
    // sizes are equal.
    const std::size_t stride = form.user_list ? bytes : sizeof(CvnUserInfo);
    // Raw bytes rather than CvnUserInfo elements, because packed records do not lie at the
    // structure's own stride.
    std::vector<std::uint8_t> records;
    std::uint32_t received = 0;
    call.read_u16(n).receive_records(CVN_REC_USER_INFO, n, stride, bytes, EarlyEnd::Refuse, records,
                                     received);
    if (!call.ok()) return call.finish();
    cvn::net::SessionPtr<CvnUserInfo> block(nullptr, cvn::net::SessionFree{&sb});
    if (n > 0) {
        // The block has room for n full structures whatever the stride, so packed records fill
        // only its front part. A caller walking the list must step by the stride chosen above.
        if (Status s = cvn::net::session_alloc_array(sb, n, block); !s.ok()) return s;
        std::memcpy(static_cast<void*>(block.get()), records.data(), records.size());
    }
    // Must come before the outputs are set: if it fails, block frees the copy and the caller keeps
    // count 0 and a NULL list.
    if (Status s = call.finish(); !s.ok()) return s;
    *count = n;
    *list = block.release();
    return Status();
}

Status get_user(CvnContextRec* handle, char* user, CvnUserInfo** info) {
    constexpr const char* kFn = "CvnGetUser";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_user_name(sb, user, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, info, kFn, 3); !s.ok()) return s;
    *info = nullptr;
    Call call(*ctx);
    // Owns the record that read_record delivers, so a failure reported by finish does not leak it
    // and *info stays NULL.
    cvn::net::SessionPtr<void> held(nullptr, cvn::net::SessionFree{&sb});
    call.connect(Endpoint::Agent).request(kGetUserRequest, 1).text(user).response();
    if (Status s = call.read_record(CVN_REC_USER_INFO, held).finish(); !s.ok()) return s;
    *info = static_cast<CvnUserInfo*>(held.release());
    return Status();
}

Status set_user(CvnContextRec* handle, const CvnUserInfo* info) {
    constexpr const char* kFn = "CvnSetUser";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, info, kFn, 2); !s.ok()) return s;
    Call call(*ctx);
    // The record travels as one item of the same kind that get_user reads, so the request
    // announces 1.
    return call.connect(Endpoint::Agent)
        .request(kSetUserRequest, 1)
        .record(info, CVN_REC_USER_INFO)
        .response()
        .finish();
}

// The second argument of a call on one account name.
enum class Second { None, Text, Password };

// Calls on one account name that change it: the name, then an optional
// second argument that must be present (a password or the extended text).
// A password must be one that a later login can send.
Status one_account_call(CvnContextRec* handle, const char* function, std::uint16_t code, bool entry_kind,
                        char* name, Second kind, const char* second) {
    // Settles three things below: whether the second argument is checked, how many items are
    // announced, and which entry kind is sent.
    const bool has_second = kind != Second::None;
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, function, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_user_name(sb, name, function, 2); !s.ok()) return s;
    if (kind == Second::Password) {
        if (Status s = check_password(sb, second, function, 3); !s.ok()) return s;
    } else if (has_second) {
        if (Status s = check_arg_present(sb, second, function, 3); !s.ok()) return s;
    }
    // With the entry kind, a second argument makes it a user's entry.
    Call call(*ctx);
    // One item for the name, plus one each for the entry kind and the second argument: creating a
    // user sends 3, creating a group 2, setting a password 2, deleting or resetting 1.
    call.connect(Endpoint::Agent)
        .request(code, static_cast<std::int16_t>(1 + (entry_kind ? 1 : 0) + (has_second ? 1 : 0)));
    // The kind is inferred, not passed in: a new call that creates a user without a second
    // argument would go out as a group. It precedes the name in the request.
    if (entry_kind) call.u16(has_second ? kEntryUsers : kEntryGroups);
    call.text(name);
    if (has_second) call.text(second);
    return call.response().finish();
}

Status rename_user(CvnContextRec* handle, char* old_name, char* new_name) {
    constexpr const char* kFn = "CvnRenameUser";
    CvnContextRec* ctx = nullptr;
    if (Status s = agent_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_user_name(sb, old_name, kFn, 2); !s.ok()) return s;
    if (Status s = check_user_name(sb, new_name, kFn, 3); !s.ok()) return s;
    Call call(*ctx);
    // The old name goes first and the new one second. Nothing here compares them, so two equal
    // names are sent like any others.
    return call.connect(Endpoint::Agent)
        .request(kRenameRequest, 2)
        .text(old_name)
        .text(new_name)
        .response()
        .finish();
}

}  // namespace

CVNAPI_API int32_t CvnListUsers(CVN_HCTX context, const char* application, const char* database,
                                uint16_t* count, CvnUserInfo** users) {
    return guarded([&] {
        // The braces fill ListForm in field order: function, code, has_entry_kind, entry_kind,
        // user_list.
        return list_users({"CvnListUsers", kListRequest, true, kEntryUsers, true}, context, application,
                          database, count, users);
    });
}

CVNAPI_API int32_t CvnListExtUsers(CVN_HCTX context, const char* application, const char* database,
                                   uint16_t* count, CvnUserInfo** users) {
    return guarded([&] {
        // Differs from CvnListUsers only in the reported name and the request code; the entry kind
        // and the packed stride are the same.
        return list_users({"CvnListExtUsers", kExtListRequest, true, kEntryUsers, true}, context, application,
                          database, count, users);
    });
}

CVNAPI_API int32_t CvnListGroups(CVN_HCTX context, const char* application, const char* database,
                                 uint16_t* count, CvnUserInfo** groups) {
    return guarded([&] {
        // Shares its request code with CvnListUsers and is told apart by kEntryGroups. The final
        // false keeps full-size strides even for an API 4.0 caller.
        return list_users({"CvnListGroups", kListRequest, true, kEntryGroups, false}, context, application,
                          database, count, groups);
    });
}

CVNAPI_API int32_t CvnListConnections(CVN_HCTX context, uint16_t* count, CvnUserInfo** users) {
    return guarded([&] {
        // Without an entry kind the application and database are never read, so nullptr is passed
        // for both and the 0 is only a filler.
        return list_users({"CvnListConnections", kConnectionsRequest, false, 0, false}, context, nullptr,
                          nullptr, count, users);
    });
}

CVNAPI_API int32_t CvnGetUser(CVN_HCTX context, char* user, CvnUserInfo** info) {
    return guarded([&] { return get_user(context, user, info); });
}

CVNAPI_API int32_t CvnSetUser(CVN_HCTX context, const CvnUserInfo* info) {
    return guarded([&] { return set_user(context, info); });
}

CVNAPI_API int32_t CvnCreateUser(CVN_HCTX context, char* user, const char* password) {
    return guarded([&] {
        // Second::Password applies the password check before anything is sent, and having a second
        // argument marks the entry as a user.
        return one_account_call(context, "CvnCreateUser", kCreateRequest, true, user, Second::Password,
                                password);
    });
}

CVNAPI_API int32_t CvnCreateExtUser(CVN_HCTX context, char* user, const char* text) {
    return guarded([&] {
        // Second::Text asks only that the text be present; the password rules do not apply to it.
        return one_account_call(context, "CvnCreateExtUser", kCreateExtRequest, true, user, Second::Text,
                                text);
    });
}

CVNAPI_API int32_t CvnCreateGroup(CVN_HCTX context, char* group) {
    return guarded([&] {
        // Having no second argument is what turns this request, with the same code as
        // CvnCreateUser, into a group's creation.
        return one_account_call(context, "CvnCreateGroup", kCreateRequest, true, group, Second::None,
                                nullptr);
    });
}

CVNAPI_API int32_t CvnDeleteUser(CVN_HCTX context, char* name) {
    return guarded([&] {
        // Only the name is sent, with no entry kind, so the request itself does not say whether a
        // user or a group is meant.
        return one_account_call(context, "CvnDeleteUser", kDeleteRequest, false, name, Second::None, nullptr);
    });
}

CVNAPI_API int32_t CvnRenameUser(CVN_HCTX context, char* old_name, char* new_name) {
    return guarded([&] { return rename_user(context, old_name, new_name); });
}

CVNAPI_API int32_t CvnResetUser(CVN_HCTX context, char* user) {
    return guarded([&] {
        return one_account_call(context, "CvnResetUser", kResetRequest, false, user, Second::None, nullptr);
    });
}

CVNAPI_API int32_t CvnSetPassword(CVN_HCTX context, char* user, const char* password) {
    return guarded([&] {
        // The flag is false because the account is identified by name alone; the password still
        // counts as the second of two items.
        return one_account_call(context, "CvnSetPassword", kSetPasswordRequest, false, user, Second::Password,
                                password);
    });
}
