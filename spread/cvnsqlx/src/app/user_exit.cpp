// The user-exit library: its checked load, the pre-connect and the
// post-retrieval steps.
#include "user_exit.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cvn/util/library_trust.hpp"
#include "drill_app.hpp"

namespace cvn::sqlx {
namespace {

using PreFunction = int (*)(char* select_text, char* from_text, char* where_text);
using PostFunction = void (*)();

// A writable copy of text for the pre-connect function.
std::vector<char> exit_buffer(const std::string& text) {
    std::vector<char> b(std::max(kUserExitBuffer, text.size() + 1), '\0');
    std::memcpy(b.data(), text.data(), text.size());
    return b;
}

// What the function left: up to the first NUL within the buffer.
std::string read_back(const std::vector<char>& b) {
    return std::string(b.data(), ::strnlen(b.data(), b.size()));
}

void missing_function(const CDrillApp& app, winui::Hwnd owner, const std::string& name, std::uint32_t tail) {
    app.error_text(owner,
                   app.load_string(kStrNoEntryPoint) + name + app.load_string(tail) + app.user_exit.user_dll);
}

}  // namespace

bool UserExitLibrary::load(const std::string& path, std::string* why) {
    if (handle_ != nullptr) return true;
    // The path comes from a settings file the user edits: the system's
    // search rules would load whatever lies first on them, so only a
    // library the trust rule accepts is loaded, through the file it checked.
    handle_ = cvn::util::load_trusted_library(path, RTLD_NOW | RTLD_LOCAL, why);
    return handle_ != nullptr;
}

void* UserExitLibrary::find(const std::string& name) const {
    if (handle_ == nullptr || name.empty()) return nullptr;
    return ::dlsym(handle_, name.c_str());
}

void UserExitLibrary::unload() {
    if (handle_ == nullptr) return;
    (void)::dlclose(handle_);
    handle_ = nullptr;
}

PreConnect run_pre_connect_step(CDrillApp& app, winui::Hwnd dialog) {
    const UserExitSettings& ux = app.user_exit;
    if (ux.f_pre == 0 && ux.f_post == 0) return PreConnect::GoOn;
    std::string why;
    if (!app.user_library.load(ux.user_dll, &why)) {
        // The message and the library's path, then why on a line of its own.
        std::string text = app.load_string(kStrUserDllFailed) + ux.user_dll;
        if (!why.empty()) text += "\n" + why;
        app.error_text(dialog, text);
        return PreConnect::StayOpen;
    }
    if (ux.f_pre == 0) return PreConnect::GoOn;
    const auto pre = reinterpret_cast<PreFunction>(app.user_library.find(ux.pre_function));
    if (pre == nullptr) {
        missing_function(app, dialog, ux.pre_function, kStrPreArgsTail);
        return PreConnect::StayOpen;
    }
    std::vector<char> select_text = exit_buffer(app.sql.select_text);
    std::vector<char> from_text = exit_buffer(app.sql.from_text);
    std::vector<char> where_text = exit_buffer(app.sql.where_text);
    const int result = pre(select_text.data(), from_text.data(), where_text.data());
    app.sql.select_text = read_back(select_text);
    app.sql.from_text = read_back(from_text);
    app.sql.where_text = read_back(where_text);
    if (result == 0) return PreConnect::GoOn;
    if (ux.f_post != 0) {
        const auto post = reinterpret_cast<PostFunction>(app.user_library.find(ux.post_function));
        if (post == nullptr) {
            missing_function(app, dialog, ux.post_function, kStrPostArgsTail);
            return PreConnect::StayOpen;
        }
        post();
    }
    return PreConnect::TakenOver;
}

bool run_post_retrieval_step(CDrillApp& app) {
    const UserExitSettings& ux = app.user_exit;
    if (ux.f_post == 0) return true;
    const auto post = reinterpret_cast<PostFunction>(app.user_library.find(ux.post_function));
    if (post == nullptr) {
        missing_function(app, nullptr, ux.post_function, kStrPostArgsTail);
        return false;
    }
    post();
    return true;
}

}  // namespace cvn::sqlx
