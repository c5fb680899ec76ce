// The add-in hook host: hook libraries listed in [ADDINS] of corvane.ini
// are loaded, started and announced to the adapter, kept in the instance's
// hook chain until they are removed, and run through the adapter's menu;
// plus the sheet services add-ins reach through their entry points.
//
// A hook library is code the layer runs on the word of a user-writable
// profile line, so only a library that passes the utility layer's trust
// rule (an absolute path to a file of the user or root that nobody else
// can write, in folders nobody else can change) is loaded, through the
// very file the rule checked.
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "export_guard.hpp"
#include "cvn/sys_paths.hpp"
#include "cvn/util/library_trust.hpp"
#include "cvn/w32/profile.hpp"
#include "hook_host.hpp"
#include "instance_hooks.hpp"
#include "layer_state.hpp"
#include "memory.hpp"
#include "messages.hpp"
#include "sheets.hpp"
#include "strings.hpp"
#include "text_util.hpp"

namespace cvn::sheet {

namespace {

constexpr std::uint16_t kStrHookFailed = 17;
constexpr const char* kAddinsSection = "ADDINS";
constexpr int kAddinKeys = 9;
constexpr const char* kNoHelp = "''";
constexpr std::size_t kValueBuffer = 1024;
constexpr std::int32_t kHookRefused = -1;
constexpr std::int32_t kHookFunctionMissing = -4;
constexpr std::int32_t kHookNotFound = -13;
// newSheet flags: a new workbook, alerts off.
constexpr std::int32_t kNewWorkbookQuiet = 0x4200;

using StartupFn = std::int32_t (*)(std::int32_t number, CslHookRecord* hook);
using TerminateFn = std::int32_t (*)(std::int32_t number, CslHookRecord* hook, std::int32_t host_gone);

std::string field(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

// The hook's library through the trust rule; why it was refused goes to
// why (left alone when the record names no library: nothing was refused).
void* open_library(const CslHookRecord& hook, std::string* why = nullptr) {
    const std::string path = field(hook.library_path, sizeof hook.library_path);
    if (path.empty()) return nullptr;
    return cvn::util::load_trusted_library(path, RTLD_NOW | RTLD_LOCAL, why);
}

void* find_function(void* library, const char* name, std::size_t size) {
    const std::string n = field(name, size);
    if (n.empty()) return nullptr;
    return ::dlsym(library, n.c_str());
}

CslInstance* last_instance() {
    CslInstance* last = global_state()->first_instance;
    while (last != nullptr && last->next != nullptr) last = last->next;
    return last;
}

// True when the hook is chained in the instance: a handle is only
// followed once it is known to be a live record.
bool chained(const CslInstance& inst, const CslHookRecord* hook) {
    if (hook == nullptr) return false;
    for (const CslHookRecord* p = inst.first_hook; p != nullptr; p = p->next)
        if (p == hook) return true;
    return false;
}

void unchain(CslInstance& inst, CslHookRecord* hook) {
    if (inst.first_hook == hook) {
        inst.first_hook = hook->next;
        return;
    }
    for (CslHookRecord* p = inst.first_hook; p != nullptr; p = p->next) {
        if (p->next == hook) {
            p->next = hook->next;
            return;
        }
    }
}

// Splits an [ADDINS] value at commas, a run of commas being one separator.
std::vector<std::string> split_fields(const std::string& value) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < value.size()) {
        const std::size_t start = value.find_first_not_of(',', at);
        if (start == std::string::npos) break;
        const std::size_t end = value.find(',', start);
        out.push_back(value.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = end == std::string::npos ? value.size() : end;
    }
    return out;
}

// Copies at most size - 1 bytes: the field's full length and its NUL.
void put(char* out, std::size_t size, const std::vector<std::string>& fields, std::size_t index) {
    if (index >= fields.size()) return;
    const std::string& f = fields[index];
    std::memcpy(out, f.data(), std::min(f.size(), size - 1));
}

// A help field as installed: the list holds "''" for an empty help.
void put_help(char* out, std::size_t size, const std::vector<std::string>& fields, std::size_t index) {
    if (index < fields.size() && fields[index] == kNoHelp) return;
    put(out, size, fields, index);
}

// Message 17 naming the hook; when its library was refused, the loader's
// own words on a line of their own after it.
void report_failed(CslInstance& inst, const CslHookRecord& hook, const std::string& why) {
    const std::string format = layer_string(kStrHookFailed);
    const std::string name = field(hook.name, sizeof hook.name);
    std::vector<char> formatted(format.size() + name.size() + 1);
    (void)std::snprintf(formatted.data(), formatted.size(), format.c_str(), name.c_str());
    std::string text = formatted.data();
    if (!why.empty()) text += "\n" + why;
    (void)display_message(&inst, 0, 4, nullptr, text.c_str());
}

}  // namespace

Status install_hook(CslInstance& inst, CslHookRecord* hook, std::string* why) {
    CVN_ASSERT(instance_lock().held_by_me());
    void* library = open_library(*hook, why);
    if (library == nullptr) return kHookRefused;
    hook->library = library;
    const auto startup = reinterpret_cast<StartupFn>(
        find_function(library, hook->startup_function, sizeof hook->startup_function));
    if (startup == nullptr) {
        hook->library = nullptr;
        (void)::dlclose(library);
        return kHookFunctionMissing;
    }
    const CslCallbacks& cb = inst.callbacks;
    Status rc = cb.installAddinFunction != nullptr ? cb.installAddinFunction(hook, 0) : 0;
    if (!rc.ok()) {
        hook->library = nullptr;
        (void)::dlclose(library);
        return rc;
    }
    rc = startup(inst.number, hook);
    if (!rc.ok()) {
        // Announced already: withdraw it before the record goes. The
        // adapter tells a removal from an installation by the cleared flag.
        hook->installed = 0;
        if (cb.installAddinFunction != nullptr) (void)cb.installAddinFunction(hook, 1);
        hook->library = nullptr;
        (void)::dlclose(library);
        return rc;
    }
    hook->next = nullptr;
    if (inst.first_hook == nullptr) {
        inst.first_hook = hook;
    } else {
        CslHookRecord* last = inst.first_hook;
        while (last->next != nullptr) last = last->next;
        last->next = hook;
    }
    return 0;
}

void load_addin_hooks(CslInstance& inst) {
    const GlobalState* g = global_state();
    if (g == nullptr || g->profile_path == nullptr) return;
    const std::string profile = g->profile_path;
    for (int n = 1; n <= kAddinKeys; ++n) {
        try {
            char value[kValueBuffer] = {};
            (void)cvn::w32::get_profile_string(profile, kAddinsSection, "ADDIN" + std::to_string(n), "",
                                               value, sizeof value);
            if (value[0] == '\0') continue;
            void* block = nullptr;
            if (CSLAlloc(static_cast<std::int32_t>(sizeof(CslHookRecord)), &block) != 0 || block == nullptr)
                return;
            // Freed here unless the hook joins the instance's chain.
            CslBlockPtr<CslHookRecord> held(static_cast<CslHookRecord*>(block));
            CslHookRecord* hook = held.get();
            const std::vector<std::string> f = split_fields(value);
            put(hook->name, sizeof hook->name, f, 0);
            put(hook->menu_text, sizeof hook->menu_text, f, 1);
            put(hook->library_path, sizeof hook->library_path, f, 2);
            put(hook->custom_function, sizeof hook->custom_function, f, 3);
            put(hook->startup_function, sizeof hook->startup_function, f, 4);
            put(hook->termination_function, sizeof hook->termination_function, f, 5);
            put_help(hook->status_help, sizeof hook->status_help, f, 6);
            put_help(hook->context_help, sizeof hook->context_help, f, 7);
            hook->installed = 1;
            hook->next = nullptr;
            // The hook belongs to the instance whose start or call loads it.
            Status rc = 0;
            std::string why;
            {
                std::lock_guard guard(instance_lock());
                rc = install_hook(inst, hook, &why);
            }
            if (!rc.ok()) {
                report_failed(inst, *hook, why);
            } else {
                (void)held.release();  // the instance's chain holds it now
            }
        } catch (...) {
            return;
        }
    }
}

Status remove_hook(CslInstance& inst, CslHookRecord* hook, std::int32_t host_gone, bool always) {
    Status rc = 0;
    void* library = open_library(*hook);
    TerminateFn terminate = nullptr;
    if (library == nullptr) {
        rc = kHookRefused;
    } else {
        terminate = reinterpret_cast<TerminateFn>(
            find_function(library, hook->termination_function, sizeof hook->termination_function));
        if (terminate == nullptr) rc = kHookFunctionMissing;
    }
    if (terminate != nullptr) rc = terminate(inst.number, hook, host_gone);
    if (library != nullptr) (void)::dlclose(library);
    // A hook whose termination cannot run stays installed, unless its
    // instance ends: then it goes all the same.
    if (terminate == nullptr && !always) return rc;
    // The reference kept since the start-up.
    if (void* kept = hook->library; kept != nullptr) (void)::dlclose(kept);
    hook->installed = 0;
    hook->library = nullptr;
    if (host_gone == 0 && inst.callbacks.installAddinFunction != nullptr)
        rc = inst.callbacks.installAddinFunction(hook, 1);
    unchain(inst, hook);
    const CslBlockPtr<CslHookRecord> gone(hook);  // off the chain: freed with this call
    return rc;
}

void remove_all_hooks(CslInstance& inst, std::int32_t host_gone) {
    while (CslHookRecord* hook = inst.first_hook) (void)remove_hook(inst, hook, host_gone, true);
}

namespace {

// An interactive instance loads the add-in hooks its profile names when it
// starts; every instance removes its hooks after its sheets logged out.
const bool kLoadHooked = register_instance_hook(
    InstanceEvent::StartedInteractive, [](CslInstance* inst, std::int32_t) { load_addin_hooks(*inst); });
const bool kRemoveHooked = register_instance_hook(
    InstanceEvent::Ending,
    [](CslInstance* inst, std::int32_t host_gone) { remove_all_hooks(*inst, host_gone); });

}  // namespace

}  // namespace cvn::sheet

