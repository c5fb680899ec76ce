// The export tables against the libraries: every export is in the .so under
// its plain name and in the table with its stdcall name, and a lookup finds
// it by either name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "api_export_table.hpp"
#include "cvbapi.h"
#include "outline_export_table.hpp"
#include "cvboutline.h"

namespace {

using cvn::basic::ExportEntry;
using cvn::basic::find_export;

// The Cvb names of a library's export lists.
std::set<std::string> listed_exports(const std::string& folder, std::initializer_list<const char*> files) {
    std::set<std::string> names;
    for (const char* f : files) {
        std::ifstream in(folder + "/" + f);
        // An unreadable file is only recorded as a failure; its loop then adds no names, so the
        // caller's set comparison is likely to fail as well.
        EXPECT_TRUE(in.good()) << f;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Cvb", 0) == 0) names.insert(line);
    }
    return names;
}

TEST(ExportTable, EveryExportIsExportedAndListedUnderItsStdcallName) {
    void* lib = dlopen(CVB_API_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    // The test stops here on a failed load, since the lookups below need the handle.
    ASSERT_NE(lib, nullptr) << dlerror();
    const auto table = cvn::basic::api_export_table();
    std::set<std::string> in_table;
    for (const ExportEntry& e : table) {
        SCOPED_TRACE(e.name);
        in_table.insert(e.name);
        EXPECT_EQ(dlsym(lib, e.name), reinterpret_cast<void*>(e.address));
        // Builds the stdcall form from the entry's own fields: CvbInit with 8 argument bytes must
        // read "_CvbInit@8".
        EXPECT_EQ(std::string(e.decorated),
                  "_" + std::string(e.name) + "@" + std::to_string(e.argument_bytes));
        EXPECT_EQ(e.argument_bytes % 4, 0);
        // Compares addresses, not contents: the lookup must return this very entry. Two entries
        // sharing a name would fail here, as one lookup can't answer with both.
        EXPECT_EQ(find_export(table, e.name), &e);
        EXPECT_EQ(find_export(table, e.decorated), &e);
        // The stdcall name is no ELF symbol.
        EXPECT_EQ(dlsym(lib, e.decorated), nullptr);
    }
    // Set equality works both ways: a listed name without an entry fails, and so does an entry
    // that no list names.
    EXPECT_EQ(in_table,
              listed_exports(CVB_API_EXPORTS, {"instance.txt", "session.txt", "lists.txt", "apps.txt",
                                               "security.txt", "store.txt", "annex.txt", "partitions.txt"}));
    // The fixed count notices an export dropped from the table and the lists together, which the
    // comparison above can't. It has to change whenever an export is added or removed.
    EXPECT_EQ(in_table.size(), 165u);
    dlclose(lib);
}

TEST(ExportTable, StdcallNamesCountFourBytesAnArgument) {
    struct Case {
        const char* decorated;
        const char* name;
    };
    // Written out by hand, so they check the table's byte counts independently of its own fields:
    // CvbGetMessage takes five arguments, hence 20.
    const Case kCases[] = {
        {"_CvbGetAPIVersion@4", "CvbGetAPIVersion"},
        {"_CvbInit@8", "CvbInit"},
        {"_CvbGetMessage@20", "CvbGetMessage"},
        {"_CvbLogin@24", "CvbLogin"},
        {"_CvbLoginSetPassword@28", "CvbLoginSetPassword"},
        {"_CvbAutoLogin@36", "CvbAutoLogin"},
        {"_CvbGetActive@24", "CvbGetActive"},
        {"_CvbCreateLocalContext@16", "CvbCreateLocalContext"},
        {"_CvbArchive@20", "CvbArchive"},
        {"_CvbRestore@20", "CvbRestore"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.decorated);
        const ExportEntry* e = find_export(cvn::basic::api_export_table(), c.decorated);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, c.name);
    }
    // The byte count is part of the name looked up: CvbInit is entered with 8, so asking with 4
    // finds nothing.
    EXPECT_EQ(find_export(cvn::basic::api_export_table(), "_CvbInit@4"), nullptr);
    EXPECT_EQ(find_export(cvn::basic::api_export_table(), "CvnInit"), nullptr);
}

TEST(ExportTable, OutlineBindingLoadsWithItsTable) {
    void* lib = dlopen(CVB_OUTLINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    std::set<std::string> in_table;
    for (const ExportEntry& e : cvn::basic::outline_export_table()) {
        EXPECT_EQ(dlsym(lib, e.name), reinterpret_cast<void*>(e.address)) << e.name;
        EXPECT_EQ(std::string(e.decorated),
                  "_" + std::string(e.name) + "@" + std::to_string(e.argument_bytes));
        in_table.insert(e.name);
    }
    EXPECT_EQ(in_table.size(), 62u);
    EXPECT_EQ(in_table, listed_exports(CVB_OUTLINE_EXPORTS, {"outline.txt"}));
    // The list reader accepts anything starting with Cvb; this holds the outline binding to its
    // narrower prefix.
    for (const std::string& name : in_table) EXPECT_EQ(name.rfind("CvbOtl", 0), 0u) << name;
    dlclose(lib);
}

}  // namespace
