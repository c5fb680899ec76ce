// What a library's dynamic section says about the loader's search for the
// libraries it needs, for the library trust rule.
#pragma once

#include <string>
#include <vector>

namespace cvn::util {

// The names the library needs (DT_NEEDED) and its search folders (every
// entry of DT_RUNPATH and DT_RPATH, as written, "" for an empty one).
// readable is false when the file is no library of this machine's kind or
// its dynamic section cannot be read whole.
struct SearchFacts {
    bool readable = false;
    std::vector<std::string> needed;
    std::vector<std::string> search;
};

// Reads the facts of the file open as fd (read with pread: the offset of
// fd is left alone). A damaged file costs no more than a bounded look.
SearchFacts library_search_facts(int fd);

}  // namespace cvn::util
