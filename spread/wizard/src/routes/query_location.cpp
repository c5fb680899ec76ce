// Opening, creating and closing query files against a query location.
#include "query_location.hpp"

#include <cstring>

#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/window.hpp"
#include "cvnsys_file.h"
#include "query_records.hpp"
#include "temp_files.hpp"
#include "wizard_strings.hpp"

namespace cvn::wizard {

namespace {

constexpr std::uint32_t kQueryObject = 0x10000;
constexpr std::uint32_t kModeRead = 0;
constexpr std::uint32_t kModeWrite = 1;

struct ObjectNames {
    std::string application, database, name;
    explicit ObjectNames(const QueryLocation& loc)
        : application(field_text(loc.application, sizeof loc.application)),
          database(field_text(loc.database, sizeof loc.database)),
          name(field_text(loc.name, sizeof loc.name)) {}
};

// A zeroed handle of the instance; null when it cannot be had.
QueryFileHandle* new_handle(const ApiMemory& memory, std::uint32_t mode, std::uint32_t lock) {
    void* p = nullptr;
    if (!memory.allocate(sizeof(QueryFileHandle), &p).ok() || p == nullptr) return nullptr;
    auto* h = static_cast<QueryFileHandle*>(p);
    h->file = -1;
    h->mode = mode;
    h->lock = lock;
    return h;
}

// A temporary name into the handle's path; 3 when none can be made or it
// does not fit the path field (the reserved file is removed again).
Status temp_path(QueryFileHandle& h) {
    std::string path;
    if (Status s = make_temp_file(path); !s.ok()) return s;
    if (path.size() >= sizeof h.path) {
        remove_file(path);
        return Status(kLocationNoTempName);
    }
    std::memcpy(h.path, path.c_str(), path.size() + 1);
    return Status();
}

// Makes sure the object may be replaced: its lock is taken when nobody
// holds it. `took` tells whether this call took it.
Status make_replaceable(const QueryLocation& loc, const ObjectNames& n, const ApiMemory& memory, bool& took) {
    took = false;
    CvnObjectInfo* info = nullptr;
    std::int32_t rc = CvnGetObjectInfo(loc.context, kQueryObject, n.application.c_str(), n.database.c_str(),
                                       n.name.c_str(), &info);
    if (rc == 0 && info != nullptr && info->flag35 == 0) {
        rc = CvnLockObject(loc.context, kQueryObject, n.application.c_str(), n.database.c_str(),
                           n.name.c_str());
        took = rc == 0;
    }
    memory.release(info);
    if (rc == kNoServerObject || rc == kNoLocalObject) return Status();
    return Status(rc);
}

}  // namespace

bool is_object_location(const QueryLocation& loc) {
    return loc.application[0] != '\0' || loc.database[0] != '\0';
}

bool is_file_location(const QueryLocation& loc) {
    return !is_object_location(loc) && loc.name[0] != '\0';
}

std::string field_text(const char* field, std::size_t width) {
    return std::string(field, ::strnlen(field, width));
}

void set_field(char* field, std::size_t width, std::string_view text) {
    const std::string cut = cut_text(text, width - 1);
    std::memset(field, 0, width);
    std::memcpy(field, cut.data(), cut.size());
}

Status open_query_for_reading(const ApiMemory& memory, const QueryLocation& loc, bool lock,
                              QueryFileHandle** out) {
    *out = nullptr;
    QueryFileHandle* h = new_handle(memory, kModeRead, lock ? 1 : 0);
    if (h == nullptr) return Status(kHandleNoMemory);
    auto owned = memory.own(h);
    const bool object = is_object_location(loc);
    if (Status s = temp_path(*h); !s.ok()) return s;
    if (object) {
        const ObjectNames n(loc);
        if (const std::int32_t rc = CvnGetObject(loc.context, kQueryObject, n.application.c_str(),
                                                 n.database.c_str(), n.name.c_str(), h->path, lock ? 1 : 0);
            rc != 0) {
            remove_file(h->path);
            return Status(rc);
        }
    } else {
        // The reserved name is not needed: the file is read in place.
        remove_file(h->path);
        std::memset(h->path, 0, sizeof h->path);
        const std::size_t n = ::strnlen(loc.name, sizeof loc.name);
        if (n == 0 || n == sizeof loc.name) return Status(kLocationFileFailed);
        std::memcpy(h->path, loc.name, n);
    }
    std::int32_t fd = -1;
    // A client file is the user's saved query, opened by the save rule's open
    // (a save of it cut short is put back first); the fetched object is a
    // temporary file of this open's own.
    const Status opened = object ? open_for_reading(h->path, fd) : open_saved_for_reading(h->path, fd);
    if (Status s = opened; !s.ok()) {
        if (object) {
            remove_file(h->path);
            // The open failed: the lock the fetch took goes with it.
            if (lock) unlock_query_object(loc);
        }
        return s;
    }
    h->file = fd;
    *out = owned.release();
    return Status();
}

Status create_query_file(const ApiMemory& memory, QueryFileHandle** out) {
    *out = nullptr;
    QueryFileHandle* h = new_handle(memory, kModeWrite, 0);
    if (h == nullptr) return Status(kHandleNoMemory);
    auto owned = memory.own(h);
    if (Status s = temp_path(*h); !s.ok()) return s;
    std::int32_t fd = -1;
    if (Status s = open_for_writing(h->path, fd); !s.ok()) {
        remove_file(h->path);
        return s;
    }
    h->file = fd;
    *out = owned.release();
    return Status();
}

Status close_query_file(const ApiMemory& memory, const QueryLocation* loc, QueryFileHandle* handle,
                        Status written) {
    if (handle == nullptr) return Status(kHandleNoMemory);
    auto owned = memory.own(handle);
    if (handle->file >= 0) close_file(handle->file);
    handle->file = -1;
    const bool object = loc != nullptr && is_object_location(*loc);
    Status result;
    if (handle->mode == kModeWrite) {
        if (!written.ok()) {
            // A query that was not written whole replaces nothing.
            result = written;
        } else if (object) {
            const ObjectNames n(*loc);
            bool took = false;
            if (handle->lock == 0) result = make_replaceable(*loc, n, memory, took);
            if (result.ok()) {
                const std::int32_t rc = CvnPutObject(loc->context, kQueryObject, n.application.c_str(),
                                                     n.database.c_str(), n.name.c_str(), handle->path, 1);
                if (rc != 0 && took) unlock_query_object(*loc);
                result = Status(rc);
            }
        } else if (loc != nullptr && is_file_location(*loc)) {
            const std::string name = field_text(loc->name, sizeof loc->name);
            std::string why;
            result = copy_file(handle->path, name, &why);
            // A save the file rule refuses says so: the user chose the file,
            // and nothing else would tell why it still holds what it held.
            if (!why.empty())
                (void)wizard_app().message_box(winui::get_active_window(),
                                               load_text(kStrQueryNotSaved) + name + "\n" + why,
                                               winui::MB_OK | winui::MB_ICONERROR);
        }
        remove_file(handle->path);
    } else if (object) {
        remove_file(handle->path);
    }
    return result;
}

void unlock_query_object(const QueryLocation& loc) {
    const ObjectNames n(loc);
    (void)CvnUnlockObject(loc.context, kQueryObject, n.application.c_str(), n.database.c_str(),
                          n.name.c_str());
}

bool same_place(const QueryLocation& a, const QueryLocation& b) {
    // The names alone would take the local store's object for the
    // server's: the context tells the places apart.
    const CVN_HCTX a_context = a.context;
    const CVN_HCTX b_context = b.context;
    return a_context == b_context && std::memcmp(a.application, b.application, sizeof a.application) == 0 &&
           std::memcmp(a.database, b.database, sizeof a.database) == 0 &&
           std::memcmp(a.name, b.name, sizeof a.name) == 0;
}

}  // namespace cvn::wizard
