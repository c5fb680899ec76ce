// The annexed object exports: attach (CvnANXAddObject), delete, update and
// read one object, the catalogue of a cell and the list by user and time,
// and the deletions by cell and by user and time, each over the request
// routines of annex_requests.cpp and the file objects of annex_files.cpp.
#include <cstring>
#include <string>

#include "annex.hpp"
#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvnapi_srvobj.h"

using namespace cvn;
using namespace cvn::api;
using namespace cvn::api::annex;

namespace {

// Entry check that the exports here share: the session must have nothing pending and the call
// obeys the server-only rule. A failure is reported under the function name passed in, so a second
// pass under another name changes what the caller sees.
Status export_context(CvnContextRec* handle, const char* function, CvnContextRec** ctx) {
    return get_context(handle, ctx, CVN_PENDING_IDLE, CallRule::ServerOnly, function);
}

// Copies a fixed-width session field into a string of its own, which gives the object calls below
// a NUL-terminated name.
std::string session_text(const char* field, std::size_t width) {
    return std::string(cvn::net::session_name(field, width));
}

// Attaches an object in a fixed order: the argument checks, the temporary file object, the link
// request, then the rename to the final name. The link must come before the rename because its
// answer brings the object number that the file is named after.
Status add_object(CvnContextRec* handle, std::uint32_t count, const char (*names)[CVN_ANX_MEMBER_LEN],
                  std::uint16_t flags, CvnAnxDescriptor* d) {
    constexpr const char* kFn = "CvnANXAddObject";
    CvnContextRec* ctx = nullptr;
    if (Status s = export_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    // The argument numbers are positions in the exported signature: context is 1, the names 3 and
    // the descriptor 5.
    if (Status s = check_arg_present(sb, names, kFn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, d, kFn, 5); !s.ok()) return s;
    if (Status s = check_member_count(*ctx, count); !s.ok()) return s;
    const std::uint16_t kind = d->kind;
    // For files and URLs the flags must equal exactly one of the two storage values, so both
    // combined are refused here. A note passes with any flags, since they are overwritten further
    // down.
    if (flags != CVN_ANX_STORE_FILE && flags != CVN_ANX_STORE_TEXT && kind != CVN_ANX_NOTE) {
        // The message argument is read through a pointer as a 32-bit value, so the 16-bit flags
        // are widened into a local first.
        const std::uint32_t shown = flags;
        return report(sb, CVNAPI_ANX_STORAGE_FLAGS, CVN_MSG_ERROR, &shown, CVN_ARG_UINT32);
    }
    // Runs after the flags check, so a descriptor with both an unknown kind and bad flags gets the
    // flags message.
    if (kind != CVN_ANX_NOTE && kind != CVN_ANX_FILE && kind != CVN_ANX_URL) {
        const std::uint32_t shown = kind;
        return report(sb, CVNAPI_ANX_KIND, CVN_MSG_ERROR, &shown, CVN_ARG_UINT32);
    }
    // A note keeps its text in the descriptor, whatever flags were given.
    if (kind == CVN_ANX_NOTE) flags = CVN_ANX_STORE_TEXT;
    // From here on flags and kind are both known values, and each remaining test refuses one
    // pairing or an empty text. A file cannot live in the descriptor.
    if (kind == CVN_ANX_FILE && flags == CVN_ANX_STORE_TEXT)
        return report(sb, CVNAPI_ANX_FILE_STORAGE, CVN_MSG_ERROR);
    if (kind == CVN_ANX_URL && flags != CVN_ANX_STORE_TEXT)
        return report(sb, CVNAPI_ANX_URL_MODE, CVN_MSG_ERROR);
    // For a URL the text is the address itself. An empty file path is not caught here but left to
    // the file steps.
    if (kind == CVN_ANX_URL && d->text.parts.text[0] == '\0')
        return report(sb, CVNAPI_ANX_URL_EMPTY, CVN_MSG_ERROR);
    if (kind == CVN_ANX_NOTE && d->text.note[0] == '\0')
        return report(sb, CVNAPI_ANX_NOTE_EMPTY, CVN_MSG_ERROR);
    // Done before the temporary object exists, so a text that cannot travel costs no server work.
    if (Status s = check_texts(sb, *d); !s.ok()) return s;

    const bool file = (flags & CVN_ANX_STORE_FILE) != 0;
    // Declared before the first step that can fail after creation: each early return below runs
    // its destructor, which deletes the temporary object. Without a file it holds no name and the
    // destructor does nothing.
    TempFileObject temp(ctx);
    if (file) {
        // The size is compared before the upload, so a file over the limit never reaches the
        // server.
        if (Status s = check_file_size(ctx, d->text.parts.text); !s.ok()) return s;
        if (Status s = temp.fill(d->text.parts.text); !s.ok()) return s;
    }
    PackedNames packed;
    if (Status s = pack_names(sb, count, names, packed); !s.ok()) return s;
    // A failed link leaves the temporary object to temp, which removes it.
    if (Status s = link_object(ctx, count, packed, flags, *d); !s.ok()) return s;
    // Notes and URLs are complete once linked, as all their content went with the descriptor.
    if (!file) return Status();

    // link_object has just copied the assigned key into d, so this is the new object's number: 42
    // gives the file object "42".
    const std::string final_name = object_name(d->address.number);
    // The lock was taken under the temporary name and is given back before the rename. A failed
    // unlock skips the rename and goes to the cleanup below.
    Status placed = temp.release();
    if (placed.ok()) {
        const std::string app = session_text(sb.application, CVN_SESS_APP_LEN);
        const std::string db = session_text(sb.database, CVN_SESS_DB_LEN);
        placed = Status(CvnRenameObject(ctx, CVN_OBJ_ANNEX, app.c_str(), db.c_str(), temp.name().c_str(),
                                        final_name.c_str()));
    }
    // After the rename the temporary name no longer exists. Forgetting it keeps the destructor
    // from trying to delete it.
    if (placed.ok()) {
        temp.forget();
        return Status();
    }
    // The file could not take its final name: the object would point at
    // no file. Nothing of the attach is kept, and the failure is returned.
    (void)temp.remove();
    // The delete request needs somewhere to put the deleted descriptor. Its content and status are
    // dropped so that the caller gets the reason the file could not be placed.
    CvnAnxDescriptor removed{};
    (void)delete_link_object(ctx, d->address, &removed);
    return placed;
}

// Deletes the descriptor first, because the answer tells whether a file object belongs to it. The
// file is removed in a second step with its own context check.
Status delete_object(CvnContextRec* handle, const CvnCellAddress* address) {
    constexpr const char* kFn = "CvnANXDeleteObject";
    CvnContextRec* ctx = nullptr;
    if (Status s = export_context(handle, kFn, &ctx); !s.ok()) return s;
    if (Status s = check_arg_present(*ctx->session, address, kFn, 2); !s.ok()) return s;
    CvnAnxDescriptor gone{};
    if (Status s = delete_link_object(ctx, *address, &gone); !s.ok()) return s;
    // Objects kept in the descriptor have no file on the server, so the work ends here.
    if ((gone.storage_flags & CVN_ANX_STORE_FILE) == 0) return Status();
    CvnContextRec* again = nullptr;
    // From this point failures carry the name CvnRemoveANX instead of CvnANXDeleteObject.
    if (Status s = export_context(handle, kRemoveName, &again); !s.ok()) return s;
    if (Status s = check_arg_present(*again->session, address, kRemoveName, 2); !s.ok()) return s;
    // The file object is named by the address the caller gave.
    CvnAnxDescriptor named{};
    // Only the storage flag and the number are filled, the two fields remove_file_objects reads.
    // Without the flag it would skip the element and leave the file in place.
    named.storage_flags = CVN_ANX_STORE_FILE;
    named.address.number = address->number;
    return remove_file_objects(again, std::span<const CvnAnxDescriptor>(&named, 1));
}

// Changes the descriptor, the file content or both. The new content is uploaded to a temporary
// object before the update request, so an unreadable local file fails while the linked object is
// still untouched.
Status update_object(CvnContextRec* handle, const CvnCellAddress* address, std::uint16_t mode,
                     const CvnAnxDescriptor* d) {
    constexpr const char* kFn = "CvnANXUpdateObject";
    CvnContextRec* ctx = nullptr;
    if (Status s = export_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, address, kFn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, d, kFn, 4); !s.ok()) return s;
    const std::uint32_t shown_mode = mode;
    // A range test, which relies on the three mode values lying next to each other with the file
    // mode lowest and the combined mode highest.
    if (mode < CVN_ANX_MODE_FILE || mode > CVN_ANX_MODE_BOTH)
        return report(sb, CVNAPI_ANX_MODE, CVN_MSG_ERROR, &shown_mode, CVN_ARG_UINT32);
    // Notes and URLs have no file object, so the two modes that touch a file are refused for them.
    if (d->kind == CVN_ANX_NOTE && mode != CVN_ANX_MODE_DESCRIPTOR)
        return report(sb, CVNAPI_ANX_NOTE_MODE, CVN_MSG_ERROR);
    if (d->kind == CVN_ANX_URL && mode != CVN_ANX_MODE_DESCRIPTOR)
        return report(sb, CVNAPI_ANX_URL_MODE, CVN_MSG_ERROR);
    if (Status s = check_texts(sb, *d); !s.ok()) return s;

    // File mode replaces the content whatever kind the descriptor states. In the combined mode the
    // kind must be a file; notes and URLs were already turned away above.
    const bool replace_file =
        mode == CVN_ANX_MODE_FILE || (mode == CVN_ANX_MODE_BOTH && d->kind == CVN_ANX_FILE);
    TempFileObject temp(ctx);
    if (replace_file) {
        // The local path is read from the descriptor's text in file mode too, so d must carry it
        // even when only the content changes.
        if (Status s = check_file_size(ctx, d->text.parts.text); !s.ok()) return s;
        if (Status s = temp.fill(d->text.parts.text); !s.ok()) return s;
    }
    // If the request fails, temp goes out of scope and takes the uploaded content with it.
    if (Status s = update_link_object(ctx, *address, mode, *d); !s.ok()) return s;
    if (!replace_file) return Status();

    CvnContextRec* again = nullptr;
    // This and the next returns also leave through temp's destructor, so the temporary object is
    // not left behind when the second context check fails.
    if (Status s = export_context(handle, kRemoveName, &again); !s.ok()) return s;
    if (Status s = check_arg_present(*again->session, address, kRemoveName, 2); !s.ok()) return s;
    // The new content takes the old one's place in one server-side copy
    // onto the object's file (named by the address, whose number the
    // update keeps); only then is the temporary object removed. Until the
    // copy has succeeded the old content stays whole.
    const std::string app = session_text(sb.application, CVN_SESS_APP_LEN);
    const std::string db = session_text(sb.database, CVN_SESS_DB_LEN);
    // The same decimal naming as in add_object, so the copy lands on the file that the attach
    // created.
    const std::string file_name = object_name(address->number);
    // The copy reads the temporary object by name, and the lock on it is given back first.
    if (Status s = temp.release(); !s.ok()) return s;
    if (Status s = Status(CvnCopyObject(again, again, CVN_OBJ_ANNEX, app.c_str(), app.c_str(), db.c_str(),
                                        db.c_str(), temp.name().c_str(), file_name.c_str()));
        !s.ok()) {
        return s;
    }
    // Called explicitly so that a failed delete reaches the caller; the destructor would discard
    // the status. The name is cleared either way, so the destructor does not try again.
    return temp.remove();
}

// Reads the descriptor in every mode, since its kind decides whether there is a file to fetch.
// Path and d are each required only when the mode uses them.
Status get_object(CvnContextRec* handle, const CvnCellAddress* address, const char* path, std::uint16_t mode,
                  CvnAnxDescriptor* d) {
    constexpr const char* kFn = "CvnANXGetObject";
    CvnContextRec* ctx = nullptr;
    if (Status s = export_context(handle, kFn, &ctx); !s.ok()) return s;
    CvnSessionBlock& sb = *ctx->session;
    if (Status s = check_arg_present(sb, address, kFn, 2); !s.ok()) return s;
    const std::uint32_t shown_mode = mode;
    if (mode < CVN_ANX_MODE_FILE || mode > CVN_ANX_MODE_BOTH)
        return report(sb, CVNAPI_ANX_MODE, CVN_MSG_ERROR, &shown_mode, CVN_ARG_UINT32);
    // Written as two exclusions so that the combined mode sets both: file mode gives true and
    // false, descriptor mode false and true, combined true and true.
    const bool want_file = mode != CVN_ANX_MODE_DESCRIPTOR;
    const bool want_descriptor = mode != CVN_ANX_MODE_FILE;
    if (want_file) {
        if (Status s = check_arg_present(sb, path, kFn, 3); !s.ok()) return s;
    }
    if (want_descriptor) {
        if (Status s = check_arg_present(sb, d, kFn, 5); !s.ok()) return s;
    }
    // Received into a local because d may be null in file mode.
    CvnAnxDescriptor got{};
    if (Status s = get_link_object(*ctx, *address, path, got); !s.ok()) return s;
    // Handed over before the file is fetched, so in the combined mode d is filled even if the
    // steps below return an error.
    if (want_descriptor) *d = got;
    if (!want_file) return Status();
    // The stored kind is known only now, so this mode error can come after a successful request,
    // unlike the range check above.
    if (got.kind == CVN_ANX_NOTE || got.kind == CVN_ANX_URL)
        return report(sb, CVNAPI_ANX_MODE, CVN_MSG_ERROR, &shown_mode, CVN_ARG_UINT32);
    // Goes through the exported call, which checks the context and arguments again under its own
    // name and locks the file object while reading.
    return Status(CvnGetANX(ctx, path, address));
}

// The output pair of the list calls: checked, then cleared.
Status check_outputs(CvnSessionBlock& sb, std::uint32_t* count, CvnAnxDescriptor** list, const char* fn) {
    // Both pointers are checked before either is written, so a null list leaves the caller's count
    // as it was.
    if (Status s = check_arg_present(sb, count, fn, 4); !s.ok()) return s;
    if (Status s = check_arg_present(sb, list, fn, 5); !s.ok()) return s;
    *count = 0;
    *list = nullptr;
    // Past this point a failing call leaves the caller with count 0 and a null list until hand_out
    // runs.
    return Status();
}

// Passes ownership of the array to the caller. After release() the list no longer frees the block,
// so this must come after the last step whose failure should discard the result.
void hand_out(DescriptorList& got, std::uint32_t* count, CvnAnxDescriptor** list) {
    *count = got.count;
    *list = got.block.release();
}

// The context of a call that lists the objects of a cell: the member names
// present, the output pair checked and cleared, the count in range, the names
// packed for the request.
Status cell_list_context(CvnContextRec* handle, const char* fn, std::uint32_t member_count,
                         const char (*names)[CVN_ANX_MEMBER_LEN], std::uint32_t* count,
                         CvnAnxDescriptor** list, CvnContextRec** ctx, PackedNames& packed) {
    if (Status s = export_context(handle, fn, ctx); !s.ok()) return s;
    CvnContextRec& c = **ctx;
    CvnSessionBlock& sb = *c.session;
    // The names are checked before the outputs, so missing names return with the output pair
    // untouched.
    if (Status s = check_arg_present(sb, names, fn, 3); !s.ok()) return s;
    if (Status s = check_outputs(sb, count, list, fn); !s.ok()) return s;
    // Must precede the packing, which sizes its block from the count at 81 bytes a name: 3 members
    // take 243 bytes.
    if (Status s = check_member_count(c, member_count); !s.ok()) return s;
    return pack_names(sb, member_count, names, packed);
}

// The context of a call that lists objects by user and time: the output
// pair checked and cleared.
Status user_list_context(CvnContextRec* handle, const char* fn, std::uint32_t* count, CvnAnxDescriptor** list,
                         CvnContextRec** ctx) {
    if (Status s = export_context(handle, fn, ctx); !s.ok()) return s;
    return check_outputs(*(*ctx)->session, count, list, fn);
}

// The deleted objects handed out, then the server files of those stored as
// files removed.
Status hand_out_deleted(CvnContextRec* ctx, DescriptorList& got, std::uint32_t* count,
                        CvnAnxDescriptor** list) {
    // The span is taken before hand_out, since release() empties the pointer in got. The memory
    // itself lives on in the caller's hands, so the span stays valid for the removal.
    const std::span<const CvnAnxDescriptor> deleted(got.block.get(), got.count);
    hand_out(got, count, list);
    // The descriptors are already deleted on the server, so the caller keeps the list even when
    // removing a file fails and an error is returned.
    return remove_file_objects(ctx, deleted);
}

// Read-only counterpart of delete_cell: the same preparation and order, but nothing is removed
// afterwards. Each element keeps its member names block, which passes to the caller with the
// array.
Status get_catalog(CvnContextRec* handle, std::uint32_t member_count, const char (*names)[CVN_ANX_MEMBER_LEN],
                   std::uint32_t* count, CvnAnxDescriptor** list) {
    CvnContextRec* ctx = nullptr;
    PackedNames packed;
    if (Status s =
            cell_list_context(handle, "CvnANXGetCatalog", member_count, names, count, list, &ctx, packed);
        !s.ok())
        return s;
    DescriptorList got;
    if (Status s = catalog_objects(*ctx, packed, member_count, got); !s.ok()) return s;
    // Sorted while got still owns the block. An empty answer makes a span of length zero.
    sort_by_number(std::span<CvnAnxDescriptor>(got.block.get(), got.count));
    hand_out(got, count, list);
    return Status();
}

Status list_objects(CvnContextRec* handle, const char* user, std::uint32_t time, std::uint32_t* count,
                    CvnAnxDescriptor** list) {
    CvnContextRec* ctx = nullptr;
    if (Status s = user_list_context(handle, "CvnANXListObjects", count, list, &ctx); !s.ok()) return s;
    DescriptorList got;
    if (Status s = list_link_objects(*ctx, user, time, got); !s.ok()) return s;
    // The second coordinate leads: an object at first 5, second 1 comes before one at first 1,
    // second 2.
    sort_by_cell(std::span<CvnAnxDescriptor>(got.block.get(), got.count));
    hand_out(got, count, list);
    return Status();
}

Status delete_cell(CvnContextRec* handle, std::uint32_t member_count, const char (*names)[CVN_ANX_MEMBER_LEN],
                   std::uint32_t* count, CvnAnxDescriptor** list) {
    CvnContextRec* ctx = nullptr;
    PackedNames packed;
    if (Status s = cell_list_context(handle, "CvnANXDeleteCellObjects", member_count, names, count, list,
                                     &ctx, packed);
        !s.ok())
        return s;
    DescriptorList got;
    // The server deletes the descriptors and answers with them in one exchange. On failure the
    // outputs stay cleared and no file is touched.
    if (Status s = delete_cell_objects(ctx, member_count, packed, got); !s.ok()) return s;
    sort_by_number(std::span<CvnAnxDescriptor>(got.block.get(), got.count));
    // The sort above also sets the order in which the files are removed, here by ascending object
    // number.
    return hand_out_deleted(ctx, got, count, list);
}

// Same path as list_objects up to the sort, but the request deletes what it returns, so the files
// of those objects must go as well.
Status purge_objects(CvnContextRec* handle, const char* user, std::uint32_t time, std::uint32_t* count,
                     CvnAnxDescriptor** list) {
    CvnContextRec* ctx = nullptr;
    if (Status s = user_list_context(handle, "CvnANXPurgeObjects", count, list, &ctx); !s.ok()) return s;
    DescriptorList got;
    if (Status s = purge_link_objects(ctx, user, time, got); !s.ok()) return s;
    sort_by_cell(std::span<CvnAnxDescriptor>(got.block.get(), got.count));
    return hand_out_deleted(ctx, got, count, list);
}

}  // namespace

