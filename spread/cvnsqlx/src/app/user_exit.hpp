// The user-exit library: the installation's own library named by UserDll,
// loaded only from a path nobody else can have written, and its two steps,
// the pre-connect call that may take the query over and the
// post-retrieval call at the end of the output.
//
// The pre-connect function is called as
//   int pre(char* select_text, char* from_text, char* where_text);
// each text in a buffer of at least 512 bytes (or its length plus one when
// longer), which the function may change in place; the texts are read
// back up to the first NUL within their buffers. The post-retrieval
// function is called as void post(void).
#pragma once

#include <string>
#include <string_view>

#include "cvn/winui/base.hpp"

namespace cvn::sqlx {

class CDrillApp;

// Size of the buffers the pre-connect function gets at least.
inline constexpr std::size_t kUserExitBuffer = 512;

class UserExitLibrary {
public:
    UserExitLibrary() = default;
    ~UserExitLibrary() { unload(); }
    UserExitLibrary(const UserExitLibrary&) = delete;
    UserExitLibrary& operator=(const UserExitLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Loads path unless loaded. Only an absolute path to a regular file
    // owned by the user or root and writable by no one else is loaded, with
    // no search path: anything else fails. True when loaded; else why gets
    // the trust rule's or the loader's words (when given).
    bool load(const std::string& path, std::string* why = nullptr);
    // The exported function name, or null ("" and unloaded: null).
    void* find(const std::string& name) const;
    // Frees the library and forgets its handle; nothing when not loaded.
    void unload();

private:
    void* handle_ = nullptr;
};

// The outcome of the pre-connect step.
enum class PreConnect {
    GoOn,       // no pre-connect function, or it returned 0: connect
    StayOpen,   // a message was shown: the login dialog stays open
    TakenOver,  // the function handled the query (post-retrieval step done)
};

// The user-exit part of Process in the SQL login dialog: loads UserDll when
// fPre or fPost is set (1050 + UserDll on failure, the trust rule's or the
// loader's words on a line after them), calls PreFunction with the SQL
// parts when fPre is set (1030 + name + 1010 + UserDll when it is missing),
// and after a non-zero result calls PostFunction when fPost is set (1030 +
// name + 1009 + UserDll when it is missing). Message boxes are owned by
// dialog, captioned 1046. The SQL parts are updated from what the function
// left in its buffers.
PreConnect run_pre_connect_step(CDrillApp& app, winui::Hwnd dialog);

// The post-retrieval step at the end of the output: when fPost is set,
// calls PostFunction, or shows 1030 + name + 1009 + UserDll in a box without
// owner when it cannot be found. False only for that message.
bool run_post_retrieval_step(CDrillApp& app);

}  // namespace cvn::sqlx
