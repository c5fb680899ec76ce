// cvbapi's security family: users and groups, access records, the server's
// global state, filters and calculation lists. Each plain export is one row
// (forwarding.hpp does the rest); the exports that read before they write or
// give a flag beside a list follow the rows.
#include "cvbapi.h"
#include "cvnapi_filters.h"
#include "cvnapi_security.h"
#include "forwarding.hpp"

using namespace cvn::basic;
using cvn::Status;

namespace {

// The user and group setters: the Basic user record's texts trimmed in place
// and copied into a cleared C record.
Status set_user(CvnContextRec* ctx, void* record) {
    // c lives on this frame and is handed to record_in to be filled, so it has to stay in scope
    // until CvnSetUser returns.
    CvnUserInfo c{};
    // Without a context the record is withheld too: record_in gets NULL, and the Basic program's
    // record is neither read nor trimmed. CvnSetUser is still called, so the answer is the client
    // API's own. The CvbSetUser and CvbSetGroup rows both end here, as a group travels in the same
    // record as a user.
    return CvnSetUser(ctx, record_in(kUserMap, ctx != nullptr ? record : nullptr, c));
}

// The access setters pass the one record the Basic program gives.
Status set_app_access(CvnContextRec* ctx, void* record) {
    CvnAppAccess c{};
    // The map and the C type belong together: kAppAccessMap describes how the Basic record's
    // fields land in a CvnAppAccess. As in set_user, a NULL context keeps the Basic record
    // untouched.
    const CvnAppAccess* one = record_in(kAppAccessMap, ctx != nullptr ? record : nullptr, c);
    // The count is fixed at 1 because c is a single record on this frame. The export's own second
    // parameter is ignored, so a larger number there cannot make the client API read past c.
    return CvnSetApplicationAccess(ctx, 1, one);
}
// The same path as set_app_access, with the database access map and record type; the count of 1 is
// fixed here for the same reason.
Status set_db_access(CvnContextRec* ctx, void* record) {
    CvnDbAccess c{};
    const CvnDbAccess* one = record_in(kDbAccessMap, ctx != nullptr ? record : nullptr, c);
    return CvnSetDatabaseAccess(ctx, 1, one);
}

// A C flag byte given back as the Integer 0 or 1 beside the call's result.
template <class Fn>
Status with_flag(CvnContextRec* ctx, std::int16_t* out, Fn&& fn) {
    // Starts at 0 so that a call that succeeds without writing the flag still gives a defined
    // answer.
    std::uint8_t flag = 0;
    // Direct initialisation lets fn return either a plain number, as CvbGetFilter's lambda does,
    // or the Status of list_out, as CvbGetCalcList's does.
    const Status rc(fn(&flag));
    // On a failure the caller's Integer keeps its earlier value, so a Basic program has to look at
    // the result before it reads the flag. A NULL out is allowed and merely drops the flag.
    if (rc.ok() && ctx != nullptr && out != nullptr) *out = boolean_out(flag);
    return rc;
}

// names_in hands its callback an untyped array. The list setters take the names as one flat run of
// characters, not as an array of pointers like the one apply_change_files passes, so a cast is
// enough.
const char* names(const void* array) {
    return static_cast<const char*>(array);
}

// The list setters: the names trimmed first, then the text list split (a
// group or calculation list must hold exactly count names; a filter list
// takes at most count, and no more than the text holds). A filter list text
// that names nobody, though count asks for names, is refused as a missing
// list: sent as it stands it would empty the filter's user list.
Status set_group_list(CvnContextRec* ctx, char* name, const char* list, std::int32_t count) {
    // The callback leaves its own number unused and sends I(count), which is right only under
    // CountRule::Exact, where the text must hold exactly count names. The 4 is the list's place
    // among CvnSetGroupList's arguments, counted from 1 with the context first.
    return names_in(ctx, list, integer_arg(count), 31, CountRule::Exact, "CvnSetGroupList", 4,
                    [&](void* a, std::uint32_t) { return CvnSetGroupList(ctx, name, I(count), names(a)); });
}
Status set_filter_list(CvnContextRec* ctx, char* app, char* db, char* filter, const char* list,
                       std::int32_t count) {
    // Counted from 1 in CvnSetFilterList's arguments: context, application, database, filter,
    // count, list. It is a named constant because the refusal below takes its address and names_in
    // reports with the same number.
    constexpr std::uint16_t kListPosition = 6;
    // With a count of 3 and a text that splits into no names, the call ends here with
    // CVNAPI_MISSING_ARG, and nothing is sent. A count of zero or less is not refused here: it
    // goes on to names_in, so asking for no names stays distinct from a text that failed to name
    // any. A NULL context or list also goes on, which keeps text_list_elements from being given
    // NULL.
    if (ctx != nullptr && list != nullptr && integer_arg(count) > 0 && text_list_elements(list).empty())
        return cvn::api::report_refusal(ctx, CVNAPI_MISSING_ARG, CVN_MSG_ERROR, &kListPosition,
                                        CVN_ARG_UINT16, "CvnSetFilterList", CVN_ARG_STRING);
    // AtMost is why this callback, unlike those of the other two setters, uses the number it is
    // given: for a count of 5 and a text with three names, n is 3, and sending 5 would announce
    // names that the array does not hold.
    return names_in(ctx, list, integer_arg(count), 31, CountRule::AtMost, "CvnSetFilterList", kListPosition,
                    [&](void* a, std::uint32_t n) {
                        // The narrowing loses nothing for a positive count, since n does not
                        // exceed count and count has already been brought to a 16-bit Integer.
                        return CvnSetFilterList(ctx, app, db, filter, static_cast<std::uint16_t>(n),
                                                names(a));
                    });
}
Status set_calc_list(CvnContextRec* ctx, char* user, char* app, char* db, std::uint8_t flag, const char* list,
                     std::int32_t count) {
    // The 7 is the list's place in CvnSetCalcList's arguments, one further than in the filter
    // setter because flag stands before the count. I(count) can be sent in place of the callback's
    // number because the rule is Exact.
    return names_in(
        ctx, list, integer_arg(count), 9, CountRule::Exact, "CvnSetCalcList", 7,
        [&](void* a, std::uint32_t) { return CvnSetCalcList(ctx, user, app, db, flag, I(count), names(a)); });
}

}  // namespace