using namespace cvn::sheet;

CVNSHEET_API int32_t cslAddCustomFunction(CslHookRecord* hook, int16_t host_version) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        // The hook stays loaded from its start-up to its removal whatever the
        // host, so state the hook keeps from its start-up survives.
        (void)host_version;
        if (hook == nullptr || global_state() == nullptr) return kHookRefused;
        std::lock_guard guard(instance_lock());
        // Called without an instance (the add-in manager's installation):
        // the hook goes to the newest instance.
        CslInstance* inst = last_instance();
        if (inst == nullptr) return CSL_UNKNOWN_INSTANCE;
        return install_hook(*inst, hook);
    });
}

CVNSHEET_API int32_t cslRemoveCustomFunction(uint16_t number, CslHookRecord* hook, int32_t host_gone,
                                             int16_t host_version) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        (void)host_version;
        CslInstance* inst = find_instance(number);
        if (inst == nullptr) return CSL_UNKNOWN_INSTANCE;
        if (!chained(*inst, hook)) return kHookNotFound;
        return remove_hook(*inst, hook, host_gone, false);
    });
}

CVNSHEET_API int32_t cslAddCustomFuncs(uint16_t number, const char* sheet) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        CslInstance* inst = nullptr;
        const cvn::Status rc = prologue(number, sheet, false, false, &inst, nullptr);
        if ((rc == 0 || rc == CSL_NOT_CONNECTED) && inst != nullptr) load_addin_hooks(*inst);
        return rc;
    });
}

