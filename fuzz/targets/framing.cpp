// Packets and items as a client reads a server's bytes: the fuzzed bytes
// are written into one end of a socket pair whose other end is the session
// node's socket, the write side is then shut, and the client reads the
// response and its items until the message ends or a read fails.
// Input: byte 0 is the reader's plan, the rest is what the server sent.
//   plan >> 6 == 0: items through receive_item into a vector, the expected
//                   type of item i being kTypes[(plan + i) % size]
//   plan >> 6 == 1: the same through the nxNetReceiveData export (blocks
//                   from the session's allocator)
//   plan >> 6 == 2: records through nxNetReceiveStruct, kind 51 + plan % 40
//   plan >> 6 == 3: the server side: a request's first packet, then items
// A refused type is retried once as "any type" (the item stays unread).
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cvn/session.hpp"
#include "cvn/session_node.hpp"
#include "cvnnet_framing.h"
#include "cvnnet_status.h"
#include "cvnnet_struct.h"
#include "cvnnet_transport.h"
#include "cvn/net/item_messages.hpp"
#include "cvn/net/record_marshal.hpp"
#include "fuzz_support.hpp"

namespace {

constexpr std::uint16_t kTypes[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 50};
// A message of this many items is read far enough.
constexpr int kMaxReads = 4096;

std::int32_t quiet(std::uint32_t, std::uint32_t, std::uint16_t, const char*, const char*) {
    return 0;
}

// One started transport for the whole run, its session block reused by
// every input with a fresh node; ended at exit, before the leak check.
class Transport {
public:
    Transport() {
        (void)cvn::fuzz::Scratch::get();  // PEVRAPATH for the configuration file
        cvn::net::use_builtin_allocator(block_);
        block_.status_pair = &pair_;
        block_.message_fn = &quiet;
        if (nxNetInit(&block_, CVN_MDB_FILE) != 0) std::abort();
    }
    ~Transport() { (void)nxNetTerm(&block_); }
    CvnSessionBlock& session() { return block_; }

private:
    CvnSdStatus pair_{};
    CvnSessionBlock block_{};
};

CvnSessionBlock& session() {
    static Transport transport;
    return transport.session();
}

// A new node of the session whose socket is `fd`, as if connected.
bool attach(CvnSessionBlock& sb, int fd) {
    if (nxNetNewSession(&sb) != 0) return false;
    CvnNetSession* node = sb.session_node;
    void* slot = nullptr;
    if (!cvn::net::session_alloc(sb, sizeof(std::int32_t), &slot).ok()) return false;
    node->socket_slot = static_cast<std::int32_t*>(slot);
    *node->socket_slot = fd;
    node->connected = 1;
    return true;
}

// The next item with the plan's expected type; after a refusal, once more
// as any type. False when the message has ended or a read failed.
bool next_item(CvnSessionBlock& sb, int mode, std::uint16_t type, std::size_t size) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::uint16_t expected = attempt == 0 ? type : 0;
        if (mode == 1) {
            void* data = nullptr;
            const std::int32_t rc = nxNetReceiveData(&sb, &data, expected);
            if (rc != 0 && data != nullptr) std::abort();  // NULL after every failure
            if (rc == CVNNET_UNEXPECTED_ITEM) continue;
            if (rc != 0) return false;
            if (data == nullptr) return false;  // the end, or a zero-length item: stop either way
            (void)cvn::net::session_free(sb, data);
            return true;
        }
        std::vector<std::uint8_t> bytes;
        cvn::net::VectorItemBuffer buffer(bytes);
        cvn::net::ReceivedItem got;
        const cvn::Status s = cvn::net::receive_item(sb, expected, buffer, got);
        if (s.code() == CVNNET_UNEXPECTED_ITEM) continue;
        if (!s.ok() || got.end) return false;
        // Nothing can come out that the server did not send.
        if (got.length > size || got.length > bytes.size()) std::abort();
        return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t plan = data[0];
    const int mode = plan >> 6;
    ++data;
    --size;

    CvnSessionBlock& sb = session();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    // What does not fit the socket's buffer is not sent, as from a server
    // that stops writing; the client then meets the end of the stream.
    (void)::fcntl(pair[1], F_SETFL, O_NONBLOCK);
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(pair[1], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(pair[1], SHUT_WR);
    if (!attach(sb, pair[0])) std::abort();

    std::int32_t rc = 0;
    if (mode == 3) {
        std::uint16_t code = 0, count = 0;
        std::uint32_t key = 0;
        rc = nxNetReceiveRequest(&sb, &code, &count, &key);
    } else {
        rc = nxNetReceiveResponse(&sb);
    }
    if (rc == 0) {
        if (mode == 2) {
            const auto kind = static_cast<std::uint16_t>(51 + plan % 40);
            for (int i = 0; i < kMaxReads; ++i) {
                void* record = nullptr;
                const std::int32_t got = nxNetReceiveStruct(&sb, &record, kind);
                if (got != 0 && record != nullptr) std::abort();
                if (got != 0 || record == nullptr) break;
                (void)cvn::net::records::free_struct(sb, record, kind);
            }
        } else {
            for (int i = 0; i < kMaxReads; ++i) {
                const std::uint16_t type = kTypes[(plan + i) % std::size(kTypes)];
                if (!next_item(sb, mode, type, sent)) break;
            }
        }
    }
    // The node goes with its socket (pair[0]); the server's end is ours.
    (void)nxNetFreeSession(&sb);
    ::close(pair[1]);
    return 0;
}