// A row gives the export's name, its parameters and the expression that answers it. The expression
// uses ctx, which is no parameter of the row, so it must come from the macro passed as X; each row
// also calls its context handle c, and a new row should do the same. Commas in an expression
// belong inside parentheses, because the preprocessor splits X's arguments at any other. The
// number after ctx in list_out is the kind of the list kept: users and groups share CvnUserInfo
// but are kinds 1 and 2. Renaming, deleting and reading a group go through the user calls.
#define CVB_SECURITY_EXPORTS(X)                                                                              \
    X(CvbListUsers, (int32_t c, char* app, char* db, int16_t* n),                                            \
      list_out(ctx, 1, n,                                                                                    \
               [&](uint16_t* k, CvnUserInfo** a) { return CvnListUsers(ctx, T(app), T(db), k, a); }))        \
    X(CvbListConnections, (int32_t c, int16_t * n),                                                          \
      list_out(ctx, 1, n, [&](uint16_t* k, CvnUserInfo** a) { return CvnListConnections(ctx, k, a); }))      \
    X(CvbListGroups, (int32_t c, char* app, char* db, int16_t* n),                                           \
      list_out(ctx, 2, n,                                                                                    \
               [&](uint16_t* k, CvnUserInfo** a) { return CvnListGroups(ctx, T(app), T(db), k, a); }))       \
    X(CvbListLocks, (int32_t c, char* app, char* db, int16_t* n),                                            \
      list_out(ctx, 5, n,                                                                                    \
               [&](uint16_t* k, CvnLockInfo** a) { return CvnListLocks(ctx, T(app), T(db), k, a); }))        \
    X(CvbRemoveLocks, (int32_t c, char* app, char* db, int32_t value),                                       \
      CvnRemoveLocks(ctx, T(app), T(db), static_cast<uint32_t>(value)))                                      \
    X(CvbCreateUser, (int32_t c, char* user, char* password), CvnCreateUser(ctx, T(user), T(password)))      \
    X(CvbRenameUser, (int32_t c, char* from, char* to), CvnRenameUser(ctx, T(from), T(to)))                  \
    X(CvbAddToGroup, (int32_t c, char* first, char* second), CvnAddToGroup(ctx, T(first), T(second)))        \
    X(CvbDeleteFromGroup, (int32_t c, char* first, char* second),                                            \
      CvnDeleteFromGroup(ctx, T(first), T(second)))                                                          \
    X(CvbRenameGroup, (int32_t c, char* from, char* to), CvnRenameUser(ctx, T(from), T(to)))                 \
    X(CvbDeleteUser, (int32_t c, char* user), CvnDeleteUser(ctx, T(user)))                                   \
    X(CvbCreateGroup, (int32_t c, char* group), CvnCreateGroup(ctx, T(group)))                               \
    X(CvbDeleteGroup, (int32_t c, char* group), CvnDeleteUser(ctx, T(group)))                                \
    X(CvbGetUser, (int32_t c, char* user, void* record),                                                     \
      record_out<CvnUserInfo>(ctx, kUserMap, record, sizeof(BasicUser),                                      \
                              [&](CvnUserInfo** r) { return CvnGetUser(ctx, T(user), r); }))                 \
    X(CvbGetGroup, (int32_t c, char* group, void* record),                                                   \
      record_out<CvnUserInfo>(ctx, kUserMap, record, sizeof(BasicUser),                                      \
                              [&](CvnUserInfo** r) { return CvnGetUser(ctx, T(group), r); }))                \
    X(CvbSetUser, (int32_t c, void* record), set_user(ctx, record))                                          \
    X(CvbSetGroup, (int32_t c, void* record), set_user(ctx, record))                                         \
    X(CvbSetPassword, (int32_t c, char* user, char* password), CvnSetPassword(ctx, T(user), T(password)))    \
    X(CvbGetGroupList, (int32_t c, char* name, int16_t* n),                                                  \
      list_out(ctx, 11, n, [&](uint16_t* k, char** a) { return CvnGetGroupList(ctx, T(name), k, a); }))      \
    X(CvbSetGroupList, (int32_t c, char* name, char* list, int32_t count),                                   \
      set_group_list(ctx, T(name), list, count))                                                             \
    X(CvbGetApplicationAccess, (int32_t c, char* user, char* app, int16_t* n),                               \
      list_out(ctx, 3, n, [&](uint16_t* k, CvnAppAccess** a) {                                               \
          return CvnGetApplicationAccess(ctx, T(user), T(app), k, a);                                        \
      }))                                                                                                    \
    X(CvbSetApplicationAccess, (int32_t c, int32_t /*ignored*/, void* record), set_app_access(ctx, record))  \
    X(CvbGetDatabaseAccess, (int32_t c, char* user, char* app, char* db, int16_t* n),                        \
      list_out(ctx, 4, n, [&](uint16_t* k, CvnDbAccess** a) {                                                \
          return CvnGetDatabaseAccess(ctx, T(user), T(app), T(db), k, a);                                    \
      }))                                                                                                    \
    X(CvbSetDatabaseAccess, (int32_t c, int32_t /*ignored*/, void* record), set_db_access(ctx, record))      \
    X(CvbGetGlobalState, (int32_t c, void* record),                                                          \
      record_out<CvnGlobalState>(ctx, kGlobalStateMap, record, sizeof(BasicGlobalState),                     \
                                 [&](CvnGlobalState** r) { return CvnGetGlobalState(ctx, r); }))             \
    X(CvbListFilters, (int32_t c, char* app, char* db, int16_t* n),                                          \
      list_out(ctx, 12, n, [&](uint16_t* k, char** a) { return CvnListFilters(ctx, T(app), T(db), k, a); })) \
    X(CvbGetFilter, (int32_t c, char* app, char* db, char* filter, int16_t* flag, int16_t* access),          \
      with_flag(ctx, flag, [&](uint8_t* f) {                                                                 \
          uint16_t a = 0;                                                                                    \
          const int32_t rc = CvnGetFilter(ctx, T(app), T(db), T(filter), f, &a);                             \
          if (rc == 0 && ctx != nullptr && access != nullptr) *access = static_cast<int16_t>(a);             \
          return rc;                                                                                         \
      }))                                                                                                    \
    X(CvbSetFilter, (int32_t c, char* app, char* db, char* filter, int32_t flag, int32_t access),            \
      CvnSetFilter(ctx, T(app), T(db), T(filter), B(flag), I(access)))                                       \
    X(CvbSetFilterRow, (int32_t c, char* row, int32_t access), CvnSetFilterRow(ctx, row, I(access)))         \
    X(CvbVerifyFilterRow, (int32_t c, char* row), CvnVerifyFilterRow(ctx, row))                              \
    X(CvbGetFilterList, (int32_t c, char* app, char* db, char* filter, int16_t* n),                          \
      list_out(ctx, 13, n, [&](uint16_t* k, char** a) {                                                      \
          return CvnGetFilterList(ctx, T(app), T(db), T(filter), k, a);                                      \
      }))                                                                                                    \
    X(CvbSetFilterList, (int32_t c, char* app, char* db, char* filter, char* list, int32_t count),           \
      set_filter_list(ctx, T(app), T(db), T(filter), list, count))                                           \
    X(CvbDeleteFilter, (int32_t c, char* app, char* db, char* filter),                                       \
      CvnDeleteFilter(ctx, T(app), T(db), T(filter)))                                                        \
    X(CvbRenameFilter, (int32_t c, char* app, char* db, char* from, char* to),                               \
      CvnRenameFilter(ctx, T(app), T(db), T(from), T(to)))                                                   \
    X(CvbCopyFilter,                                                                                         \
      (int32_t c, int32_t value, char* app_from, char* db_from, char* app_to, char* db_to, char* from,       \
       char* to),                                                                                            \
      CvnCopyFilter(ctx, static_cast<uint32_t>(value), T(app_from), T(db_from), T(app_to), T(db_to),         \
                    T(from), T(to)))                                                                         \
    X(CvbVerifyFilter, (int32_t c, char* app, char* db), CvnVerifyFilter(ctx, T(app), T(db)))                \
    X(CvbGetCalcList, (int32_t c, char* user, char* app, char* db, int16_t* flag, int16_t* n),               \
      with_flag(ctx, flag, [&](uint8_t* f) {                                                                 \
          return list_out(ctx, 14, n, [&](uint16_t* k, char** a) {                                           \
              return CvnGetCalcList(ctx, T(user), T(app), T(db), f, k, a);                                   \
          });                                                                                                \
      }))                                                                                                    \
    X(CvbSetCalcList, (int32_t c, char* user, char* app, char* db, int32_t flag, char* list, int32_t count), \
      set_calc_list(ctx, T(user), T(app), T(db), B(flag), list, count))

