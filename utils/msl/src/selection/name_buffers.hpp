// Member name buffers of the instance's allocator for the outline list to
// fill: an array of pointers, each to an 81-byte buffer. Everything
// allocated goes back with the object.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "cvnapi.h"

namespace cvn::msl {

// A member name buffer of the outline list: 80 characters and the NUL.
inline constexpr std::uint32_t kNameBytes = 81;

class NameBuffers {
public:
    explicit NameBuffers(CVN_HINSTANCE instance) : instance_(instance) {}
    ~NameBuffers() {
        if (names_ == nullptr) return;
        for (std::uint32_t i = 0; i < made_; ++i) (void)CvnFree(instance_, names_[i]);
        (void)CvnFree(instance_, names_);
    }
    NameBuffers(const NameBuffers&) = delete;
    NameBuffers& operator=(const NameBuffers&) = delete;

    // False when any allocation fails.
    bool make(std::uint32_t count) {
        void* array = nullptr;
        if (CvnAlloc(instance_, count * sizeof(char*), &array) != 0 || array == nullptr) return false;
        names_ = static_cast<char**>(array);
        for (; made_ < count; ++made_) {
            void* name = nullptr;
            if (CvnAlloc(instance_, kNameBytes, &name) != 0 || name == nullptr) return false;
            names_[made_] = static_cast<char*>(name);
            std::memset(name, 0, kNameBytes);
        }
        return true;
    }
    char** get() const { return names_; }
    std::string name(std::uint32_t i) const { return {names_[i], ::strnlen(names_[i], kNameBytes)}; }

private:
    CVN_HINSTANCE instance_;
    char** names_ = nullptr;
    std::uint32_t made_ = 0;
};

// Frees a member list of the instance's allocator (any null entry
// skipped), as far as a failing list call may have filled it.
inline void free_names(CVN_HINSTANCE instance, char** names, std::uint32_t count) {
    if (names == nullptr) return;
    for (std::uint32_t i = 0; i < count; ++i)
        if (names[i] != nullptr) (void)CvnFree(instance, names[i]);
    (void)CvnFree(instance, names);
}

}  // namespace cvn::msl
