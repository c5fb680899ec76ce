// Fixture of the add-in interface's tests: the layer's sandbox and test
// adapter (kept until the instances have ended), the hook log of the test
// hook libraries, the [ADDINS] list cleared after each test, and the
// install record built from texts that may be absent.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cvn/w32/profile.hpp"
#include "cvnaddin.h"
#include "cvn/sheet/layer_fixture.hpp"

namespace cvn::addin::test {

using namespace cvn::sheet::test;
namespace testing = cvn::sheet::testing;

// True while the library is loaded in the process.
inline bool loaded(const std::string& path) {
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return false;
    ::dlclose(h);
    return true;
}

// The texts of an install record; nullopt stands for a NULL pointer.
struct Fields {
    std::optional<std::string> name = "Recorder";
    std::optional<std::string> library = std::string(CVNSHEET_TESTHOOK);
    std::optional<std::string> menu = "&Record";
    std::optional<std::string> status_help = "Records";
    std::optional<std::string> context_help = "Help";
    std::optional<std::string> custom = "HookCommand";
    std::optional<std::string> startup = "HookStartup";
    std::optional<std::string> termination = "HookTerminate";
    std::int32_t persist = 1;
    std::uint16_t target = 0;

    // Points into this object: valid while it lives unchanged.
    SlxInstallRecord record() const {
        auto p = [](const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; };
        return {p(name),   p(library), p(menu),        p(status_help), p(context_help),
                p(custom), p(startup), p(termination), persist,        target};
    }
    std::int32_t install() const {
        const SlxInstallRecord r = record();
        return SLXInstall(&r);
    }
};

class AddinTest : public LayerTest {
protected:
    void SetUp() override {
        log_env_ = std::make_unique<cvn::test::ScopedEnv>("CVNSHEET_HOOK_LOG", dir_.file("hooks.log"));
        (void)cvn::w32::delete_profile_section(kProfile, "ADDINS");
    }
    void TearDown() override {
        LayerTest::TearDown();
        (void)cvn::w32::delete_profile_section(kProfile, "ADDINS");
        log_env_.reset();
    }

    static constexpr const char* kProfile = "Corvane.ini";
    static std::string profile_file() { return cvn::w32::profile_path(kProfile); }
    static std::string profile_bytes() {
        return std::filesystem::exists(profile_file()) ? cvn::util::read_file(profile_file()).value_or("")
                                                       : std::string("(none)");
    }
    static void set_addin(int n, const std::string& value) {
        ASSERT_TRUE(cvn::w32::write_profile_string(kProfile, "ADDINS", "ADDIN" + std::to_string(n), value));
    }
    static std::optional<std::string> addin(int n) {
        return cvn::w32::find_profile_string(kProfile, "ADDINS", "ADDIN" + std::to_string(n));
    }
    // The hook of that name on the first instance, null when none.
    static CslHookRecord* hook_named(const std::string& name, std::int32_t* number = nullptr) {
        CslHookRecord* h = nullptr;
        std::int32_t n = 0;
        if (cslGetHookHandlesFromName(name.c_str(), &n, &h) != 0) return nullptr;
        if (number != nullptr) *number = n;
        return h;
    }
    std::vector<std::string> hook_log() const {
        std::vector<std::string> out;
        const std::string path = dir_.file("hooks.log");
        const std::string text = std::filesystem::exists(path) ? dir_.read("hooks.log") : std::string();
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            out.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return out;
    }
    // A 0755 copy of the test hook at a path of the test's own.
    std::string hook_copy(const std::string& relative) const {
        const std::string path = dir_.file(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::copy_file(hook_, path, std::filesystem::copy_options::overwrite_existing);
        ::chmod(path.c_str(), 0755);
        return path;
    }

    const std::string hook_ = CVNSHEET_TESTHOOK;
    const std::string bare_ = CVNSHEET_TESTHOOK_BARE;
    cvn::test::TempDir dir_;
    std::unique_ptr<cvn::test::ScopedEnv> log_env_;
    // Declared after nothing that the instances need: the adapter outlives
    // LayerTest::TearDown, which ends the instances.
    TestAdapter adapter_;
};

}  // namespace cvn::addin::test
