// Selection objects and client files: the open file record, the temporary
// copy of a server object, storing a written file, and the table of the
// server objects a selection has locked.
#include "selection_objects.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cvn/save_target.hpp"
#include "cvn/util/temp_names.hpp"
#include "cvn/util/text_file.hpp"
#include "cvnapi.h"
#include "cvnsys_file.h"
#include "member_select.hpp"

namespace cvn::msl {

namespace {

// Statuses of an object that does not exist yet.
constexpr std::int32_t kNoServerObject = 1053014;
constexpr std::int32_t kNoLocalObject = 1030212;
constexpr std::size_t kCopyStep = 256;

std::string text_of(const char* field, std::size_t width) {
    return std::string(field, ::strnlen(field, width));
}

// An object of the client API (on a server or in the local store), as
// opposed to a client file named by its path.
bool is_object(const cvn_objdefex_t& def) {
    return def.application[0] != '\0' || def.database[0] != '\0';
}

struct ObjectName {
    std::string application, database, name;
    explicit ObjectName(const cvn_objdefex_t& def)
        : application(text_of(def.application, sizeof def.application)),
          database(text_of(def.database, sizeof def.database)),
          name(text_of(def.name, sizeof def.name)) {}
};

void remove_file(const char* path) {
    CvnSdStatus st{};
    (void)CvnSdFileRemove(&st, path);
}

void close_file(std::uint32_t fd) {
    CvnSdStatus st{};
    (void)CvnSdFileClose(&st, static_cast<std::int32_t>(fd));
}

// A zeroed record of the runtime heap.
msl_selobj_t* new_record() {
    return static_cast<msl_selobj_t*>(std::calloc(1, sizeof(msl_selobj_t)));
}

// Whether the record's file is a temporary file of this library (every file
// written, and the copy of a server object), which goes when the record
// does; a client file opened for reading is the user's own.
bool is_temporary(const msl_selobj_t& rec, const cvn_objdefex_t* def) {
    return rec.mode == 1 || (def != nullptr && is_object(*def));
}

// The file's contents copied into the client file, read 256 bytes at a time
// and saved whole through the system layer's save: written beside the
// client file and renamed over it (or written in place, its earlier bytes
// kept until the new ones are whole), so a failure part way leaves the
// user's file as it was. A link, or a file, the save rule refuses is not
// written. Every failure sets why: the words that name the file, what
// stops or failed the save, and what the user can change. A save that
// dropped the record of an earlier save cut short, because the file had
// been written since, sets note.
Status copy_file(const char* from, const std::string& to, std::string& why, std::string& note) {
    CvnSdStatus st{};
    std::int32_t in = -1;
    if (CvnSdFileOpen(&st, from, CVNSD_O_RDONLY | CVNSD_O_BINARY, 0, &in) != 0) {
        why = cvn::sys::save_failure_text(to, 0, st.syserr != 0 ? static_cast<int>(st.syserr) : EIO);
        return Status(MSL_FILE_FAILED);
    }
    std::string data;
    bool whole = true;
    char buffer[kCopyStep];
    for (;;) {
        std::int32_t got = 0;
        if (CvnSdFileRead(&st, in, buffer, kCopyStep, &got) != 0 || got < 0) {
            whole = false;
            break;
        }
        data.append(buffer, static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) < kCopyStep) break;
    }
    (void)CvnSdFileClose(&st, in);
    if (!whole) {
        why =
            cvn::sys::save_failure_text(to, data.size(), st.syserr != 0 ? static_cast<int>(st.syserr) : EIO);
        return Status(MSL_FILE_FAILED);
    }
    const int saved = cvn::sys::save_whole_file(to, data, why);
    if (saved != cvn::sys::kSaved) return Status(MSL_FILE_FAILED);
    note = std::move(why);
    why.clear();
    return Status();
}

}  // namespace

