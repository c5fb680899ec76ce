// nxRmDir: removes a directory and everything below it, depth first,
// through the system layer's tree removal.
#include "cvn/tree_removal.hpp"
#include "cvnutil_wrap.h"

CVNUTIL_API int32_t nxRmDir(const char* path) {
    if (path == nullptr || *path == '\0') return NXUTIL_RMDIR_DIR;
    try {
        // The system layer's removal walks the tree on the folders it holds
        // and removes a link as a link, so that a link to a folder outside
        // the tree leaves that folder as it is, and a folder of the tree
        // that another user exchanges for a link while it is removed never
        // turns the removal to the files of another folder (as a removal
        // by path, entry after entry, would). Read-only files go too, and
        // so do names and folders however long their paths grow. Something
        // inside that cannot be removed leaves the directory too.
        return cvn::sys::remove_tree(path) == 0 ? 0 : NXUTIL_RMDIR_DIR;
    } catch (...) {
        return NXUTIL_RMDIR_DIR;
    }
}
