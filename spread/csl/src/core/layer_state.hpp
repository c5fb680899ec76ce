// The layer's process-wide state: the global state record that CSLLibMain
// builds, the start-up and instance-list locks, the instance chain walks and
// the attach and detach steps of the library's load and unload.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "cvn/lasting.hpp"
#include "cvnsheet.h"

namespace cvn::sheet {

// The layer's process-wide objects outlive every static destructor: the
// step that ends the instances at process end still uses them.
using cvn::lasting;

// Cursors are named tokens; the cursor service sets them by name.
enum class Cursor : std::uint8_t { None, ClientBefore, ClientAfter, Server, Wait };

// Global state record: one per process, from CSLAlloc, never freed.
struct GlobalState {
    CVN_HINSTANCE current_api_instance;
    CSL_HMODULE module;
    std::int16_t instance_count;
    std::uint32_t member_select_message;
    std::int16_t pivot_state;
    CslInstance* first_instance;
    char* profile_path;
    CslGlobalOptions options;
    char* log_path;  // 256-byte buffer
    char* msgdb_path;
    std::int32_t fast_cvn_cell;
    Cursor cursors[3];
    std::int32_t look_set_up;
    void* look_library;  // never loaded: the look is built in
    std::int32_t messages_suppressed;
    std::int32_t builtin_look;
};

// The global state, or null before CSLLibMain built it.
GlobalState* global_state();

// The instance-list lock: not re-entrant. A holder that takes it again is a
// bug of ours; debug builds stop there, release builds count the inner hold.
class InstanceListLock {
public:
    void lock() noexcept;
    void unlock() noexcept;
    bool held_by_me() const noexcept { return holder_.load() == std::this_thread::get_id(); }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> holder_{};
    int nested_ = 0;  // inner holds by the holder; only the holder touches it
};
InstanceListLock& instance_lock() noexcept;

// Holds the instance-list lock for a scope, unless this thread holds it
// already (then the outer holder keeps it); given back however the scope ends.
class InstanceListHold {
public:
    InstanceListHold() noexcept : lock_(instance_lock().held_by_me() ? nullptr : &instance_lock()) {
        if (lock_ != nullptr) lock_->lock();
    }
    ~InstanceListHold() {
        if (lock_ != nullptr) lock_->unlock();
    }
    InstanceListHold(const InstanceListHold&) = delete;
    InstanceListHold& operator=(const InstanceListHold&) = delete;

private:
    InstanceListLock* lock_;
};

// The instance of that number, walking the chain under the lock (unless
// this thread holds it already); sets the global state's current API
// instance when found. Null when none.
CslInstance* find_instance(std::uint16_t number) noexcept;

// Message threshold of a message level: 2 for 1, 3 for 2, 4 for 3, 9 for
// 4, 2 for any other value.
std::int16_t threshold_of(std::int16_t level);

// Ends what an instance holds besides its context: its sheets' logins and
// records, its add-in hooks (host_gone: the host is not told), its database
// records, its request builder, its client-API instance. Used by
// cslTerminate (host_gone 0) and by the detach step (1).
void end_instance(CslInstance& instance, std::int32_t host_gone);

// The step of the process's end: message level 4 and threshold 9, then
// every instance ended and freed under the lock.
void layer_detach();

// Arranges, once in the process, that the process's end (or the layer's
// unload) runs the detach step before the static objects made so far are
// destroyed. cslInit calls it once its client-API instance is started.
void arrange_process_end();

// True while the process ends: the window system may be gone, so the
// layer's timers are not touched any more.
bool process_ending() noexcept;

// Binds the neighbour-services table to the neighbour libraries of the
// layer's folder (entries a test has replaced stay as they are).
void bind_neighbours();

// The layer's own file (absolute path) and its folder, from the loader.
const char* own_file();
std::string own_folder();

}  // namespace cvn::sheet
