// The shared steps of the security administration calls: context check,
// strict account name check and the readers of name blocks.
#include "security_call.hpp"

#include <vector>

#include "api_guard.hpp"
#include "cvn/net/items.hpp"
#include "cvnapi_security.h"
#include "cvn/net/framing.hpp"
#include "cvn/net/record_marshal.hpp"
#include "cvn/net/record_transport.hpp"

namespace cvn::api {

Status agent_context(CvnContextRec* handle, const char* function, CvnContextRec** out) noexcept {
    return get_context(handle, out, CVN_PENDING_IDLE, CallRule::ServerOnly, function);
}

Status check_account_name(CvnSessionBlock& session, char* name, const char* function,
                          std::uint16_t position) noexcept {
    if (Status s = check_arg_present(session, name, function, position); !s.ok()) return s;
    trim_name(&session, name);
    if (std::strlen(name) <= kAccountNameMax) return Status();
    return report(session, CVNAPI_NAME_TOO_LONG, CVN_MSG_ERROR, name, CVN_ARG_STRING);
}

Status receive_block(CvnSessionBlock& session, std::uint32_t max_bytes, cvn::net::SessionPtr<char>& out,
                     std::uint32_t& length) {
    length = 0;
    cvn::net::SessionItemBuffer buffer(session);
    cvn::net::ReceivedItem got;
    if (Status s = cvn::net::receive_item(session, wire(net::ItemType::String), buffer, got); !s.ok())
        return s;
    if (got.end || got.length == 0) return Status();
    if (got.length > max_bytes) return Status(CVNNET_UNEXPECTED_ITEM);
    out = cvn::net::SessionPtr<char>(reinterpret_cast<char*>(buffer.release()),
                                     cvn::net::SessionFree{&session});
    length = got.length;
    return Status();
}

Call& receive_name_block(Call& call, std::size_t width, std::uint16_t& count, char** names) {
    std::uint16_t n = 0;
    if (!call.read_u16(n).ok() || n == 0) return call;
    CvnSessionBlock& session = call.session();
    cvn::net::SessionPtr<char> block(nullptr, cvn::net::SessionFree{&session});
    std::uint32_t length = 0;
    const std::size_t want = width * n;
    if (!call.fail(receive_block(session, static_cast<std::uint32_t>(want), block, length)).ok()) return call;
    // The block must hold every announced name; a shorter one is not believed.
    if (!block || length < want) return call.fail(Status(CVNNET_UNEXPECTED_ITEM));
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