CVNSHEET_API int32_t cslCallAddin(uint16_t number, CslHookRecord* hook) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        CslInstance* inst = find_instance(number);
        if (inst == nullptr) return CSL_UNKNOWN_INSTANCE;
        if (!chained(*inst, hook)) return kHookNotFound;
        if (inst->callbacks.runAddinCommand == nullptr) return kHookRefused;
        return inst->callbacks.runAddinCommand(hook->menu_position);
    });
}

CVNSHEET_API int32_t cslHookInfoFromHookHandles(uint16_t number, CslHookRecord* hook,
                                                CslHookRecord** record) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        const CslInstance* inst = find_instance(number);
        if (inst == nullptr) return CSL_UNKNOWN_INSTANCE;
        if (!chained(*inst, hook)) return kHookNotFound;
        if (record != nullptr) *record = hook;
        return 0;
    });
}

CVNSHEET_API int32_t cslGetHookHandlesFromName(const char* name, int32_t* number, CslHookRecord** hook) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        GlobalState* g = global_state();
        if (g == nullptr || name == nullptr) return kHookNotFound;
        std::lock_guard guard(instance_lock());
        // Every instance's chain, oldest instance first: the hook is found
        // in the instance that installed it, whose number comes with it.
        for (CslInstance* inst = g->first_instance; inst != nullptr; inst = inst->next) {
            for (CslHookRecord* h = inst->first_hook; h != nullptr; h = h->next) {
                if (field(h->name, sizeof h->name) == name) {
                    if (number != nullptr) *number = inst->number;
                    if (hook != nullptr) *hook = h;
                    return 0;
                }
            }
        }
        return kHookNotFound;
    });
}

