// The built library loaded by path as 1-2-3's add-in loads it: its exports
// against the ordinal table and the export list, the three server entry
// points' answers, and the unload that gives back the references the
// window map still holds.
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "cvn/test/loaded_copies.hpp"
#include "cvnlotusole.h"
#include "lotus_world.hpp"
#include "ordinals.hpp"

namespace cvn::lotusole::test {
namespace {

using RunFn = decltype(&OleRunCvn123Macro);
using CanUnloadFn = decltype(&DllCanUnloadNow);
using ClassObjectFn = decltype(&DllGetClassObject);
using RegisterFn = decltype(&DllRegisterServer);

class Library {
public:
    Library() : handle_(dlopen(CVNLOTUSOLE_FILE, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() { close(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    void* symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }
    template <class F>
    F function(const char* name) const {
        return reinterpret_cast<F>(symbol(name));
    }
    void close() {
        if (handle_ != nullptr) dlclose(handle_);
        handle_ = nullptr;
    }
    // Whether the library is still mapped into the process.
    static bool mapped() {
        void* h = dlopen(CVNLOTUSOLE_FILE, RTLD_NOW | RTLD_NOLOAD);
        if (h != nullptr) dlclose(h);
        return h != nullptr;
    }

private:
    void* handle_;
};

std::set<std::string> listed_exports() {
    std::ifstream in(CVNLOTUSOLE_EXPORTS);
    std::set<std::string> out;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') out.insert(line);
    }
    return out;
}

TEST(LotusOleLibrary, TheOrdinalTableMatchesTheExportListAndTheLibrary) {
    Library lib;
    ASSERT_TRUE(lib.loaded()) << dlerror();
    std::set<std::string> names;
    for (std::size_t i = 0; i < kOrdinals.size(); ++i) {
        SCOPED_TRACE(kOrdinals[i].name);
        EXPECT_EQ(kOrdinals[i].ordinal, i + 1);
        EXPECT_NE(lib.symbol(kOrdinals[i].name), nullptr);
        names.insert(kOrdinals[i].name);
    }
    EXPECT_EQ(names, listed_exports());
}

TEST(LotusOleLibrary, TheServerEntryPointsServeNoClass) {
    LotusWorld world;
    Library lib;
    ASSERT_TRUE(lib.loaded()) << dlerror();
    const auto run = lib.function<RunFn>("OleRunCvn123Macro");
    const auto can_unload = lib.function<CanUnloadFn>("DllCanUnloadNow");
    const auto class_object = lib.function<ClassObjectFn>("DllGetClassObject");
    const auto register_server = lib.function<RegisterFn>("DllRegisterServer");
    ASSERT_TRUE(run && can_unload && class_object && register_server);

    EXPECT_EQ(register_server(), S_OK);
    const CLSID clsid = cvn::ole::register_progid(u"Lotus123.Workbook");
    void* out = &world;
    EXPECT_EQ(class_object(&clsid, &IID_IUnknown, &out), OLE_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(class_object(&clsid, &IID_IUnknown, nullptr), OLE_E_INVALIDARG);

    // "Not now" exactly while the map holds a workbook.
    EXPECT_EQ(can_unload(), S_OK);
    world.open("A.123");
    EXPECT_EQ(run(0), 0);
    EXPECT_EQ(can_unload(), S_FALSE);
    EXPECT_EQ(run(static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(world.frame("A.123")))), 0);
    EXPECT_EQ(can_unload(), S_OK);
    world.expect_references({});
}

TEST(LotusOleLibrary, UnloadingReleasesEveryReferenceTheMapHolds) {
    LotusWorld world;
    Library lib;
    ASSERT_TRUE(lib.loaded()) << dlerror();
    const auto run = lib.function<RunFn>("OleRunCvn123Macro");
    ASSERT_NE(run, nullptr);
    // Two frames bound, then a third workbook active: A.123's and B.123's
    // workbooks live on in the map alone.
    world.open("A.123");
    EXPECT_EQ(run(0), 0);
    world.open("B.123");
    EXPECT_EQ(run(0), 0);
    world.open("C.123");
    EXPECT_EQ(run(3), 0);  // binds the first frame (A.123) to C.123's workbook
    EXPECT_EQ(Lotus123::live_automation_objects(), 2);
    EXPECT_EQ(cvn::ole::live_dispatch_objects(), 2);
    world.app.pump();

    lib.close();
    EXPECT_FALSE(Library::mapped());
    world.expect_references({});
    EXPECT_EQ(Lotus123::live_automation_objects(), 1);
    EXPECT_EQ(cvn::ole::live_dispatch_objects(), 1);
}

// The stand-in registers its workbooks through the automation library's C
// entries; the library loaded by path links the same library by its SONAME
// and must be given the one already loaded, or it would look up its
// workbooks in an active-object table the stand-in never registered in.
TEST(LotusOleLibrary, TheLibraryAndTheStandInShareOneCopyOfTheAutomationLibrary) {
    LotusWorld world;
    world.open("A.123");
    Library lib;
    ASSERT_TRUE(lib.loaded()) << dlerror();

    const std::vector<std::string> copies = cvn::test::loaded_copies("libcvnole");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(std::filesystem::path(copies[0]).filename(), CVNOLE_SONAME) << copies[0];

    const auto clsid_of = lib.function<decltype(&CLSIDFromProgID)>("CLSIDFromProgID");
    const auto get_active = lib.function<decltype(&GetActiveObject)>("GetActiveObject");
    ASSERT_NE(clsid_of, nullptr);
    ASSERT_NE(get_active, nullptr);
    CLSID clsid{};
    ASSERT_FALSE(hr_failed(clsid_of(u"Lotus123.Workbook", &clsid)));
    cvn::ole::Ref<IUnknown> active;
    ASSERT_FALSE(hr_failed(get_active(clsid, nullptr, active.out())));
    EXPECT_NE(active.get(), nullptr);
    EXPECT_EQ(active.get(), active_workbook());
}

}  // namespace
}  // namespace cvn::lotusole::test
