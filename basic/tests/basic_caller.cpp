// The test-only Basic caller: String variables as BSTRs converted as a
// declared call converts them, records as bytes, exports found by name.
#include "basic_caller.hpp"

#include <cstring>

namespace cvn::basic::test {

BasicString::BasicString(std::string_view ansi) {
    const std::u16string w = cvn::ole::wide(ansi);
    // The length is passed explicitly, so NULs inside the text stay part of the string.
    bstr_ = SysAllocStringLen(w.data(), static_cast<std::uint32_t>(w.size()));
}

BasicString::~BasicString() {
    SysFreeString(bstr_);
}

std::string BasicString::whole() const {
    return cvn::ole::ansi(cvn::ole::view(bstr_));
}

std::string BasicString::text() const {
    const std::string w = whole();
    // Without a NUL, find gives npos and substr keeps the whole string.
    return w.substr(0, w.find('\0'));
}

void BasicString::replace(std::u16string_view wide) {
    // The old string is freed before the new one is made, so wide must not be a view of this BSTR.
    SysFreeString(bstr_);
    bstr_ = SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size()));
}

void Record::put_u16(std::size_t at, std::uint16_t v) {
    // Low byte first: 0x1234 at offset 4 puts 0x34 in byte 4 and 0x12 in byte 5. at() throws if
    // the field runs past the record.
    bytes.at(at) = static_cast<std::uint8_t>(v);
    bytes.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void Record::put_u32(std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

void Record::put_fixed(std::size_t at, std::size_t width, std::string_view text) {
    // "Acme" in a width of 6 becomes "Acme" and two blanks. Longer text is cut at the width, and
    // no NUL is added.
    for (std::size_t i = 0; i < width; ++i) bytes.at(at + i) = i < text.size() ? text[i] : ' ';
}

Pass<BasicString>::Pass(BasicString& s) : source_(s) {
    // ansi_ stays empty for a null string, and value() then hands over NULL.
    if (s.is_null()) return;
    const std::string a = s.whole();
    ansi_.assign(a.begin(), a.end());
    ansi_.push_back('\0');
}

void Pass<BasicString>::copy_back() {
    // ansi_ is empty here, so size() - 1 below would wrap round.
    if (source_.is_null()) return;
    // The whole buffer comes back, NULs and all, at the string's length.
    const std::string bytes(ansi_.data(), ansi_.size() - 1);
    source_.replace(cvn::ole::wide(bytes));
}

BasicCaller::BasicCaller(const char* path, std::span<const ExportEntry> table) : table_(table) {
    library_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library_, nullptr) << dlerror();
}

BasicCaller::~BasicCaller() {
    if (library_ != nullptr) dlclose(library_);
}

void* BasicCaller::resolve(void (*fn)(), std::size_t argument_bytes) {
    const ExportEntry* entry = nullptr;
    for (const ExportEntry& e : table_)
        if (e.address == fn) entry = &e;
    if (entry == nullptr) {
        ADD_FAILURE() << "an export called is not in the export table";
        return nullptr;
    }
    // Four bytes are counted for each argument, pointers included, whatever their size in this
    // process: five arguments must meet an entry of 20.
    if (entry->argument_bytes != argument_bytes) {
        ADD_FAILURE() << entry->decorated << " called with " << argument_bytes / 4 << " arguments";
        return nullptr;
    }
    void* address = library_ != nullptr ? dlsym(library_, entry->name) : nullptr;
    if (address == nullptr) {
        ADD_FAILURE() << entry->name << " is not exported";
        return nullptr;
    }
    // A difference means the table and the loaded library hold separate copies of the function. It
    // is recorded as a failure, but the loaded address is still returned and called.
    EXPECT_EQ(address, reinterpret_cast<void*>(entry->address)) << entry->name;
    return address;
}

}  // namespace cvn::basic::test