// The rows become functions here, below the helpers that their expressions name. In
// CvbGetCalcList, with_flag encloses list_out, so the flag is stored only when the list was
// delivered as well; in CvbGetFilter the access value is stored inside the lambda, just before the
// flag.
CVB_SECURITY_EXPORTS(CVB_DEFINE_EXPORT)

// The global state is read, overlaid with the Basic fields and written, so
// that the C fields the Basic record does not carry keep the server's
// values; a failed read starts from a cleared record.
CVBAPI_API int32_t CvbSetGlobalState(int32_t c, void* record) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        // Has to come first, since the steps below reach through ctx for its instance. There is
        // nothing to read or overlay without a context, so the setter is called with NULLs and its
        // answer is returned.
        if (ctx == nullptr) return CvnSetGlobalState(nullptr, nullptr);
        // Starts as NULL so that owned gets a defined pointer even if the read fails without
        // writing one.
        CvnGlobalState* handed = nullptr;
        CvnGlobalState out{};
        // got only decides whether the server's values are taken over; it is not returned. The
        // program sees the result of the write alone.
        const std::int32_t got = CvnGetGlobalState(ctx, &handed);
        // The owner is declared inside the if, so the block that was read is released at the end
        // of this statement, whether or not its content was used. out therefore takes a copy of
        // the record and does not point into the block.
        if (const InstanceBlock<CvnGlobalState> read = owned(ctx->instance, handed);
            got == 0 && read != nullptr)
            out = *read;
        // Stands between the two client API calls, and runs whether or not the read worked, so
        // that messages from the read, which the program did not ask for, are not left among those
        // of the write.
        reset_stack(ctx->instance);
        // Must follow the copy from the server: in the other order the server's values would
        // replace the ones that the program wants to set.
        if (record != nullptr) from_basic(kGlobalStateMap, record, &out);
        // Without a Basic record the setter is given NULL, not out, so the values just read are
        // not written back as if the program had asked for it.
        return CvnSetGlobalState(ctx, record != nullptr ? &out : nullptr);
    });
}

// A filter row by rule 5; its access value is written when a row came back.
CVBAPI_API int32_t CvbGetFilterRow(int32_t c, char* buffer, int32_t length, int16_t* access) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        std::uint16_t value = 0;
        // Tells a delivered row from a successful call that had no row to give. It stays false as
        // well if the lambda below is not run, and access is then left alone.
        bool came = false;
        const Status rc = text_out_of(ctx, buffer, length, [&](char** row) {
            const std::int32_t r = CvnGetFilterRow(ctx, row, &value);
            // The result is tested first, so *row is looked at only after a successful call. The
            // lambda can return just the number, so the row's presence and its access value leave
            // through captured variables.
            came = r == 0 && *row != nullptr;
            return r;
        });
        // Both tests are needed: rc also covers the handing over of the text, while came covers an
        // empty answer. The cast keeps the 16 bits as they are, since Basic's Integer is signed: 5
        // stays 5, and 65535 would arrive as -1.
        if (rc.ok() && came && access != nullptr) *access = static_cast<std::int16_t>(value);
        return rc;
    });
}