Status MakeTempSelFileName(std::string& path) {
    std::string dir;
    if (!cvn::util::client_temp_folder(dir)) return Status(MSL_NO_TEMP_NAME);
    if (cvn::util::reserve_temp_file_in(dir, kLastTempNumber, path) != 0) return Status(MSL_NO_TEMP_NAME);
    // The name must fit the open file record.
    if (path.size() >= sizeof(msl_selobj_t::path)) {
        remove_file(path.c_str());
        path.clear();
        return Status(MSL_NO_TEMP_NAME);
    }
    return Status();
}

Status CMemberSelect5::OpenSelectionObj(void*, const cvn_objdefex_t* def, int lock, msl_selobj_t** out) {
    *out = nullptr;
    msl_selobj_t* rec = new_record();
    if (rec == nullptr) return Status(MSL_NO_FILE_RECORD);
    rec->mode = 0;
    rec->lock = static_cast<std::uint32_t>(lock);
    file_note_.clear();
    auto release = [&](Status s) {
        std::free(rec);
        return s;
    };
    if (def == nullptr) return release(Status(MSL_FAILURE));
    if (is_object(*def)) {
        std::string temp;
        if (Status s = MakeTempSelFileName(temp); !s.ok()) return release(s);
        std::memcpy(rec->path, temp.c_str(), temp.size() + 1);
        const ObjectName n(*def);
        if (std::int32_t rc =
                CvnGetObject(def->context, MSL_SELECTION_OBJECT, n.application.c_str(), n.database.c_str(),
                             n.name.c_str(), rec->path, static_cast<std::uint8_t>(lock != 0 ? 1 : 0));
            rc != 0) {
            // The reservation made the file: nobody else will remove it.
            remove_file(rec->path);
            return release(Status(rc));
        }
    } else {
        if (def->name[0] == '\0' || ::strnlen(def->name, sizeof def->name) == sizeof def->name)
            return release(Status(MSL_FAILURE));
        std::memcpy(rec->path, def->name, sizeof rec->path);
    }
    CvnSdStatus st{};
    std::int32_t fd = -1;
    // A client file is the user's saved selection: the save rule's open puts
    // back a save of it cut short first. The fetched object is a temporary
    // file of this open's own.
    const std::int32_t opened = is_object(*def)
                                    ? CvnSdFileOpen(&st, rec->path, CVNSD_O_RDONLY | CVNSD_O_BINARY, 0, &fd)
                                    : cvn::sys::open_saved_file(&st, rec->path, &fd, file_note_);
    if (opened != 0) {
        if (is_object(*def)) remove_file(rec->path);
        return release(Status(MSL_FILE_FAILED));
    }
    rec->file = static_cast<std::uint32_t>(fd);
    *out = rec;
    return Status();
}

Status CMemberSelect5::CreateSelFile(void*, const cvn_objdefex_t*, msl_selobj_t** out) {
    *out = nullptr;
    msl_selobj_t* rec = new_record();
    if (rec == nullptr) return Status(MSL_NO_FILE_RECORD);
    rec->mode = 1;
    rec->lock = 0;
    std::string temp;
    if (Status s = MakeTempSelFileName(temp); !s.ok()) {
        std::free(rec);
        return s;
    }
    std::memcpy(rec->path, temp.c_str(), temp.size() + 1);
    CvnSdStatus st{};
    std::int32_t fd = -1;
    if (CvnSdFileOpen(&st, rec->path, CVNSD_O_RDWR | CVNSD_O_TRUNC | CVNSD_O_BINARY, 0, &fd) != 0) {
        remove_file(rec->path);
        std::free(rec);
        return Status(MSL_FILE_FAILED);
    }
    rec->file = static_cast<std::uint32_t>(fd);
    *out = rec;
    return Status();
}

Status CMemberSelect5::CloseSelFile(const cvn_objdefex_t* def, msl_selobj_t** rec) {
    if (rec == nullptr || *rec == nullptr) return Status(MSL_NO_FILE_RECORD);
    msl_selobj_t* r = *rec;
    close_file(r->file);
    if (is_temporary(*r, def)) remove_file(r->path);
    std::free(r);
    *rec = nullptr;
    return Status();
}

