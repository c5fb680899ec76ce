// Directory search with a caller-held find record. The pattern's folder is
// listed once at the start (names matched by wildcard_match, kept in
// case-folded order, as the classic search hands them out); each step then
// fills the record's entry data, name pointer and attribute word.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cvn/sys_paths.hpp"
#include "cvnsys_file.h"
#include "guard.hpp"
#include "wildcard.hpp"

namespace cvn::sys {
namespace {

// What the record's search handle points at.
struct Search {
    std::string dir;                 // real folder path
    std::vector<std::string> names;  // matching entries, in order
    std::size_t next = 0;
};

struct DirClose {
    void operator()(DIR* d) const noexcept { (void)::closedir(d); }
};

// Seconds since 1970 as 100-ns units since 1601, the entry data's time form.
void put_time(std::uint32_t (&out)[2], const timespec& t) {
    constexpr std::int64_t kEpochGap = 11644473600;  // seconds from 1601 to 1970
    const std::int64_t ticks = (static_cast<std::int64_t>(t.tv_sec) + kEpochGap) * 10000000 + t.tv_nsec / 100;
    const auto u = ticks < 0 ? 0u : static_cast<std::uint64_t>(ticks);
    out[0] = static_cast<std::uint32_t>(u);
    out[1] = static_cast<std::uint32_t>(u >> 32);
}

std::uint32_t attributes_of(const struct stat& sb) {
    std::uint32_t a = S_ISDIR(sb.st_mode) ? CVNSD_ATTR_DIRECTORY : 0;
    if ((sb.st_mode & S_IWUSR) == 0) a |= CVNSD_ATTR_READONLY;
    return a == 0 ? CVNSD_ATTR_NORMAL : a;  // "normal" stands only alone
}

// Fills the record from the next entry that still exists. False when none is left.
bool step(Search& s, CvnSdFindRec* rec) {
    while (s.next < s.names.size()) {
        const std::string& name = s.names[s.next++];
        const std::string full = s.dir + "/" + name;
        struct stat sb;
        // A link reports what it points at; a dangling one reports itself.
        if (::stat(full.c_str(), &sb) != 0 && ::lstat(full.c_str(), &sb) != 0) continue;
        CvnSdFindData d{};
        d.attributes = attributes_of(sb);
        put_time(d.creation_time, sb.st_ctim);
        put_time(d.access_time, sb.st_atim);
        put_time(d.write_time, sb.st_mtim);
        const auto size = S_ISDIR(sb.st_mode) ? std::uint64_t{0} : static_cast<std::uint64_t>(sb.st_size);
        d.size_high = static_cast<std::uint32_t>(size >> 32);
        d.size_low = static_cast<std::uint32_t>(size);
        std::memcpy(d.name, name.c_str(), std::min(name.size() + 1, sizeof d.name - 1));
        std::memcpy(&rec->data, &d, sizeof d);
        rec->name = rec->data.name;
        rec->attributes = d.attributes;
        return true;
    }
    return false;
}

bool folded_less(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a.compare(b) < 0;
}

std::int32_t find_first(CvnSdStatus* st, std::string_view pattern, std::uint32_t filter, CvnSdFindRec* rec) {
    rec->handle = nullptr;
    const std::size_t cut = pattern.find_last_of("\\/");
    std::string_view folder = cut == std::string_view::npos ? std::string_view{} : pattern.substr(0, cut + 1);
    std::string_view mask = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
    if (folder.empty() && mask.size() >= 2 && mask[1] == ':') mask.remove_prefix(2);  // "C:*.otl"
    if (mask.empty()) return set_status(st, CVNSD_FIND_FIRST, ENOENT);

    auto s = std::make_unique<Search>();
    std::string dir = map_path(folder);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty()) dir.push_back('.');  // no folder: the current one
    s->dir = std::move(dir);
    // Closed on every way out, a name list that runs out of memory included.
    const std::unique_ptr<DIR, DirClose> d(::opendir(s->dir.c_str()));
    if (d == nullptr) return set_errno_status(st, CVNSD_FIND_FIRST);
    int read_err = 0;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d.get());
        if (e == nullptr) {
            read_err = errno;
            break;
        }
        if (wildcard_match(mask, e->d_name)) s->names.emplace_back(e->d_name);
    }
    if (read_err != 0) return set_status(st, CVNSD_FIND_FIRST, static_cast<std::uint32_t>(read_err));
    // Over plain pointers: vector iterators would leave a standard library
    // symbol in the export table of debug builds.
    std::sort(s->names.data(), s->names.data() + s->names.size(), folded_less);
    if (!step(*s, rec)) return set_status(st, CVNSD_FIND_FIRST, ENOENT);
    rec->filter = filter;  // kept, not applied: callers filter the attributes
    rec->handle = s.release();
    return set_status(st, 0);
}

}  // namespace
}  // namespace cvn::sys

using cvn::sys::set_status;

CVNSYS_API int32_t CvnSdFileFindFirst(CvnSdStatus* st, const char* pattern, uint32_t filter,
                                      CvnSdFindRec* rec) {
    if (pattern == nullptr || rec == nullptr) return set_status(st, CVNSD_BAD_ARG);
    return cvn::sys::guarded(st, CVNSD_NO_MEMORY,
                             [&] { return cvn::sys::find_first(st, pattern, filter, rec); });
}

CVNSYS_API int32_t CvnSdFileFindNext(CvnSdStatus* st, CvnSdFindRec* rec) {
    if (rec == nullptr) return set_status(st, CVNSD_BAD_ARG);
    if (rec->handle == nullptr) return set_status(st, CVNSD_FIND_NEXT, EBADF);
    auto* s = static_cast<cvn::sys::Search*>(rec->handle);
    return cvn::sys::guarded(st, CVNSD_NO_MEMORY, [&] {
        if (!cvn::sys::step(*s, rec)) return set_status(st, CVNSD_FIND_NO_MORE, ENOENT);
        return set_status(st, 0);
    });
}

CVNSYS_API int32_t CvnSdFileFindClose(CvnSdStatus* st, CvnSdFindRec* rec) {
    if (rec == nullptr) return set_status(st, CVNSD_BAD_ARG);
    if (rec->handle == nullptr) return set_status(st, CVNSD_FIND_CLOSE, EBADF);
    delete static_cast<cvn::sys::Search*>(rec->handle);
    rec->handle = nullptr;  // a second close is refused, not a double free
    return set_status(st, 0);
}
