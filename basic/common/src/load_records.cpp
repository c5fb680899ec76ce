// Building the object definition and SQL login records.
#include "load_records.hpp"

#include <algorithm>
#include <cstring>
#include <string.h>
#include <string>

#include "checked_alloc.hpp"
#include "conventions.hpp"
#include "cvnapi_instance.h"
#include "handles.hpp"

namespace cvn::basic {

// Builds the C object definition and SQL login from fixed-width records, trimming each text into
// its own block on the instance. Each build clears present_ first and sets it last, so get() gives
// NULL after a failure or when the key text is empty. The C structures only point into blocks that
// texts_ owns, so they are usable only while their builder lives. Blocks are wiped at full
// allocated size, not text length, before the members free them.
InstanceTexts::~InstanceTexts() {
    // The blocks themselves go with their owners, after the wipe.
    for (std::size_t i = 0; i < used_; ++i) {
        if (blocks_[i] != nullptr) explicit_bzero(blocks_[i].get(), sizes_[i]);
    }
}

Status InstanceTexts::copy(const char* field, std::size_t width, std::size_t size, bool empty_as_null,
                           char** copy) {
    *copy = nullptr;
    std::string text = fixed_field(reinterpret_cast<const std::uint8_t*>(field), width);
    // The local text goes wiped as well, however this copy ends.
    struct Wipe {
        std::string& s;
        ~Wipe() { explicit_bzero(s.data(), s.size()); }
    } wipe{text};
    if (text.empty() && empty_as_null) return Status();
    // A slot is not reused, so a builder is good for one build; a text returned as NULL above
    // takes no slot.
    if (used_ == std::size(blocks_)) return Status(CVNSD_NO_MEMORY);
    void* block = nullptr;
    if (Status s = alloc_cleared(instance_, 1, size, &block); !s.ok()) return s;
    sizes_[used_] = size;
    blocks_[used_++] = owned(&instance_, static_cast<char*>(block));
    // The block comes cleared, so stopping at size - 1 bytes leaves a NUL at the end: size 9 holds
    // at most 8 characters.
    std::memcpy(block, text.data(), std::min(text.size(), size - 1));
    *copy = static_cast<char*>(block);
    return Status();
}

Status ObjectDefIn::build(const BasicObjectDef& basic, bool without_name) {
    present_ = false;
    char* name = nullptr;
    if (Status s = texts_.copy(basic.name, sizeof basic.name, 121, true, &name); !s.ok()) return s;
    if (name == nullptr && !without_name) return Status();
    char* application = nullptr;
    char* database = nullptr;
    if (Status s = texts_.copy(basic.application, sizeof basic.application, 9, true, &application); !s.ok())
        return s;
    if (Status s = texts_.copy(basic.database, sizeof basic.database, 9, true, &database); !s.ok()) return s;
    std::int32_t context = 0;
    std::int32_t type = 0;
    // Copied bytewise, which asks no alignment of the record's fields.
    std::memcpy(&context, &basic.context, 4);
    std::memcpy(&type, &basic.type, 4);
    def_.context = context_arg(context);
    def_.type = static_cast<std::uint32_t>(type);
    def_.application = application;
    def_.database = database;
    def_.object = name;
    present_ = true;
    return Status();
}

Status SqlLoginIn::build(const BasicSqlLogin& basic) {
    present_ = false;
    char* user = nullptr;
    if (Status s = texts_.copy(basic.user, sizeof basic.user, 31, true, &user); !s.ok()) return s;
    if (user == nullptr) return Status();
    char* password = nullptr;
    // Unlike the user, an empty password is kept as an empty string instead of NULL.
    if (Status s = texts_.copy(basic.password, sizeof basic.password, 101, false, &password); !s.ok())
        return s;
    login_.user = user;
    login_.password = password;
    present_ = true;
    return Status();
}

}  // namespace cvn::basic