Status CMemberSelect5::SaveSelectionObj(void*, const cvn_objdefex_t* def, msl_selobj_t** rec, int unlock) {
    if (rec == nullptr || *rec == nullptr || def == nullptr) return Status(MSL_FAILURE);
    msl_selobj_t* r = *rec;
    close_file(r->file);
    save_refusal_.clear();
    file_note_.clear();
    const ObjectName n(*def);
    std::int32_t status = 0;
    if (is_object(*def) && r->lock == 0) {
        // The object is locked for this user before it is stored, unless
        // someone holds it; an object not there yet needs no lock.
        CvnObjectInfo* info = nullptr;
        status = CvnGetObjectInfo(def->context, MSL_SELECTION_OBJECT, n.application.c_str(),
                                  n.database.c_str(), n.name.c_str(), &info);
        if (status == 0 && info != nullptr && info->flag35 == 0)
            status = CvnLockObject(def->context, MSL_SELECTION_OBJECT, n.application.c_str(),
                                   n.database.c_str(), n.name.c_str());
        if (info != nullptr) (void)CvnFree(instance(), info);
        if (status == kNoServerObject || status == kNoLocalObject) status = 0;
    }
    if (status == 0) {
        if (is_object(*def)) {
            status =
                CvnPutObject(def->context, MSL_SELECTION_OBJECT, n.application.c_str(), n.database.c_str(),
                             n.name.c_str(), r->path, static_cast<std::uint8_t>(unlock != 0 ? 1 : 0));
        } else if (!n.name.empty()) {
            status = copy_file(r->path, n.name, save_refusal_, file_note_).code();
        }
    }
    // The written temporary goes; a record that opened a client file for
    // reading holds the user's own file, which stays.
    if (is_temporary(*r, def)) remove_file(r->path);
    std::free(r);
    *rec = nullptr;
    return Status(status);
}

Status CMemberSelect5::AddLockInfo(const cvn_objdefex_t* def) {
    if (def == nullptr || def->application[0] == '\0' || def->database[0] == '\0') return Status();
    for (const cvn_objdefex_t& held : locks_)
        if (std::memcmp(&held, def, sizeof held) == 0) return Status();
    try {
        locks_.push_back(*def);
    } catch (const std::bad_alloc&) {
        return Status(MSL_FAILURE);
    }
    return Status();
}

Status CMemberSelect5::UnlockSelObjsAll() {
    return UnlockSelObjs(nullptr);
}

Status CMemberSelect5::UnlockSelObjsExcpt(const cvn_objdefex_t* def) {
    return UnlockSelObjs(def);
}

Status CMemberSelect5::UnlockSelObjs(const cvn_objdefex_t* keep) {
    CvnActiveLogin login{};
    if (CvnGetActiveEx(context(), &login) != 0) return Status(MSL_FAILURE);
    const std::string user = text_of(login.user, sizeof login.user);
    std::int32_t status = 0;
    for (const cvn_objdefex_t& held : locks_) {
        // The kept definition's entries are dropped without unlocking.
        if (keep != nullptr && std::memcmp(&held, keep, sizeof held) == 0) continue;
        const ObjectName n(held);
        CvnObjectInfo* info = nullptr;
        status = CvnGetObjectInfo(held.context, MSL_SELECTION_OBJECT, n.application.c_str(),
                                  n.database.c_str(), n.name.c_str(), &info);
        if (status == 0 && info != nullptr && info->flag35 != 0 &&
            cvn::util::same_name(text_of(info->name31_36, sizeof info->name31_36), user))
            status = CvnUnlockObject(held.context, MSL_SELECTION_OBJECT, n.application.c_str(),
                                     n.database.c_str(), n.name.c_str());
        if (info != nullptr) (void)CvnFree(instance(), info);
    }
    locks_.clear();
    return Status(status);
}

}  // namespace cvn::msl
