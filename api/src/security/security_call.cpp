// The shared steps of the security administration calls: context check
// and the readers of name blocks.
#include "security_call.hpp"

#include <vector>

#include "api_guard.hpp"
#include "cvn/net/items.hpp"
#include "cvnapi_security.h"
#include "cvn/net/item_messages.hpp"
#include "cvn/net/record_marshal.hpp"
#include "cvn/net/record_transport.hpp"

namespace cvn::api {

Status agent_context(CvnContextRec* handle, const char* function, CvnContextRec** out) noexcept {
    return get_context(handle, out, CVN_PENDING_IDLE, CallRule::ServerOnly, function);
}

Call& receive_name_block(Call& call, std::size_t width, std::uint16_t& count, char** names) {
    std::uint16_t n = 0;
    if (!call.read_u16(n).ok() || n == 0) return call;
    void* raw = nullptr;
    std::uint32_t length = 0;
    if (!call.read_block(ItemType::String, &raw, &length).ok()) return call;
    cvn::net::SessionPtr<char> block(static_cast<char*>(raw), cvn::net::SessionFree{&call.session()});
    // The block must hold exactly the announced names: a shorter one is not
    // believed, a longer one is not what was asked for.
    if (!block || length != width * n) return call.fail(Status(CVNNET_UNEXPECTED_ITEM));
    for (std::size_t i = 0; i < n; ++i) block.get()[i * width + width - 1] = '\0';
    count = n;
    *names = block.release();
    return call;
}

Status take_name_block(Call& call, std::uint16_t* count, char** names) {
    CvnSessionBlock& sb = call.session();
    std::uint16_t n = 0;
    char* block = nullptr;
    receive_name_block(call, CVN_NAME_BLOCK_ENTRY, n, &block);
    cvn::net::SessionPtr<char> held(block, cvn::net::SessionFree{&sb});
    if (Status s = call.finish(); !s.ok()) return s;
    *count = n;
    *names = held.release();
    return Status();
}

}  // namespace cvn::api
