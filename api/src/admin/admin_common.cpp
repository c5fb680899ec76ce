// The pieces the application and database calls share: name-only agent
// exchanges, the active names of the session block, pair lists from the
// agent, and the folder listing and renaming of the local store.
#include "admin_common.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>

#include "api_guard.hpp"
#include "cvn/api/call.hpp"
#include "object_store.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnapi_objects.h"
#include "cvnsys_file.h"
#include "mbtext32.h"

namespace cvn::api {

// Runs the small agent exchanges and the local store's folder operations on behalf of the
// application and database calls. An exchange is one chain on a Call: connect to the agent,
// request with the number of items, the items in order, response, then finish, which yields the
// status. The folder helpers turn names into a path with build_local_dir and act on that path. The
// context's session block is shared state: its active name fields are compared and set here, and
// refusals are reported against it.
Status name_request(CvnContextRec& ctx, std::uint16_t code, std::initializer_list<const char*> names) {
    Call call(ctx);
    call.connect(Endpoint::Agent).request(code, static_cast<std::int16_t>(names.size()));
    for (const char* name : names) call.text(name);
    return call.response().finish();
}

Status name_request_u16(CvnContextRec& ctx, std::uint16_t code, std::initializer_list<const char*> names,
                        std::uint16_t value) {
    Call call(ctx);
    // The announced count includes the trailing number: two names and the value make 3 items.
    call.connect(Endpoint::Agent).request(code, static_cast<std::int16_t>(names.size() + 1));
    for (const char* name : names) call.text(name);
    return call.u16(value).response().finish();
}

bool is_active_name(const CvnContextRec& ctx, const char* field, std::size_t width,
                    const char* name) noexcept {
    if (name == nullptr) return false;
    // The field is measured within its width, so one filled to the last byte without a terminator
    // is not read past its end.
    const auto length = static_cast<std::int32_t>(::strnlen(field, width));
    return GCStrcmp(ctx.locale_handle, field, length, name, -1, GC_CMP_IGNORE_CASE) == 0;
}

void set_active_name(char* field, std::size_t width, const char* name) noexcept {
    std::memset(field, 0, width);
    // At most width - 1 bytes are copied, so the zero fill leaves a terminator: a 9-byte field
    // takes 8 bytes of a longer name. The field is cleared first, so name must not point into it.
    if (name != nullptr) std::memcpy(field, name, ::strnlen(name, width - 1));
}

Status receive_pair_list(CvnContextRec& ctx, std::uint16_t code, const char* application,
                         std::vector<CvnAppDb>& out) {
    Call call(ctx);
    std::uint16_t count = 0;
    call.connect(Endpoint::Agent).request(code, 1).text(application).response().read_u16(count);
    call.receive_records(CVN_REC_APP_DB, count, out);
    // The fields are filled from the reply, so the last byte of each is forced to zero before a
    // caller treats them as strings.
    for (CvnAppDb& pair : out) {
        pair.application[sizeof pair.application - 1] = '\0';
        pair.database[sizeof pair.database - 1] = '\0';
    }
    return call.finish();
}

std::vector<std::string> local_folder_names(const std::string& dir) {
    std::vector<std::string> out;
    CvnSdFindRec rec{};
    CvnSdStatus pair{};
    const std::string pattern = dir + "*.";
    if (CvnSdFileFindFirst(&pair, pattern.c_str(), CVNSD_ATTR_DIRECTORY, &rec) != 0) return out;
    do {
        // In a do-while, continue still evaluates the find-next condition, so a skipped entry
        // moves the search on.
        if ((rec.data.attributes & CVNSD_ATTR_DIRECTORY) == 0) continue;
        std::string name = rec.data.name;
        const std::size_t dot = name.find('.');
        if (dot != std::string::npos) {
            name.resize(dot);
        }
        // The cut follows the removal of the extension: "Quarterly1.bak" becomes "Quarterly1" and
        // then "Quarterl".
        if (name.size() > kAppDbNameMax) name.resize(kAppDbNameMax);
        if (name.empty()) continue;  // "." and ".."
        out.push_back(std::move(name));
    } while (CvnSdFileFindNext(&pair, &rec) == 0);
    (void)CvnSdFileFindClose(&pair, &rec);
    return out;
}

bool rename_local_folder(const std::string& dir, const char* new_name) {
    std::string from = dir;
    while (!from.empty() && (from.back() == '\\' || from.back() == '/')) from.pop_back();
    // For "x\client\Sales\" and the new name "East", the trimmed path is cut after "client\" and
    // the target is "x\client\East". Without any separator the target is the new name alone.
    const std::size_t cut = from.find_last_of("\\/");
    const std::string to = (cut == std::string::npos ? std::string() : from.substr(0, cut + 1)) + new_name;
    // The system the store was made for refuses to rename onto an existing
    // folder; POSIX rename would replace an empty one, and with it whatever
    // the caller meant to keep under that name. The target is looked at
    // first; the no-replace rename then closes the gap where the file
    // system offers it.
    const std::string real_from = cvn::sys::map_path(from);
    const std::string real_to = cvn::sys::map_path(to);
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link under the new name also counts as
    // taken.
    if (::lstat(real_to.c_str(), &st) == 0) return false;
    if (::renameat2(AT_FDCWD, real_from.c_str(), AT_FDCWD, real_to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only a file system without the flag (EINVAL) or a kernel without the call (ENOSYS) leads on
    // to the plain rename. Any other error, such as EEXIST, is a refusal.
    if (errno != EINVAL && errno != ENOSYS) return false;
    return ::rename(real_from.c_str(), real_to.c_str()) == 0;
}

Status delete_local_folder(CvnContextRec& ctx, const char* app, const char* db) {
    if (!local_dir_exists(ctx, app, db)) return Status();
    std::string dir;
    if (Status s = build_local_dir(ctx, app, db, false, dir); !s.ok()) return s;
    return delete_local_dir(*ctx.session, dir);
}

Status rename_local(CvnContextRec& ctx, const char* app, const char* db, const char* new_name,
                    std::uint32_t refusal) {
    std::string dir;
    if (Status s = build_local_dir(ctx, app, db, false, dir); !s.ok()) return s;
    if (rename_local_folder(dir, new_name)) return Status();
    const char* old_name = db != nullptr ? db : app;
    return report(*ctx.session, refusal, CVN_MSG_ERROR, old_name, CVN_ARG_STRING, new_name, CVN_ARG_STRING);
}

Status copy_local_folder(CvnContextRec& ctx, const char* source_app, const char* source_db,
                         const char* target_app, const char* target_db) {
    CvnSessionBlock& sb = *ctx.session;
    std::string from;
    if (Status s = build_local_dir(ctx, source_app, source_db, false, from); !s.ok()) return s;
    std::string to;
    // The source is resolved before this line, so a missing source fails before the target's
    // folder is made.
    if (Status s = build_local_dir(ctx, target_app, target_db, true, to); !s.ok()) return s;
    struct stat a;
    struct stat b;
    // Device and inode are compared instead of the path text, so two spellings or a link leading
    // to the same folder are caught too.
    if (::stat(cvn::sys::map_path(from).c_str(), &a) == 0 &&
        ::stat(cvn::sys::map_path(to).c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
        return report(sb, CVNAPI_LOCAL_WRITE, CVN_MSG_ERROR, to.c_str(), CVN_ARG_STRING);
    }
    return copy_local_dir(sb, from, to);
}

}  // namespace cvn::api
