// The walk of a path on held folders (cvn/held_path.hpp).
#include "cvn/held_path.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "cvn/file_owner.hpp"
#include "save_target.hpp"

namespace cvn::sys {

namespace {

// Links followed at most, as the kernel follows them.
constexpr int kMaxLinks = 40;

// Empty pieces are dropped, so doubled, leading and trailing slashes leave no trace: "/a//b/"
// gives "a", "b". "." and ".." are kept as names, for the walk to settle against the folders it
// holds.
std::deque<std::string> names_of(const std::string& path) {
    std::deque<std::string> out;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at) out.push_back(path.substr(at, end - at));
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return out;
}

// An empty list stands for the root and gives "/"; otherwise each name brings its own leading
// slash and none ends the path.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += "/" + n;
    return out.empty() ? "/" : out;
}

int open_path_at(int folder, const char* name, int flags) {
    int fd;
    do {
        // O_PATH with O_NOFOLLOW opens a link itself instead of failing on it, so the caller can
        // look at the status and the text of one and the same object.
        fd = ::openat(folder, name, flags | O_PATH | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The text of the link open as fd, of the size its status gives.
bool link_text(int fd, const struct stat& sb, std::string& text, int& err) {
    // readlinkat cuts a long text without an error, so a result that fills the buffer counts as
    // cut. A size of 10 gives 12 bytes and accepts up to 11; a size of 0 gives 257.
    std::vector<char> to(static_cast<std::size_t>(sb.st_size > 0 ? sb.st_size : 255) + 2);
    const ssize_t n = ::readlinkat(fd, "", to.data(), to.size());
    if (n < 0 || static_cast<std::size_t>(n) >= to.size()) {
        err = n < 0 ? errno : ENAMETOOLONG;
        return false;
    }
    text.assign(to.data(), static_cast<std::size_t>(n));
    return true;
}

}  // namespace

// Walks one name at a time, each opened relative to the folder held last, so renaming a folder
// already passed cannot redirect the rest. held[0] is the root and held has one entry more than
// names; both grow and shrink together, which keeps joined(names) the path of held.back().
HeldPath hold_path(const std::string& absolute, uid_t user, bool judge_folders) {
    HeldPath out;
    std::vector<HeldFd> held;
    held.emplace_back(open_path_at(AT_FDCWD, "/", O_DIRECTORY));
    if (!held.back().valid()) {
        out.error = errno;
        return out;
    }
    std::vector<std::string> names;
    std::deque<std::string> parts = names_of(absolute);
    int links = 0;
    // Hands the last held folder and the working result to the caller, so it can run only once, as
    // the return itself. Names still in parts show as more: the walk stopped before the end.
    auto finish = [&](std::string name) {
        out.folder = held.back().release();
        out.folder_path = joined(names);
        out.name = std::move(name);
        out.more = !parts.empty();
        return std::move(out);
    };
    while (!parts.empty()) {
        std::string part = std::move(parts.front());
        parts.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            // At the root ".." stays at the root, so held never becomes empty.
            if (held.size() > 1) {
                // The folder left was passed through: whoever can rename it
                // can put a link at its name and so change where ".." leads.
                PathStep step;
                step.folder = joined(names);
                step.found = PathStep::Found::Folder;
                if (::fstat(held.back().get(), &step.folder_status) != 0) {
                    out.error = errno;
                    return finish(part);
                }
                out.steps.push_back(std::move(step));
                held.pop_back();
                names.pop_back();
            }
            continue;
        }
        PathStep step;
        step.folder = joined(names);
        if (::fstat(held.back().get(), &step.folder_status) != 0) {
            out.error = errno;
            return finish(part);
        }
        if (judge_folders) step.folder_shared = others_can_write(held.back().get(), step.folder_status, user);
        HeldFd fd(open_path_at(held.back().get(), part.c_str(), 0));
        struct stat sb {};
        if (!fd.valid() || ::fstat(fd.get(), &sb) != 0) {
            // errno is saved before the step is stored, since that may allocate and change it. The
            // step still goes to the caller, as the folder where the look failed.
            out.error = errno;
            out.steps.push_back(std::move(step));
            return finish(part);
        }
        if (S_ISLNK(sb.st_mode)) {
            step.found = PathStep::Found::Link;
            // joined gives "/" for the root, which would make "//name" here, so the root adds
            // nothing.
            step.link = (names.empty() ? "" : joined(names)) + "/" + part;
            step.link_status = sb;
            out.steps.push_back(std::move(step));
            // The owner is judged before the text is read, so a foreign link never steers the
            // walk.
            if (!link_owned_by_user_or_root(sb, out.steps.back().folder_status, user)) {
                out.foreign_link = true;
                return finish(part);
            }
            std::string text;
            if (++links > kMaxLinks) {
                out.error = ELOOP;
                return finish(part);
            }
            if (!link_text(fd.get(), sb, text, out.error)) return finish(part);
            // An absolute link starts again from the root already held. A relative one goes on
            // from the folder that holds the link, which is still held.back().
            if (!text.empty() && text.front() == '/') {
                held.resize(1);
                names.clear();
            }
            std::deque<std::string> more = names_of(text);
            // The link's names go before those still to walk: with "c" left, a link to "x/y"
            // leaves "x", "y", "c".
            parts.insert(parts.begin(), more.begin(), more.end());
            continue;
        }
        // The last name is a leaf even when it is a folder, and is not entered. A leaf with names
        // after it is still reported as found, together with ENOTDIR.
        if (parts.empty() || !S_ISDIR(sb.st_mode)) {
            step.found = PathStep::Found::Leaf;
            out.steps.push_back(std::move(step));
            out.found = true;
            out.status = sb;
            if (!parts.empty()) out.error = ENOTDIR;
            return finish(part);
        }
        step.found = PathStep::Found::Folder;
        out.steps.push_back(std::move(step));
        held.push_back(std::move(fd));
        names.push_back(std::move(part));
    }
    // The path names a folder (or "/"): it is the one held.
    return finish({});
}

}  // namespace cvn::sys
