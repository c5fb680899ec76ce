// Basic handle numbers to the client API's pointers and back, through the
// client API's table (cvn/basic_handles.hpp). An unknown, dead or
// wrong-kind number gives NULL, which each export then treats as the C
// function treats a NULL handle.
#pragma once

#include <cstdint>

#include "cvn/basic_handles.hpp"
#include "cvnapi_base.h"

namespace cvn::basic {

inline std::uint32_t handle_arg(std::int32_t arg) noexcept {
    return static_cast<std::uint32_t>(arg);
}

inline CvnInstanceRec* instance_arg(std::int32_t arg) noexcept {
    return static_cast<CvnInstanceRec*>(
        cvn::api::handle_pointer(handle_arg(arg), cvn::api::HandleKind::Instance));
}

inline CvnContextRec* context_arg(std::int32_t arg) noexcept {
    return static_cast<CvnContextRec*>(
        cvn::api::handle_pointer(handle_arg(arg), cvn::api::HandleKind::Context));
}

// The number a Basic program gets for a context of instance (0 when the
// table cannot grow).
inline std::int32_t context_number(const CvnContextRec* context) noexcept {
    const void* owner = context != nullptr ? static_cast<const void*>(context->instance) : nullptr;
    return static_cast<std::int32_t>(cvn::api::handle_number(context, cvn::api::HandleKind::Context, owner));
}

}  // namespace cvn::basic
