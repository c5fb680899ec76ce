// Installing and removing add-in hooks, and their list in [ADDINS] of
// Corvane.ini: one value per hook, nine comma-joined fields (name, menu
// text, library path, custom, start-up and termination function, status-bar
// help, context help, target spreadsheet), an empty help written as "''" so
// that no field is empty.
#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <string>
#include <string_view>

#include "addin_list.hpp"
#include "cvn/export_guard.hpp"
#include "cvn/sys_paths.hpp"
#include "cvn/util/library_trust.hpp"
#include "cvn/w32/profile.hpp"
#include "cvnaddin.h"
#include "library_refusal.hpp"
#include "mbtext32.h"
#include "text_cut.hpp"

namespace {

using cvn::addin::key_name;
using cvn::addin::kKeys;
using cvn::addin::kProfile;
using cvn::addin::kSection;
constexpr std::size_t kBuffer = 1024;
constexpr const char* kNoHelp = "''";

// Why the library of this thread's last SLXInstall was refused.
thread_local std::string library_refusal;

// Why this thread's last SLXInstall could not list its hook.
thread_local std::string list_refusal;

// The words for a list that cannot be written (err: the write's error, 0
// when unknown): the file and what is in the way, the settings folder's
// trouble when the owner rule refuses it.
std::string list_not_written(int err) {
    const cvn::sys::UserFolder folder = cvn::sys::windows_folder();
    std::string file = cvn::w32::profile_path(kProfile);
    if (file.empty()) file = folder.path.empty() ? std::string(kProfile) : folder.path + "/" + kProfile;
    std::string why = cvn::sys::folder_problem(folder);
    if (why.empty()) why = err != 0 ? std::generic_category().message(err) : "not written";
    return "The add-in list [" + file + "] cannot be written: " + why +
           "; the add-in is not installed until its settings folder can be written";
}

// The [ADDINS] value under construction, in the caller's 1024-byte buffer.
class Value {
public:
    explicit Value(char* buffer) : buffer_(buffer) { buffer_[0] = '\0'; }
    void append(std::string_view text) {
        const std::size_t n = std::min(text.size(), kBuffer - 1 - used_);
        std::memcpy(buffer_ + used_, text.data(), n);
        used_ += n;
        buffer_[used_] = '\0';
    }
    const char* text() const { return buffer_; }

private:
    char* buffer_;
    std::size_t used_ = 0;
};

// A required text: present, not empty, within max bytes, and without a
// comma when it is to be listed.
bool acceptable(const char* text, std::size_t max, bool listed) {
    if (text == nullptr || *text == '\0') return false;
    const std::size_t n = strnlen(text, max + 1);
    if (n > max) return false;
    return !listed || std::memchr(text, ',', n) == nullptr;
}

// A help text as listed: "''" when empty, commas as blanks.
std::string listed_help(std::string_view help) {
    if (help.empty()) return kNoHelp;
    std::string out(help);
    for (char& c : out)
        if (c == ',') c = ' ';
    return out;
}

void put(char* field, std::size_t size, std::string_view text) {
    const std::size_t n = std::min(text.size(), size - 1);
    if (n != 0) std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// The blocks SLXInstall works with, freed on every path; the record only
// when the hook host has not taken it.
struct InstallBlocks {
    CslHookRecord* record = nullptr;
    char* value = nullptr;
    char* read = nullptr;
    void* library = nullptr;
    bool record_taken = false;
    ~InstallBlocks() {
        if (library != nullptr) (void)::dlclose(library);
        CSLFree(read);
        CSLFree(value);
        if (!record_taken) CSLFree(record);
    }
};

void* allocate(std::size_t size) {
    void* block = nullptr;
    if (CSLAlloc(static_cast<std::int32_t>(size), &block) != 0) return nullptr;
    return block;
}

// Checks one function name and its export; appends it to the value.
bool function_found(void* library, const char* name, bool listed, Value& value) {
    if (!acceptable(name, SLX_FUNCTION_MAX, listed)) return false;
    if (::dlsym(library, name) == nullptr) return false;
    value.append(name);
    value.append(",");
    return true;
}

std::int32_t install(const SlxInstallRecord& in) {
    InstallBlocks blocks;
    // 1. Every block first.
    blocks.record = static_cast<CslHookRecord*>(allocate(sizeof(CslHookRecord)));
    blocks.value = static_cast<char*>(allocate(kBuffer));
    blocks.read = static_cast<char*>(allocate(kBuffer));
    if (blocks.record == nullptr || blocks.value == nullptr || blocks.read == nullptr) return SLX_NO_MEMORY;

    // 2. Validation, building the value on the way.
    const bool listed = in.persist != 0;
    Value value(blocks.value);
    // The list drops blanks in front of a value, so a listed name is taken
    // without them, as the add-in manager takes what is typed: the hook
    // comes back from the list under the name it was installed with.
    const char* name = in.name;
    if (listed && name != nullptr)
        while (*name == ' ' || *name == '\t') ++name;
    if (!acceptable(name, SLX_TEXT_MAX, listed)) return SLX_NO_NAME;
    value.append(name);
    value.append(",");
    if (!acceptable(in.menu_text, SLX_TEXT_MAX, listed)) return SLX_NO_MENU;
    value.append(in.menu_text);
    value.append(",");
    // The library is opened only through the trust rule: none of its code
    // runs unless it passes, and what runs is the file that was checked.
    if (!acceptable(in.library_path, SLX_TEXT_MAX, listed)) return SLX_LIBRARY_FAILED;
    blocks.library =
        cvn::util::load_trusted_library(in.library_path, RTLD_NOW | RTLD_LOCAL, &library_refusal);
    if (blocks.library == nullptr) return SLX_LIBRARY_FAILED;
    value.append(in.library_path);
    value.append(",");
    if (!function_found(blocks.library, in.custom_function, listed, value)) return SLX_NO_CUSTOM;
    if (!function_found(blocks.library, in.startup_function, listed, value)) return SLX_NO_STARTUP;
    if (!function_found(blocks.library, in.termination_function, listed, value)) return SLX_NO_TERMINATION;
    const std::string_view status_help = cvn::addin::cut_text(in.status_help, SLX_TEXT_MAX);
    const std::string_view context_help = cvn::addin::cut_text(in.context_help, SLX_TEXT_MAX);
    value.append(listed_help(status_help));
    value.append(",");
    value.append(listed_help(context_help));
    value.append(",");
    value.append(std::to_string(in.target));

    // 3. The first free key; an empty one found is put back as it was
    // when the hook is refused.
    std::string key;
    bool key_existed = false;
    if (listed) {
        for (int n = 1; n <= kKeys && key.empty(); ++n) {
            const std::string k = key_name(n);
            (void)cvn::w32::get_profile_string(kProfile, kSection, k, "", blocks.read, kBuffer);
            if (blocks.read[0] != '\0') continue;
            key_existed = cvn::w32::find_profile_string(kProfile, kSection, k).has_value();
            errno = 0;
            if (!cvn::w32::write_profile_string(kProfile, kSection, k, value.text())) {
                list_refusal = list_not_written(errno);
                return SLX_LIST_FULL;
            }
            key = k;
        }
        if (key.empty()) return SLX_LIST_FULL;
    }

    // 4. The hook record.
    CslHookRecord& r = *blocks.record;
    put(r.name, sizeof r.name, name);
    put(r.menu_text, sizeof r.menu_text, in.menu_text);
    put(r.custom_function, sizeof r.custom_function, in.custom_function);
    put(r.library_path, sizeof r.library_path, in.library_path);
    put(r.status_help, sizeof r.status_help, status_help);
    put(r.context_help, sizeof r.context_help, context_help);
    put(r.termination_function, sizeof r.termination_function, in.termination_function);
    put(r.startup_function, sizeof r.startup_function, in.startup_function);
    r.target = in.target;
    r.installed = 1;

    // 5. The hook host takes it or refuses it.
    const std::int32_t rc = cslAddCustomFunction(blocks.record, 0);
    if (rc == 0) {
        blocks.record_taken = true;
        return 0;
    }
    // 6. A refused hook is not listed.
    if (!key.empty()) {
        if (key_existed)
            (void)cvn::w32::write_profile_string(kProfile, kSection, key, "");
        else
            (void)cvn::w32::delete_profile_key(kProfile, kSection, key);
    }
    return rc;
}

std::int32_t remove(std::uint16_t number, CslHookRecord* handle) {
    CslHookRecord* record = nullptr;
    const std::int32_t found = cslHookInfoFromHookHandles(number, handle, &record);
    if (found != 0 || record == nullptr) return found != 0 ? found : SLX_UNKNOWN_HANDLE;
    // The removal frees the record: its name is kept first.
    char name[SLX_TEXT_MAX + 1];
    put(name, sizeof name, std::string_view(record->name, strnlen(record->name, SLX_TEXT_MAX)));
    const std::int32_t rc = cslRemoveCustomFunction(number, handle, 0, 0);
    char value[kBuffer];
    for (int n = 1; n <= kKeys; ++n) {
        const std::string key = key_name(n);
        (void)cvn::w32::get_profile_string(kProfile, kSection, key, "", value, sizeof value);
        const char* first = GCStrtok(0, value, ",", nullptr);
        if (first != nullptr && std::strcmp(first, name) == 0) {
            (void)cvn::w32::delete_profile_key(kProfile, kSection, key);
            break;
        }
    }
    return rc;
}

}  // namespace

const std::string& cvn::addin::last_library_refusal() noexcept {
    return library_refusal;
}

const std::string& cvn::addin::last_list_refusal() noexcept {
    return list_refusal;
}

CVNADDIN_API int32_t SLXInstall(const SlxInstallRecord* record) {
    library_refusal.clear();
    list_refusal.clear();
    if (record == nullptr) return SLX_NO_NAME;
    return cvn::guard({SLX_NO_MEMORY, SLX_NO_MEMORY}, [&] { return install(*record); });
}

CVNADDIN_API int32_t SLXRemove(uint16_t number, CslHookRecord* hook) {
    return cvn::guard({SLX_NO_MEMORY, SLX_NO_MEMORY}, [&] { return remove(number, hook); });
}
