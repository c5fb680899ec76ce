// The add-in hooks' commands. A hook's custom function becomes a command
// procedure of the host, loaded from the hook's library whenever it runs,
// with an item at the end of the add-in's menu; the slot number written
// into the hook record finds the entry again for removal and for running.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "addin_state.hpp"
#include "export_guard.hpp"
#include "cvn/status.hpp"
#include "cvn/winui/messages.hpp"
#include "cvn/winui/window.hpp"
#include "cvn/winui/window_services.hpp"
#include "layer_imports.hpp"
#include "registration_tables.hpp"
#include "sheet_callbacks.hpp"
#include "strings.hpp"
#include "xl_call.hpp"

namespace cvn::excel {

namespace {

constexpr std::int32_t kKnownName = -10;
constexpr std::int32_t kHostFailed = -19;
constexpr std::int32_t kBadArgument = -3;

// The entries of the add-in's own menu below its title, before the first
// hook item.
constexpr int kOwnItems = kMenuRows - 1;

std::string field(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

// A text with the placeholder character for one host call.
std::string placed(const std::string& text) {
    std::string s = " " + text;
    if (s.size() > 256) s.resize(256);
    return s;
}

bool is_number(const XlValue& v) {
    return v.kind == XLK_NUM || v.kind == XLK_INT;
}

double number_of(const XlValue& v) {
    return v.kind == XLK_NUM ? v.val.num : v.val.w;
}

// REGISTER.ID and UNREGISTER of a procedure of a library.
void unregister(const std::string& library, const std::string& procedure) {
    std::string lib = placed(library);
    std::string proc = placed(procedure);
    HostValue id;
    if (xl(XLF_REGISTER_ID, id, {xl_str(lib.data()), xl_str(proc.data())}) != XLR_OK) return;
    if (is_number(*id)) (void)xl_command(XLF_UNREGISTER, {xl_num(number_of(*id))});
}

Status install(CslHookRecord& hook, std::int32_t check) {
    AddinState& s = state();
    const std::string procedure = field(hook.custom_function, sizeof hook.custom_function);
    // 1. A known procedure refused when asked.
    if (check != 0) {
        for (const HookCommand& h : s.hook_commands) {
            if (!h.procedure.empty() && strcasecmp(h.procedure.c_str(), procedure.c_str()) == 0)
                return kKnownName;
        }
    }
    HookCommand entry;
    entry.library = field(hook.library_path, sizeof hook.library_path);
    entry.procedure = procedure;
    entry.menu_text = field(hook.menu_text, sizeof hook.menu_text);
    entry.status_help = field(hook.status_help, sizeof hook.status_help);
    entry.context_help = field(hook.context_help, sizeof hook.context_help);
    // What steps 3 and 4 allocate is made before the host is changed, so
    // that running out of memory leaves the host as it was.
    std::string menu = load_string(kStrMenuName);
    s.hook_commands.reserve(s.hook_commands.size() + 1);
    // 2. The procedure callable from the hook's library.
    {
        std::string lib = placed(entry.library);
        std::string proc = placed(procedure);
        std::string name = placed(procedure);
        std::string type = " J";
        std::string args = " ";
        std::string macro_type = " 2";
        std::string category = load_string(kStrHookCategory);
        std::string shortcut = " ";
        HostValue id;
        const int rc = xl(XLF_REGISTER, id,
                          {xl_str(lib.data()), xl_str(proc.data()), xl_str(type.data()), xl_str(name.data()),
                           xl_str(args.data()), xl_str(macro_type.data()), xl_str(category.data()),
                           xl_str(shortcut.data())});
        if (rc != XLR_OK) return rc;
        if (!is_number(*id)) return kHostFailed;
    }
    // 3. Its item at the end of the add-in's menu.
    MenuTable row(1, kMenuColumns);
    bool ok = row.ok() && row.set(0, 0, entry.menu_text.c_str()) && row.set(0, 1, procedure.c_str()) &&
              row.set(0, 3, entry.status_help.c_str()) && row.set(0, 4, entry.context_help.c_str());
    int rc = kHostFailed;
    if (ok) {
        HostValue answer;
        rc = xl(XLF_ADD_COMMAND, answer, {xl_num(1), xl_str(menu.data()), row.value()});
        if (rc == XLR_OK && !is_number(*answer)) rc = kHostFailed;
    } else {
        rc = -13;
    }
    if (rc != XLR_OK) {
        // Without its item the procedure would stay registered for nothing.
        unregister(entry.library, procedure);
        return rc;
    }
    // 4. After the other hook items; the slot into the record.
    int last = -1;
    for (const HookCommand& h : s.hook_commands) last = std::max(last, h.position);
    entry.position = last + 1;
    hook.menu_position = static_cast<std::uint16_t>(s.hook_commands.size());
    s.hook_commands.push_back(std::move(entry));
    return 0;
}

Status remove(const CslHookRecord& hook) {
    AddinState& s = state();
    const std::size_t slot = hook.menu_position;
    if (slot >= s.hook_commands.size() || s.hook_commands[slot].position < 0) return 0;
    HookCommand& entry = s.hook_commands[slot];
    unregister(entry.library, entry.procedure);
    {
        std::string name = placed(entry.procedure);
        (void)xl_command(XLF_SET_NAME, {xl_str(name.data())});
    }
    int rc = XLR_OK;
    {
        std::string menu_name = load_string(kStrMenuName);
        HostValue menu;
        rc = xl(XLF_GET_BAR, menu, {xl_num(1), xl_str(menu_name.data()), xl_num(0)});
        if (rc == XLR_OK) {
            std::string text = placed(entry.menu_text);
            rc = xl_command(XLF_DELETE_COMMAND, {xl_num(1), menu.get(), xl_str(text.data())});
        }
    }
    entry.procedure.clear();
    const int removed = entry.position;
    for (HookCommand& h : s.hook_commands) {
        if (h.position > removed) --h.position;
    }
    entry.position = -1;
    return rc;
}

Status run_command(std::int32_t slot) {
    namespace w = cvn::winui;
    AddinState& s = state();
    (void)lookup_instance();
    if (slot < 0 || static_cast<std::size_t>(slot) >= s.hook_commands.size()) return 0;
    const int position = s.hook_commands[static_cast<std::size_t>(slot)].position;
    if (position < 0 || s.main_window == nullptr) return 0;
    const w::Hmenu bar = w::get_menu(s.main_window);
    if (bar == nullptr) return 0;
    const std::string title = load_plain(kStrMenuTitle);
    const int count = w::menu_item_count(bar);
    for (int i = 0; i < count; ++i) {
        if (w::menu_item_text(bar, i) != title) continue;
        const int id = w::menu_item_id(w::sub_menu(bar, i), position + kOwnItems);
        if (id >= 0) (void)w::post_message(s.main_window, w::WM_COMMAND, static_cast<w::WParam>(id), 0);
        return 0;
    }
    return 0;
}

}  // namespace

// The layer calls both through its callback table, as it calls an export:
// they run inside the add-in's guard.
std::int32_t install_addin_function(CslHookRecord* hook, std::int32_t check) {
    return guarded([&]() -> Status {
        if (hook == nullptr) return kBadArgument;
        return hook->installed != 0 ? install(*hook, check) : remove(*hook);
    });
}

std::int32_t run_addin_command(std::int32_t slot) {
    return guarded([&] { return run_command(slot); });
}

}  // namespace cvn::excel