CVNSHEET_API int32_t cslCreateSheet(uint16_t number, const char* name, int32_t flag) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        CslInstance* inst = find_instance(number);
        if (inst == nullptr) return CSL_UNKNOWN_INSTANCE;
        if (name == nullptr) return CSL_BAD_FILE_NAME;
        struct stat sb {};
        if (flag == 0 && ::stat(cvn::sys::map_path(name).c_str(), &sb) == 0) return CSL_BAD_FILE_NAME;
        if (inst->callbacks.newSheet == nullptr) return CSL_DIALOG_FAILED;
        std::string buffer;
        // A leading byte the adapter may use for the length, the name, a NUL.
        buffer.assign(1, '\0');
        buffer += name;
        return inst->callbacks.newSheet(buffer.c_str(), nullptr, kNewWorkbookQuiet);
    });
}

CVNSHEET_API int32_t cslPutData(uint16_t number, const char* sheet, CslRange* range, CslCellTable table) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        CslInstance* inst = find_instance(number);
        if (inst == nullptr) return CSL_UNKNOWN_INSTANCE;
        if (inst->callbacks.writeRange == nullptr) return CSL_DIALOG_FAILED;
        return inst->callbacks.writeRange(sheet, range, table, "", "", 0, 0, 0, 0, nullptr);
    });
}

CVNSHEET_API int32_t cslClearSheet(uint16_t number, const char* sheet) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        CslInstance* inst = find_instance(number);
        if (inst == nullptr) return CSL_UNKNOWN_INSTANCE;
        if (inst->callbacks.clearSheet == nullptr) return CSL_DIALOG_FAILED;
        return inst->callbacks.clearSheet(sheet);
    });
}

CVNSHEET_API int32_t cslGetSheetName(uint16_t number, char* buffer, int32_t size) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        CslInstance* inst = find_instance(number);
        if (inst == nullptr) return CSL_UNKNOWN_INSTANCE;
        if (inst->callbacks.getActiveSheetName == nullptr) return CSL_DIALOG_FAILED;
        return inst->callbacks.getActiveSheetName(buffer, size);
    });
}

CVNSHEET_API int32_t cslGetSSInfo(uint16_t number, CslSheetInfo* info) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        CslInstance* inst = find_instance(number);
        if (inst == nullptr) return CSL_UNKNOWN_INSTANCE;
        if (info == nullptr) return CSL_BAD_ITEM;
        info->maxRows = inst->maxRows;
        info->maxColumns = inst->maxColumns;
        std::memcpy(info->fileExtension, inst->file_extension, sizeof info->fileExtension);
        return 0;
    });
}
