// Reply items of the outline queries: texts read on a call into blocks, and
// the cut of a text into a name field.
#include "srv_outline_reply.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "mbtext32.h"

namespace cvn::api {

Call& read_text_block(Call& call, cvn::net::SessionPtr<char>& out) {
    out.reset();
    std::string text;
    if (!call.read_text(text).ok() || text.empty()) return call;  // an empty text is kept as NULL
    CvnSessionBlock& session = call.session();
    void* block = nullptr;
    if (!call.fail(cvn::net::session_alloc(session, static_cast<std::uint32_t>(text.size() + 1), &block))
             .ok())
        return call;
    std::memcpy(block, text.c_str(), text.size() + 1);
    out = cvn::net::SessionPtr<char>(static_cast<char*>(block), cvn::net::SessionFree{&session});
    return call;
}

void copy_name_field(const CvnSessionBlock& session, char* field, std::size_t width,
                     const char* text) noexcept {
    std::memset(field, 0, width);
    if (text == nullptr || width == 0) return;
    const std::size_t length = std::strlen(text);
    std::size_t end = 0;
    while (end < length) {
        const std::int32_t n = GCByteLength(session.locale_handle, text + end, 0);
        // A broken sequence at the end never steps past the NUL.
        const std::size_t step = n > 0 ? std::min(static_cast<std::size_t>(n), length - end) : 1;
        if (end + step > width - 1) break;
        end += step;
    }
    std::memcpy(field, text, end);
}

}  // namespace cvn::api
