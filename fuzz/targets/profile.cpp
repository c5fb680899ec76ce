// A private profile file of fuzzed bytes, read and updated through the
// profile calls: every section and key listed is read back, then one entry
// is written and deleted again. A written value must read back as written;
// a deleted key must be gone.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cvn/w32/profile.hpp"
#include "fuzz_support.hpp"

namespace {

constexpr std::size_t kSectionsTried = 16;
constexpr std::size_t kKeysTried = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cvn::w32;
    const auto& scratch = cvn::fuzz::Scratch::get();
    scratch.write("windows/fuzz.ini", data, size);
    const std::string file = "fuzz.ini";

    const std::vector<std::string> sections = profile_sections(file);
    for (std::size_t s = 0; s < sections.size() && s < kSectionsTried; ++s) {
        const std::vector<std::string> keys = profile_keys(file, sections[s]);
        for (std::size_t k = 0; k < keys.size() && k < kKeysTried; ++k) {
            // A key that is listed is found in its section.
            if (!find_profile_string(file, sections[s], keys[k]).has_value()) std::abort();
            (void)get_profile_int(file, sections[s], keys[k], 7);
            char buf[8];
            (void)get_profile_string(file, sections[s], keys[k], "", buf, sizeof buf);
        }
    }

    const std::string section = sections.empty() ? std::string("Fuzz") : sections.front();
    const std::string key = "FuzzKey";
    if (write_profile_string(file, section, key, "written value")) {
        const auto back = find_profile_string(file, section, key);
        if (!back.has_value() || *back != "written value") std::abort();
        if (!delete_profile_key(file, section, key)) std::abort();
        if (find_profile_string(file, section, key).has_value()) std::abort();
    }
    return 0;
}
