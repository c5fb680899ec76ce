// The removal of a name a user named or keeps, under the save rule's look:
// the name is taken away from the folder the look held, so no folder or
// link another user renames on the path moves it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "cvn/save_target.hpp"
#include "save_target.hpp"

namespace cvn::sys {

namespace {

int remove_entry(std::string_view path, bool asked_for, std::string& why) {
    why.clear();
    try {
        const SaveTarget t = entry_target(path, asked_for);
        if (!t.refusal.empty()) {
            why = t.refusal;
            return EACCES;
        }
        if (t.error != 0) return t.error;
        if (!t.exists) return ENOENT;
        if (::unlinkat(t.folder.get(), t.name.c_str(), 0) != 0) return errno;
        return 0;
    } catch (...) {
        return ENOMEM;
    }
}

}  // namespace

int remove_saved_file(std::string_view path, std::string& why) {
    return remove_entry(path, false, why);
}

int remove_named_entry(std::string_view path, std::string& why) {
    return remove_entry(path, true, why);
}

int remove_named_tree(std::string_view path, std::string& why) {
    why.clear();
    try {
        const SaveTarget t = entry_target(path, true);
        if (!t.refusal.empty()) {
            why = t.refusal;
            return EACCES;
        }
        if (t.error != 0) return t.error;
        if (!t.exists) return ENOENT;
        if (!S_ISDIR(t.file.st_mode)) return ::unlinkat(t.folder.get(), t.name.c_str(), 0) == 0 ? 0 : errno;
        return remove_tree_at(t.folder.get(), t.name, std::string(path));
    } catch (...) {
        return ENOMEM;
    }
}

}  // namespace cvn::sys
