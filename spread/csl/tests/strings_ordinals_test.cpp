// The string table exports and the ordinal table, checked against the
// export list and the symbols of the built library.
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <cstring>

#include "cvn/winui/dialog.hpp"
#include "cvn/sheet/layer_fixture.hpp"

namespace cvn::sheet::test {
namespace {

std::set<std::string> export_list() {
    std::set<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(CVNSHEET_EXPORTS)) {
        std::ifstream in(f.path());
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') names.insert(line);
    }
    return names;
}

TEST(LayerOrdinals, TableMatchesTheExportListAndTheLibrary) {
    const std::set<std::string> listed = export_list();
    void* lib = ::dlopen(CVNSHEET_SONAME, RTLD_NOW);  // the copy the process holds
    ASSERT_NE(lib, nullptr) << ::dlerror();
    int entries = 0;
    std::set<std::string> with_address;
    std::set<void*> ordinal_addresses;
    for (std::uint16_t ord = 0; ord <= 120; ++ord) {
        const CslOrdinalEntry* e = cslOrdinalEntry(ord);
        const bool unused = ord < 2 || ord > 112 || ord == 17 || ord == 31 || ord == 89;
        if (unused) {
            EXPECT_EQ(e, nullptr) << ord;
            continue;
        }
        ASSERT_NE(e, nullptr) << ord;
        ++entries;
        EXPECT_EQ(e->ordinal, ord);
        if (e->address == nullptr) continue;
        with_address.insert(e->name);
        ordinal_addresses.insert(reinterpret_cast<void*>(e->address));
        EXPECT_TRUE(listed.count(e->name)) << e->name << " is not in the export list";
        EXPECT_EQ(reinterpret_cast<void*>(e->address), ::dlsym(lib, e->name)) << e->name;
    }
    EXPECT_EQ(entries, 108);
    // Mangled C++ names are the layer's interface for its tests and neighbours, not ordinal exports.
    // A name without an ordinal of its own must be another name of an ordinal's function (the
    // cslLRO* names of the cslANX* link calls).
    for (const std::string& name : listed)
        if (name != "cslOrdinalEntry" && name.rfind("_Z", 0) != 0 && !with_address.count(name)) {
            EXPECT_TRUE(ordinal_addresses.count(::dlsym(lib, name.c_str())))
                << name << " has no ordinal and is no other name of one";
        }
    const struct {
        std::uint16_t ordinal;
        const char* name;
    } kSome[] = {{2, "cslTerminate"}, {18, "cslInit"},      {34, "CSLErrorFunc"},  {63, "cslVersion"},
                 {70, "CSLLibMain"},  {105, "CSLFree2Dim"}, {112, "cslSetLocale"}, {96, "cslANXCreateLink"}};
    for (const auto& s : kSome) EXPECT_STREQ(cslOrdinalEntry(s.ordinal)->name, s.name);
    ::dlclose(lib);
}

TEST(LayerOrdinals, ReservedEntriesDoNothing) {
    for (std::uint16_t ord : {22, 25, 26, 29, 30, 32, 33, 41, 59, 60}) {
        SCOPED_TRACE(ord);
        const CslOrdinalEntry* e = cslOrdinalEntry(ord);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->address, nullptr);
        EXPECT_EQ(reinterpret_cast<std::int32_t (*)()>(e->address)(), 0);
    }
    std::int32_t version = 0;
    EXPECT_EQ(cslVersion(&version), 0);
    EXPECT_EQ(version, 401);
}

TEST(LayerStrings, LayerTableLookups) {
    CSL_HMODULE h = testing::own_module_handle();
    ASSERT_NE(h, nullptr);
    char buf[300];
    std::int32_t n = LoadResString(h, 0, 29, buf, sizeof buf);
    EXPECT_STREQ(buf, "K dokončení příkazu se nedostává paměti.");
    EXPECT_EQ(n, static_cast<std::int32_t>(std::strlen(buf)));
    EXPECT_EQ(LoadResString(h, 20, 11, buf, sizeof buf), 18);  // base + number: string 31
    EXPECT_STREQ(buf, "CSL Global Options");
    n = LoadResString(h, 90, 1, buf, sizeof buf);
    EXPECT_STREQ(buf, " Operace Získávání dat byla zrušena");
    EXPECT_EQ(n, static_cast<std::int32_t>(std::strlen(buf)));
    EXPECT_EQ(LoadResString(h, 0, 500, buf, sizeof buf), 0);  // unknown number
    EXPECT_EQ(LoadResString(nullptr, 0, 29, buf, sizeof buf), 0);
    // A cut never splits a character: "K dokon" then the two bytes of "č".
    EXPECT_EQ(LoadResString(h, 0, 29, buf, 9), 7);
    EXPECT_STREQ(buf, "K dokon");
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(cslGetCslResourceStr(1, buf), 0);
    EXPECT_STREQ(buf, "CvnOptions");
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(cslGetCslResourceStr(2, buf), 0);
    EXPECT_EQ(buf[0], 'x');  // other items leave the buffer alone
}

TEST(LayerStrings, AllocatedCopiesAreCutAt255) {
    // Adapters read their own modules' tables the same way.
    cvn::winui::Module* m = cvn::winui::module("layer-strings-test.so");
    m->add_string(7, std::string(300, 'a'));
    m->add_string(8, "krátký");
    auto h = reinterpret_cast<CSL_HMODULE>(m);
    const long before = testing::live_blocks();
    char* s = LoadResStringAlloc(h, 0, 7);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::strlen(s), 255u);
    CSLFree(s);
    s = LoadResStringAlloc(h, 0, 8);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "krátký");
    CSLFree(s);
    s = LoadResStringAlloc(h, 0, 9);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    CSLFree(s);
    testing::fail_allocation_after(1);
    EXPECT_EQ(LoadResStringAlloc(h, 0, 8), nullptr);
    testing::fail_allocation_after(0);
    EXPECT_EQ(testing::live_blocks(), before);
}

}  // namespace
}  // namespace cvn::sheet::test
