// Owners for automation values: Ref<T> holds one interface reference and
// releases it when it goes or is reset; Variant is a VARIANT cleared when it
// goes. Callers of automation objects use them so that every early return
// gives back what the call took.
#pragma once

#include <utility>

#include "cvn/ole/ole.hpp"

namespace cvn::ole {

template <class T>
class Ref {
public:
    Ref() = default;
    // Takes over a reference the caller already holds.
    explicit Ref(T* p) : p_(p) {}
    // Adds a reference of its own to p.
    static Ref add(T* p) {
        if (p != nullptr) p->AddRef();
        return Ref(p);
    }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) reset(std::exchange(other.p_, nullptr));
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { reset(); }

    // Releases the reference held (if any) and takes over p.
    void reset(T* p = nullptr) {
        T* old = std::exchange(p_, p);
        if (old != nullptr) old->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // The slot an out argument fills (what was held is released first).
    T** out() {
        reset();
        return &p_;
    }
    void** out_void() {
        reset();
        return reinterpret_cast<void**>(&p_);
    }

private:
    T* p_ = nullptr;
};

struct Variant {
    VARIANT v;
    Variant() { VariantInit(&v); }
    ~Variant() { (void)VariantClear(&v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

}  // namespace cvn::ole
