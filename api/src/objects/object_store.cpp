// The local object store: object types and their extensions, the store's
// folders and object paths, file and folder copies and deletion, opening a
// local file by name, temporary object names and the store listing.
#include "object_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvn/save_target.hpp"
#include "cvn/session.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnsys_file.h"

namespace cvn::api {

namespace {

struct TypeExtension {
    std::uint32_t type;
    const char* extension;
};

// In the order of listings by mask: ".wk4" comes before ".txt".
constexpr TypeExtension kExtensions[] = {
    {0x1, ".otl"},   {0x2, ".csc"},     {0x4, ".rep"},       {0x8, ".rul"},
    {0x10, ".alt"},  {0x20, ".str"},    {0x40, ".bka"},      {0x80, ".bkb"},
    {0x100, ".xls"}, {0x200, ".wk1"},   {0x400, ".wk3"},     {0x8000, ".wk4"},
    {0x800, ".txt"}, {0x10000, ".wiz"}, {0x4000000, ".sel"}, {0x8000000, ".anx"},
};

constexpr std::uint32_t kTempNameModulus = 100000000;
// Temporary names tried after the current second before giving up.
constexpr std::uint32_t kTempNameTries = 10000;

bool given(const char* name) noexcept {
    return name != nullptr && *name != '\0';
}

bool exists_dir(const std::string& path) {
    struct stat st;
    return ::stat(cvn::sys::map_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status refuse_name(CvnSessionBlock& sb, const char* name) {
    return report(sb, CVNAPI_NAME_BAD_CHAR, CVN_MSG_ERROR, name, CVN_ARG_STRING);
}

Status refuse_long(CvnSessionBlock& sb, const std::string& path) {
    return report(sb, CVNAPI_NAME_TOO_LONG, CVN_MSG_ERROR, path.c_str(), CVN_ARG_STRING);
}

// One step of build_local_dir: the folder must exist, or be made.
Status ensure_dir(CvnSessionBlock& sb, const std::string& path, bool create, std::uint32_t missing,
                  std::uint32_t cannot, const char* arg1, const char* arg2) {
    if (path.size() > kStorePathMax) return refuse_long(sb, path);
    if (exists_dir(path)) return Status();
    const std::uint32_t number = create ? cannot : missing;
    if (create) {
        CvnSdStatus pair{};
        if (CvnSdDirCreate(&pair, path.c_str()) == 0) return Status();
    }
    return report(sb, number, CVN_MSG_ERROR, arg1, CVN_ARG_STRING, arg2,
                  arg2 != nullptr ? CVN_ARG_STRING : 0);
}

void end_with_backslash(std::string& path) {
    if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
}

// The entries of a folder (not "." and ".."): files, folders, and links to
// folders, which are never followed: through one a copy or deletion would
// reach outside the tree it was given.
struct Entries {
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    std::vector<std::string> dir_links;
};

Entries list_entries(const std::string& dir) {
    Entries out;
    CvnSdFindRec rec{};
    CvnSdStatus pair{};
    const std::string pattern = dir + "*.*";
    if (CvnSdFileFindFirst(&pair, pattern.c_str(), 0, &rec) != 0) return out;
    do {
        const std::string name = rec.data.name;
        if (name == "." || name == "..") continue;
        if ((rec.data.attributes & CVNSD_ATTR_DIRECTORY) != 0) {
            struct stat st;
            const bool link =
                ::lstat(cvn::sys::map_path(dir + name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
            (link ? out.dir_links : out.dirs).push_back(name);
        } else {
            out.files.push_back(name);
        }
    } while (CvnSdFileFindNext(&pair, &rec) == 0);
    (void)CvnSdFileFindClose(&pair, &rec);
    return out;
}

// Closes a numbered file when it goes.
class FileCloser {
public:
    explicit FileCloser(std::int32_t fd) noexcept : fd_(fd) {}
    ~FileCloser() {
        if (fd_ >= 0) (void)CvnSdFileClose(nullptr, fd_);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    std::int32_t fd_;
};

bool absolute_name(const char* name) noexcept {
    return name[0] == '\\' || name[0] == '/' || (name[0] != '\0' && name[1] == ':');
}

}  // namespace

std::string_view object_extension(std::uint32_t type) noexcept {
    for (const TypeExtension& e : kExtensions) {
        if (e.type == type) return e.extension;
    }
    return {};
}

std::uint16_t object_extensions(std::uint32_t mask, char (*out)[5]) noexcept {
    std::uint16_t count = 0;
    for (const TypeExtension& e : kExtensions) {
        if ((mask & e.type) == 0) continue;
        if (out != nullptr) std::memcpy(out[count], e.extension, 5);
        ++count;
    }
    return count;
}

bool store_name_safe(std::string_view name) noexcept {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || c == '\\' || c == '/' || c == ':') return false;
    }
    return true;
}

Status build_local_dir(CvnContextRec& context, const char* app, const char* db, bool create,
                       std::string& out) {
    CvnSessionBlock& sb = *context.session;
    if (given(app) && !store_name_safe(app)) return refuse_name(sb, app);
    if (given(app) && given(db) && !store_name_safe(db)) return refuse_name(sb, db);
    std::string path = context.instance->local_path;
    end_with_backslash(path);
    path += "client";
    if (Status s = ensure_dir(sb, path, create, 1030205, 1030204, path.c_str(), nullptr); !s.ok()) return s;
    if (given(app)) {
        path += '\\';
        path += app;
        if (Status s = ensure_dir(sb, path, create, 1030208, 1030206, app, nullptr); !s.ok()) return s;
        if (given(db)) {
            path += '\\';
            path += db;
            if (Status s = ensure_dir(sb, path, create, 1030211, 1030209, app, db); !s.ok()) return s;
        }
    }
    path += '\\';
    out = std::move(path);
    return Status();
}

Status build_object_path(CvnContextRec& context, std::uint32_t type, const char* app, const char* db,
                         const char* name, bool create, std::string& out) {
    CvnSessionBlock& sb = *context.session;
    if (!given(app)) {
        if (name == nullptr) return report(sb, CVNAPI_MISSING_ARG, CVN_MSG_ERROR);
        out = name;
        return Status();
    }
    const char* object = name != nullptr ? name : "*";
    if (name != nullptr && !store_name_safe(name)) return refuse_name(sb, name);
    std::string path;
    if (Status s = build_local_dir(context, app, db, create, path); !s.ok()) return s;
    path += object;
    path += object_extension(type);
    if (path.size() > kStorePathMax) return refuse_long(sb, path);
    out = std::move(path);
    return Status();
}

bool local_dir_exists(CvnContextRec& context, const char* app, const char* db) {
    if (!given(app) || !store_name_safe(app) || (given(db) && !store_name_safe(db))) return false;
    std::string path = context.instance->local_path;
    end_with_backslash(path);
    path += "client\\";
    path += app;
    if (given(db)) {
        path += '\\';
        path += db;
    }
    return exists_dir(path);
}

// A report script, a selection or a query the user saved may be a file a
// save in place of it was cut short in: its earlier content goes back before
// it is read. Text and binary read the same bytes.
Status open_saved(CvnSessionBlock& session, const std::string& path, std::int32_t& fd) {
    CvnSdStatus pair{};
    std::string note;
    const Status opened(cvn::sys::open_saved_file(&pair, path, &fd, note));
    if (!note.empty())
        (void)report(session, CVNSD_SAVE_LEFT_AS_IS, CVN_MSG_WARNING, note.c_str(), CVN_ARG_STRING);
    return opened;
}

Status save_local_file(CvnSessionBlock& session, const std::string& path, std::string_view data,
                       std::uint32_t failure) {
    std::string why;
    if (cvn::sys::save_whole_file(path, data, why) != cvn::sys::kSaved)
        return report(session, failure, CVN_MSG_ERROR, why.c_str(), CVN_ARG_STRING);
    if (!why.empty())
        (void)report(session, CVNSD_SAVE_LEFT_AS_IS, CVN_MSG_WARNING, why.c_str(), CVN_ARG_STRING);
    return Status();
}

Status check_local_file(CvnSessionBlock& session, const std::string& path, std::uint32_t failure) {
    std::string why;
    if (cvn::sys::judge_save_target(path, why) != cvn::sys::kSaved)
        return report(session, failure, CVN_MSG_ERROR, why.c_str(), CVN_ARG_STRING);
    return Status();
}

Status copy_local_file(CvnSessionBlock& session, const std::string& from, const std::string& to) {
    std::int32_t src = -1;
    if (!open_saved(session, from, src).ok()) {
        return report(session, 1030200, CVN_MSG_ERROR, from.c_str(), CVN_ARG_STRING);
    }
    FileCloser close_src(src);
    std::string data;
    CvnSdStatus pair{};
    std::uint8_t buffer[1000];
    for (;;) {
        std::int32_t got = 0;
        if (const std::int32_t rc = CvnSdFileRead(&pair, src, buffer, sizeof buffer, &got); rc != 0) {
            return Status(rc);
        }
        if (got <= 0) break;
        data.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
    }
    return save_local_file(session, to, data, 1030201);
}

Status copy_local_dir(CvnSessionBlock& session, std::string from, std::string to) {
    end_with_backslash(from);
    end_with_backslash(to);
    if (from.size() > kStorePathMax || to.size() > kStorePathMax) return refuse_long(session, to);
    CvnSdStatus pair{};
    if (!exists_dir(to) && CvnSdDirCreate(&pair, to.c_str()) != 0) {
        return report(session, 1030201, CVN_MSG_ERROR, to.c_str(), CVN_ARG_STRING);
    }
    const Entries entries = list_entries(from);
    // Application and database folders never hold a dot in their names;
    // folders that do are not part of the store.
    for (const std::string& dir : entries.dirs) {
        if (dir.find('.') != std::string::npos) continue;
        if (Status s = copy_local_dir(session, from + dir, to + dir); !s.ok()) return s;
    }
    for (const std::string& file : entries.files) {
        if (Status s = copy_local_file(session, from + file, to + file); !s.ok()) return s;
    }
    return Status();
}

Status delete_local_dir(CvnSessionBlock& session, std::string dir) {
    end_with_backslash(dir);
    if (dir.size() > kStorePathMax) return refuse_long(session, dir);
    // The folder and everything below it go through the system layer's
    // removal of a tree the user names: the way to it walked as the save
    // rule walks it (a link another user moved onto a folder of the path
    // stops it), the tree walked on the folders it holds, a link removed as
    // a link (a folder of the store that is itself a link: only the link
    // goes, the folder it points to is left alone), so a folder exchanged
    // for a link while it is deleted never turns the removal to the files
    // of another folder. Its files' names may fill the system's limit: no
    // bound is put on the length of an entry's path.
    dir.pop_back();
    std::string why;
    (void)cvn::sys::remove_named_tree(dir, why);
    return Status();
}

Status open_local_file(CvnContextRec& context, const char* app, const char* db, const char* name,
                       std::int32_t& file) {
    CvnSessionBlock& sb = *context.session;
    file = -1;
    if (name == nullptr) return report(sb, CVNAPI_MISSING_ARG, CVN_MSG_ERROR);
    if (open_saved(sb, name, file).ok()) return Status();
    if (!absolute_name(name)) {
        std::string dir;
        if (Status s = build_local_dir(context, app, db, false, dir); !s.ok()) return s;
        const std::string path = dir + name;
        if (path.size() <= kStorePathMax && open_saved(sb, path, file).ok()) return Status();
    }
    return report(sb, 1030100, CVN_MSG_ERROR, name, CVN_ARG_STRING);
}

Status make_temp_object_name(CvnContextRec& context, std::uint32_t type, const char* app, const char* db,
                             char** out) {
    CvnSessionBlock& sb = *context.session;
    *out = nullptr;
    std::string dir;
    if (Status s = build_local_dir(context, app, db, true, dir); !s.ok()) return s;
    std::uint32_t number = static_cast<std::uint32_t>(std::time(nullptr) % kTempNameModulus);
    for (std::uint32_t tries = 0; tries < kTempNameTries; ++tries, number = (number + 1) % kTempNameModulus) {
        char name[16];
        std::snprintf(name, sizeof name, "%u", number);
        const std::string path = dir + name + std::string(object_extension(type));
        if (path.size() > kStorePathMax) return refuse_long(sb, path);
        std::int32_t fd = -1;
        CvnSdStatus pair{};
        // Created exclusively: a name another caller took a moment ago is
        // passed over, never shared.
        if (CvnSdFileOpen(&pair, path.c_str(), CVNSD_O_WRONLY | CVNSD_O_BINARY | CVNSD_O_CREAT | CVNSD_O_EXCL,
                          CVNSD_S_IREAD | CVNSD_S_IWRITE, &fd) != 0) {
            if (pair.syserr == EEXIST) continue;
            return report(sb, 1030201, CVN_MSG_ERROR, path.c_str(), CVN_ARG_STRING);
        }
        (void)CvnSdFileClose(nullptr, fd);
        const std::size_t bytes = std::strlen(name) + 1;
        void* block = nullptr;
        if (Status s = cvn::net::session_alloc(sb, static_cast<std::uint32_t>(bytes), &block); !s.ok()) {
            (void)CvnSdFileRemove(&pair, path.c_str());
            return s;
        }
        std::memcpy(block, name, bytes);
        *out = static_cast<char*>(block);
        return Status();
    }
    return report(sb, 1030201, CVN_MSG_ERROR, dir.c_str(), CVN_ARG_STRING);
}

Status list_local_objects(CvnContextRec& context, std::uint32_t mask, const char* app, const char* db,
                          std::vector<CvnObjectInfo>& out) {
    out.clear();
    // The listed records keep the names whole or the listing is refused.
    if (Status s = check_app_db_length(*context.session, db); !s.ok()) return s;
    std::string dir;
    if (Status s = build_local_dir(context, app, db, false, dir); !s.ok()) return s;
    for (std::uint32_t bit = 0x1; bit != 0 && bit <= 0x8000000u; bit <<= 1) {
        if ((mask & bit) == 0) continue;
        const std::string_view ext = object_extension(bit);
        if (ext.empty()) continue;
        CvnSdFindRec rec{};
        CvnSdStatus pair{};
        const std::string pattern = dir + "*" + std::string(ext);
        if (CvnSdFileFindFirst(&pair, pattern.c_str(), 0, &rec) != 0) continue;
        do {
            if ((rec.data.attributes & CVNSD_ATTR_DIRECTORY) != 0) continue;
            const std::string file = rec.data.name;
            const std::string base = file.substr(0, file.find('.'));
            // A base name longer than the record's field is not a store object.
            if (base.empty() || base.size() > 8) continue;
            CvnObjectInfo info{};
            std::memcpy(info.name, base.data(), base.size());
            info.type = bit;
            if (given(app)) std::strncpy(info.application, app, sizeof info.application - 1);
            if (given(db)) std::strncpy(info.database, db, sizeof info.database - 1);
            struct stat st;
            if (::stat(cvn::sys::map_path(dir + file).c_str(), &st) == 0) {
                info.size = static_cast<std::uint32_t>(st.st_size);
            }
            out.push_back(info);
        } while (CvnSdFileFindNext(&pair, &rec) == 0);
        (void)CvnSdFileFindClose(&pair, &rec);
    }
    return Status();
}

}  // namespace cvn::api
