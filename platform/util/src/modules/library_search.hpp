// What a library's dynamic section says about the loader's search for the
// libraries it needs, for the library trust rule.
#pragma once

#include <string>
#include <vector>

namespace cvn::util {

// The names the library needs (DT_NEEDED), its own name (DT_SONAME) and its
// search folders: every entry of DT_RUNPATH and of DT_RPATH as written ("" for
// an empty one), each kept apart, as the loader takes RPATH only from objects
// without a RUNPATH. readable is false when the file is no library of this
// machine's kind or its dynamic section cannot be read whole; other_kind
// then tells a library of another class or machine, which the loader passes
// over when it meets one in a search folder.
struct SearchFacts {
    bool readable = false;
    bool other_kind = false;
    std::string soname;
    std::vector<std::string> needed;
    bool has_runpath = false;
    std::vector<std::string> runpath;
    bool has_rpath = false;
    std::vector<std::string> rpath;
};

// Reads the facts of the file open as fd (read with pread: the offset of
// fd is left alone). Its cost is bounded by the file's size: the string
// table is read once, a name longer than a path can be is unreadable, and
// the names together are looked at no more than twice the table's size.
SearchFacts library_search_facts(int fd);

}  // namespace cvn::util
