// The process's table of system-layer handles. Every object a handle names
// (semaphores, events, shared memory, pipes, processes, threads, modules)
// is entered here under a number that is never reused, so a closed, stale or
// foreign handle is refused instead of dereferenced, and a call that is
// using an object keeps it alive while another thread closes the handle.
#pragma once

#include <cstdint>
#include <memory>

#include "cvnsys_sync.h"

namespace cvn::sys {

enum class HandleKind : std::uint8_t { Waitable, SharedMemory, Pipe, Process, Thread, Module };

class HandleObject {
public:
    explicit HandleObject(HandleKind kind) noexcept : kind_(kind) {}
    virtual ~HandleObject() = default;
    HandleObject(const HandleObject&) = delete;
    HandleObject& operator=(const HandleObject&) = delete;
    HandleKind kind() const noexcept { return kind_; }

private:
    HandleKind kind_;
};

// Enters an object; gives its new handle (never 0). Throws bad_alloc.
CvnSdHandle add_handle(std::shared_ptr<HandleObject> object);

// The object of a handle when it is live and of that kind, else null.
std::shared_ptr<HandleObject> find_handle(CvnSdHandle handle, HandleKind kind);

template <class T>
std::shared_ptr<T> find_as(CvnSdHandle handle, HandleKind kind) {
    return std::static_pointer_cast<T>(find_handle(handle, kind));
}

// Takes an object out of the table (the handle is dead from then on); null
// when the handle is not live or of another kind. The object itself goes
// when its last user drops it.
std::shared_ptr<HandleObject> remove_handle(CvnSdHandle handle, HandleKind kind);

template <class T>
std::shared_ptr<T> remove_as(CvnSdHandle handle, HandleKind kind) {
    return std::static_pointer_cast<T>(remove_handle(handle, kind));
}

}  // namespace cvn::sys