// The descriptor is both input and output: on a successful link it receives the new object's key.
// The storage flags have no effect for a note.
CVNAPI_API int32_t CvnANXAddObject(CVN_HCTX context, uint32_t member_count,
                                   const char (*member_names)[CVN_ANX_MEMBER_LEN], uint16_t storage_flags,
                                   CvnAnxDescriptor* descriptor) {
    return guarded(
        [&] { return add_object(context, member_count, member_names, storage_flags, descriptor); });
}

CVNAPI_API int32_t CvnANXDeleteObject(CVN_HCTX context, const CvnCellAddress* address) {
    return guarded([&] { return delete_object(context, address); });
}

CVNAPI_API int32_t CvnANXUpdateObject(CVN_HCTX context, const CvnCellAddress* address, uint16_t mode,
                                      const CvnAnxDescriptor* descriptor) {
    return guarded([&] { return update_object(context, address, mode, descriptor); });
}

// The path may be null in descriptor mode, and the descriptor may be null in file mode.
CVNAPI_API int32_t CvnANXGetObject(CVN_HCTX context, const CvnCellAddress* address, const char* path,
                                   uint16_t mode, CvnAnxDescriptor* descriptor) {
    return guarded([&] { return get_object(context, address, path, mode, descriptor); });
}

CVNAPI_API int32_t CvnANXGetCatalog(CVN_HCTX context, uint32_t member_count,
                                    const char (*member_names)[CVN_ANX_MEMBER_LEN], uint32_t* count,
                                    CvnAnxDescriptor** list) {
    return guarded([&] { return get_catalog(context, member_count, member_names, count, list); });
}

// An error return can come with a filled list, when the descriptors were deleted but a file object
// could not be removed. The caller owns the list in that case too.
CVNAPI_API int32_t CvnANXDeleteCellObjects(CVN_HCTX context, uint32_t member_count,
                                           const char (*member_names)[CVN_ANX_MEMBER_LEN], uint32_t* count,
                                           CvnAnxDescriptor** list) {
    return guarded([&] { return delete_cell(context, member_count, member_names, count, list); });
}

CVNAPI_API int32_t CvnANXListObjects(CVN_HCTX context, const char* user, uint32_t time, uint32_t* count,
                                     CvnAnxDescriptor** list) {
    return guarded([&] { return list_objects(context, user, time, count, list); });
}

// As with the deletion by cell, count and list can be set although the result is an error.
CVNAPI_API int32_t CvnANXPurgeObjects(CVN_HCTX context, const char* user, uint32_t time, uint32_t* count,
                                      CvnAnxDescriptor** list) {
    return guarded([&] { return purge_objects(context, user, time, count, list); });
}
