// Process-wide objects that outlive every static destructor: lasting<T>(),
// for state that a library's unload or an exit step may still reach.
#pragma once

#include <new>

namespace cvn {

// The one T of the process (of each instantiation), made at its first use
// and never destroyed. Exit destroys the function-local statics of every
// library before the libraries' own unload steps run (and a static made
// after an exit step was arranged goes before that step): a registry,
// table or lock that another library's unload uses must still stand then.
// Made in static storage, not by operator new, which a host may replace
// with one that throws. What it holds stays reachable from that storage
// until the process ends.
template <class T>
T& lasting() noexcept {
    alignas(T) static unsigned char storage[sizeof(T)];
    static T* const object = ::new (static_cast<void*>(storage)) T;
    return *object;
}

}  // namespace cvn
