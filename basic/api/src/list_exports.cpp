// The readers of cvbapi: the context's pending list one element at a time,
// the member combination of the annexed object read last, and the result
// strings line by line or as much as a buffer holds. Lists kept by
// cvboutline are read here too.
#include "conventions.hpp"
#include "cvbapi.h"
#include "handles.hpp"
#include "pending_lists.hpp"

using namespace cvn::basic;
using cvn::Status;

CVBAPI_API int32_t CvbGetNextItem(int32_t context, int32_t kind, void* element) {
    return guarded([&]() -> std::int32_t {
        return next_item(context_arg(context), static_cast<std::uint16_t>(integer_arg(kind)), element);
    });
}

CVBAPI_API int32_t CvbANXGetMemberCombo(int32_t context, int32_t member_index, char* member) {
    return guarded(
        [&]() -> std::int32_t { return member_combo(context_arg(context), member_index, member); });
}

CVBAPI_API int32_t CvbGetString(int32_t context, char* buffer, int32_t length) {
    return guarded(
        [&]() -> Status { return get_string_line(context_arg(context), buffer, length_arg(length)); });
}

CVBAPI_API int32_t CvbGetStringBuf(int32_t context, char* buffer, int32_t length) {
    return guarded(
        [&]() -> Status { return get_string_buffer(context_arg(context), buffer, length_arg(length)); });
}
