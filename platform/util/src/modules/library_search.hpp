// What a library's dynamic section says about the loader's search for the
// libraries it loads with it, for the library trust rule.
#pragma once

#include <string>
#include <vector>

namespace cvn::util {

// A library the loader loads with another, by the name an entry of the
// other's dynamic section gives: a needed library (DT_NEEDED), or the
// filtee of a filter (DT_FILTER) or of an auxiliary filter (DT_AUXILIARY),
// which the loader searches for and loads as it does a needed one (a
// missing auxiliary filtee is passed over; any other missing one fails
// the load).
struct LibraryLoad {
    enum class Kind { Needed, Filter, Auxiliary };
    std::string name;
    Kind kind = Kind::Needed;
};

// The libraries the library loads with it, in the order of its dynamic
// section, each name once (kind: the entry that names it first; the loader
// finds a name it has loaded once already without a second search); its
// own name (DT_SONAME) and its search folders: the entries of DT_RUNPATH
// and of DT_RPATH as written ("" for an empty one), each kept apart, as the
// loader takes RPATH only from objects without a RUNPATH. As the loader,
// the reader takes the last entry of a tag it keeps one of (SONAME,
// RUNPATH, RPATH, the string table). readable is false when the file is
// no library of this machine's kind or its dynamic section cannot be read
// whole; other_kind then tells a library of another class or machine,
// which the loader passes over when it meets one in a search folder.
struct SearchFacts {
    bool readable = false;
    bool other_kind = false;
    std::string soname;
    std::vector<LibraryLoad> loads;
    bool has_runpath = false;
    std::vector<std::string> runpath;
    bool has_rpath = false;
    std::vector<std::string> rpath;
};

// Reads the facts of the file open as fd (read with pread: the offset of
// fd is left alone). Its cost is bounded by the file's size: the string
// table is read once, a name longer than a path can be is unreadable, an
// offset into the table is looked at once however many entries share it,
// the names together are looked at no more than twice the table's size,
// and each distinct name is copied once.
SearchFacts library_search_facts(int fd);

}  // namespace cvn::util
