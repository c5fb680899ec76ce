// The engine's string table: 32-bit handles with use counts. A handle is
// never reused, so a released one is told apart from one never made.
#include "host_impl.hpp"

namespace cvn::lotus {

LsxString Host::Impl::new_string(std::u16string text) {
    const LsxString h = next_string++;
    strings[h] = StringData{std::move(text), 1};
    return h;
}

StringData* Host::Impl::string_data(LsxString s, std::string_view use) {
    const auto it = strings.find(s);
    if (it != strings.end()) return &it->second;
    if (s == 0) {
        refuse(std::string(use) + ": null string handle");
    } else if (released.count(s) != 0) {
        refuse(std::string(use) + ": released string handle " + std::to_string(s));
    } else {
        refuse(std::string(use) + ": unknown string handle " + std::to_string(s));
    }
    return nullptr;
}

std::int32_t Host::Impl::release_string(LsxString s) {
    StringData* d = string_data(s, "string_release");
    if (d == nullptr) return LSX_ERR_BAD_HANDLE;
    if (--d->uses == 0) {
        strings.erase(s);
        released.insert(s);
    }
    return LSX_OK;
}

}  // namespace cvn::lotus
