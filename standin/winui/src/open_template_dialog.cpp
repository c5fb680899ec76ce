// The Open dialog run on the caller's own template with its hook: the
// standard directory list, current-folder text and drive list filled from
// the starting folder, a double-click on the directory list entering the
// folder of that line, and every message handed to the hook first.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cvn/sys_paths.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/driver.hpp"
#include "dialog_internal.hpp"

namespace cvn::winui {
namespace {

// One drive on this system; folders are shown under it.
constexpr const char* kDrive = "C:";

struct OpenState {
    OpenFileBlock* block = nullptr;
    OpenHookProc hook = nullptr;     // the block's, with OFN_ENABLEHOOK
    std::string folder;              // the current folder, a real path ("/" for the root)
    std::vector<std::string> lines;  // the real path of each directory list line
};

// The folder as the system spells it: "C:\tmp\x", "C:\" for the root.
std::string spelt(const std::string& folder) {
    std::string out = kDrive;
    if (folder == "/") return out + "\\";
    for (char c : folder) out += c == '/' ? '\\' : c;
    return out;
}

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The starting folder: the block's (mapped), else the working folder;
// without a trailing slash except for the root.
std::string starting_folder(const OpenFileBlock& b) {
    std::string f;
    if (b.initial_dir != nullptr && *b.initial_dir != '\0') f = sys::map_path(b.initial_dir);
    if (f.empty() || !is_folder(f)) {
        char buf[4096];
        f = ::getcwd(buf, sizeof buf) != nullptr ? buf : "/";
    }
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    return f;
}

std::vector<std::string> subfolders(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            if (is_folder(folder == "/" ? "/" + name : folder + "/" + name)) names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Fills the three standard parts from s.folder: the directory list holds
// the drive's root, each folder down to the current one (selected), then
// the current folder's subfolders.
void fill(Hwnd dlg, OpenState& s) {
    s.lines.clear();
    const Hwnd list = get_dlg_item(dlg, kOpenDirList);
    if (list != nullptr) send_message(list, LB_RESETCONTENT);
    auto add = [&](const std::string& text, const std::string& path) {
        s.lines.push_back(path);
        if (list != nullptr) send_message(list, LB_ADDSTRING, 0, reinterpret_cast<LParam>(text.c_str()));
    };
    add(std::string(kDrive) + "\\", "/");
    std::string path;
    for (std::size_t at = 1; at < s.folder.size();) {
        std::size_t end = s.folder.find('/', at);
        if (end == std::string::npos) end = s.folder.size();
        path += "/" + s.folder.substr(at, end - at);
        add(s.folder.substr(at, end - at), path);
        at = end + 1;
    }
    const auto current = static_cast<WParam>(s.lines.size() - 1);
    for (const std::string& name : subfolders(s.folder))
        add(name, s.folder == "/" ? "/" + name : s.folder + "/" + name);
    if (list != nullptr) send_message(list, LB_SETCURSEL, current);
    set_dlg_item_text(dlg, kOpenDirText, spelt(s.folder));
    if (const Hwnd drives = get_dlg_item(dlg, kOpenDriveList)) {
        send_message(drives, CB_RESETCONTENT);
        const std::string drive = "c:";
        send_message(drives, CB_ADDSTRING, 0, reinterpret_cast<LParam>(drive.c_str()));
        send_message(drives, CB_SETCURSEL, 0);
    }
}

// The names of a filter list of NUL-ended name and pattern pairs (ended by
// an empty text).
std::vector<std::string> filter_names(const char* filter) {
    std::vector<std::string> names;
    for (const char* at = filter; at != nullptr && *at != '\0';) {
        const std::string name = at;
        at += name.size() + 1;
        if (*at == '\0') break;  // a name without its patterns
        names.push_back(name);
        at += std::strlen(at) + 1;
    }
    return names;
}

// The name edit and the file types of a template that chooses a file.
void fill_file_parts(Hwnd dlg, const OpenFileBlock& b) {
    if (b.file != nullptr) set_dlg_item_text(dlg, kOpenFileName, b.file);
    if (get_dlg_item(dlg, kOpenFileTypes) == nullptr) return;
    for (const std::string& name : filter_names(b.filter))
        send_dlg_item_message(dlg, kOpenFileTypes, CB_ADDSTRING, 0, reinterpret_cast<LParam>(name.c_str()));
    const WParam index = b.filter_index > 0 ? b.filter_index - 1 : 0;
    send_dlg_item_message(dlg, kOpenFileTypes, CB_SETCURSEL, index);
}

// Copies text into the block's file buffer, cut to fit with its NUL.
void put_file(OpenFileBlock& b, const std::string& text) {
    if (b.file == nullptr || b.max_file == 0) return;
    const std::size_t n = std::min<std::size_t>(text.size(), b.max_file - 1);
    std::memcpy(b.file, text.data(), n);
    b.file[n] = '\0';
}

// The chosen file's path as the system spells it: a typed name with a
// drive or a folder stays as typed, a bare name is within the current folder.
std::string chosen_path(const std::string& folder, const std::string& typed) {
    if (typed.find_first_of("\\/:") != std::string::npos) return typed;
    std::string dir = spelt(folder);
    if (dir.back() != '\\') dir += '\\';
    return dir + typed;
}

// Enters the folder of the directory list's selected line.
void enter_selected(Hwnd dlg, OpenState& s) {
    const LResult sel = send_dlg_item_message(dlg, kOpenDirList, LB_GETCURSEL);
    if (sel < 0 || static_cast<std::size_t>(sel) >= s.lines.size()) return;
    const std::string target = s.lines[static_cast<std::size_t>(sel)];
    if (!is_folder(target)) return;
    s.folder = target;
    fill(dlg, s);
}

LResult open_proc(Hwnd dlg, std::uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_INITDIALOG) {
        auto* s = reinterpret_cast<OpenState*>(lp);
        set_dialog_data(dlg, lp);
        if (s->block->title != nullptr) set_window_text(dlg, s->block->title);
        fill(dlg, *s);
        if (get_dlg_item(dlg, kOpenFileName) != nullptr) fill_file_parts(dlg, *s->block);
        if (s->hook != nullptr)
            return static_cast<LResult>(s->hook(dlg, msg, wp, reinterpret_cast<LParam>(s->block)));
        return 1;
    }
    auto* s = reinterpret_cast<OpenState*>(dialog_data(dlg));
    if (s == nullptr) return 0;
    if (s->hook != nullptr && s->hook(dlg, msg, wp, lp) != 0) return 1;
    if (msg != WM_COMMAND) return 0;
    const int id = static_cast<int>(low_word(wp));
    const std::uint32_t code = high_word(wp);
    if (id == kOpenDirList && code == LBN_DBLCLK) {
        enter_selected(dlg, *s);
        return 1;
    }
    if (id == kOpenFileTypes && code == CBN_SELCHANGE) {
        const LResult sel = send_dlg_item_message(dlg, kOpenFileTypes, CB_GETCURSEL);
        if (sel >= 0) s->block->filter_index = static_cast<std::uint32_t>(sel + 1);
        return 1;
    }
    if (id == IDOK && code == BN_CLICKED) {
        OpenFileBlock& b = *s->block;
        if (get_dlg_item(dlg, kOpenFileName) == nullptr) {
            put_file(b, spelt(s->folder));
        } else {
            const std::string typed = get_dlg_item_text(dlg, kOpenFileName);
            if (typed.empty()) return 1;  // nothing chosen yet: the dialog stays
            const std::string path = chosen_path(s->folder, typed);
            put_file(b, path);
            const std::size_t leaf = path.find_last_of("\\/:") + 1;
            const std::size_t dot = path.find('.', leaf);
            b.file_offset = static_cast<std::uint16_t>(std::min<std::size_t>(leaf, UINT16_MAX));
            b.file_extension = static_cast<std::uint16_t>(
                dot == std::string::npos ? std::min<std::size_t>(path.size(), UINT16_MAX) : dot + 1);
        }
        end_dialog(dlg, IDOK);
        return 1;
    }
    if (id == IDCANCEL && code == BN_CLICKED) {
        end_dialog(dlg, IDCANCEL);
        return 1;
    }
    return 0;
}

}  // namespace

bool get_open_file_name(OpenFileBlock* block) {
    if (block == nullptr || (block->struct_size != 76 && block->struct_size != sizeof(OpenFileBlock)) ||
        !(block->flags & OFN_ENABLETEMPLATE) || block->template_name == nullptr) {
        log_ui("open file dialog: no template, not shown");
        return false;
    }
    const auto number = reinterpret_cast<std::uintptr_t>(block->template_name);
    const ResId id = number < 0x10000 ? ResId(static_cast<int>(number)) : ResId(block->template_name);
    const DialogTemplate* t = block->instance != nullptr ? block->instance->dialog(id) : nullptr;
    if (t == nullptr) {
        log_ui("open file dialog: template " + id.text() + " missing");
        return false;
    }
    OpenState s{block, (block->flags & OFN_ENABLEHOOK) ? block->hook : nullptr, starting_folder(*block), {}};
    const Hwnd dlg = create_dialog_window(t, is_window(block->owner) ? block->owner : nullptr, open_proc,
                                          reinterpret_cast<LParam>(&s), true);
    return dlg != nullptr && run_modal(dlg) == IDOK;
}

}  // namespace cvn::winui
