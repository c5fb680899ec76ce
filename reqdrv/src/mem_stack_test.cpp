// Request 16001: the memory-stack exercise. A fixed script creates memory
// stacks, pushes and pops blocks (inline when a block fits the current
// chunk, through the system layer otherwise), deletes them, and answers the
// allocator's state after each step; then it runs argument checks that
// are meant to fail and answers their status. The answer is one open-ended
// response on the request's connection.
#include <cstddef>
#include <cstring>
#include <utility>

#include "cvn/byte_codec.hpp"
#include "cvn/export_guard.hpp"
#include "cvn/status.hpp"
#include "cvnnet_framing.h"
#include "cvnnet_items.h"
#include "cvnnet_msg.h"
#include "cvnreqdrv.h"
#include "cvnsys_mem.h"
#include "stack_calls.hpp"

namespace cvn::reqdrv {

namespace {

constexpr StackCalls kSystemCalls{&CvnSdMemStackCreate, &CvnSdMemStackAllocAndPush, &CvnSdMemStackPopAndFree,
                                  &CvnSdMemStackDelete};
StackCalls g_calls = kSystemCalls;

constexpr std::uint16_t kItemLong = 6;
constexpr std::uint16_t kItemString = 10;
constexpr std::uint16_t kItemBinary = 12;
constexpr std::uint16_t kArgShort = 4;

// A chunk begins with its u32 length, then the previous chunk (a native
// pointer at its natural place).
struct ChunkHead {
    std::uint32_t length;
    void* previous;
};
std::uint32_t chunk_length(const void* chunk) noexcept {
    std::uint32_t n = 0;
    std::memcpy(&n, static_cast<const std::uint8_t*>(chunk) + offsetof(ChunkHead, length), sizeof n);
    return n;
}
const void* previous_chunk(const void* chunk) noexcept {
    const void* p = nullptr;
    std::memcpy(&p, static_cast<const std::uint8_t*>(chunk) + offsetof(ChunkHead, previous), sizeof p);
    return p;
}

class Script {
public:
    Script(CvnSessionBlock* session, CvnSdStatus* status) : session_(session), st_(status) {}
    ~Script() { drop(); }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    // Runs the script; a script stopped early still ends its response, so
    // that the client is not left waiting for a message that never comes.
    Status run() {
        const Status rc = steps();
        if (!rc.ok() && opened_) (void)nxNetSendData(session_, nullptr, kItemString, 0);
        return rc;
    }

private:
    Status steps();
    // Creates the stack; with report, sends a state report whose first
    // item must go out. A failure is the script's end.
    Status create(std::uint32_t alignment, std::uint32_t chunk, bool report);
    Status remove();
    // One push step of n blocks of size bytes: false when a push failed
    // (the step ends without a report). The last block goes to *block.
    bool push(std::uint32_t n, std::uint32_t size, std::uint8_t** block = nullptr);
    // Pops back to block and reports; a block in no chunk (NULL among them)
    // fails the pop, which then reports nothing.
    void pop(std::uint8_t* block);
    // The five push-and-pop pairs of a round, x being the first push's block.
    void pairs();
    // Sends a state report with the step's block as its offset in its
    // chunk; the first item's status.
    Status report(std::uint32_t offset);
    std::uint32_t offset_of(const std::uint8_t* block) const noexcept;
    Status send_status(std::int32_t status);
    // Deletes a stack left open by an early stop.
    void drop() noexcept;

    // The chunk that holds address, or NULL.
    const std::uint8_t* chunk_of(const void* address) const noexcept;

    CvnSessionBlock* session_;
    CvnSdStatus* st_;
    CvnSdMemStack* stack_ = nullptr;
    std::uint32_t page_ = 0;
    std::uint32_t max_alloc_ = 0;
    std::uint32_t align_ = 0;
    bool opened_ = false;
};

const std::uint8_t* Script::chunk_of(const void* address) const noexcept {
    if (stack_ == nullptr || address == nullptr) return nullptr;
    const auto* a = static_cast<const std::uint8_t*>(address);
    for (const void* c = stack_->current; c != nullptr; c = previous_chunk(c)) {
        const auto* chunk = static_cast<const std::uint8_t*>(c);
        if (a >= chunk && a < chunk + chunk_length(c)) return chunk;
    }
    return nullptr;
}

std::uint32_t Script::offset_of(const std::uint8_t* block) const noexcept {
    const std::uint8_t* chunk = chunk_of(block);
    return chunk != nullptr ? static_cast<std::uint32_t>(block - chunk) : 0;
}

Status Script::report(std::uint32_t offset) {
    if (stack_ == nullptr) return 0;
    // The record without its addresses: the pointer fields say only
    // whether a chunk is there.
    ByteWriter record;
    for (std::uint32_t v : {stack_->page_size, stack_->max_alloc, stack_->alignment, stack_->header_size,
                            stack_->top, stack_->chunk_size})
        record.u32(v);
    record.u32(stack_->current != nullptr ? 1 : 0);
    record.u32(stack_->spare != nullptr ? 1 : 0);
    std::uint32_t chunks = 0;
    for (const void* c = stack_->current; c != nullptr; c = previous_chunk(c)) ++chunks;
    const std::uint32_t length = stack_->current != nullptr ? chunk_length(stack_->current) : 0;
    ByteWriter where;
    where.u32(offset);
    const Status first = nxNetSendData(session_, record.bytes().data(), kItemBinary,
                                       static_cast<std::uint32_t>(record.size()));
    (void)nxNetSendData(session_, &chunks, kItemLong, 0);
    (void)nxNetSendData(session_, &length, kItemLong, 0);
    (void)nxNetSendData(session_, where.bytes().data(), kItemBinary, 4);
    return first;
}

Status Script::create(std::uint32_t alignment, std::uint32_t chunk, bool with_report) {
    if (const Status rc = g_calls.create(st_, &stack_, alignment, chunk); !rc.ok()) {
        stack_ = nullptr;
        return rc;
    }
    return with_report ? report(0) : Status();
}

Status Script::remove() {
    CvnSdMemStack* s = stack_;
    stack_ = nullptr;
    return g_calls.remove(st_, s);
}

void Script::drop() noexcept {
    if (stack_ != nullptr) (void)g_calls.remove(st_, stack_);
    stack_ = nullptr;
}

bool Script::push(std::uint32_t n, std::uint32_t size, std::uint8_t** block) {
    std::uint8_t* last = nullptr;
    for (std::uint32_t i = 0; i < n; ++i) {
        auto* current = static_cast<std::uint8_t*>(stack_->current);
        if (current != nullptr && chunk_length(current) >= stack_->top + size) {
            last = current + stack_->top;
            std::uint32_t top = stack_->top + size;
            if (stack_->alignment > 1)
                top = (top + stack_->alignment - 1) / stack_->alignment * stack_->alignment;
            stack_->top = top;
        } else {
            void* out = nullptr;
            if (g_calls.push(st_, stack_, size, &out) != 0) return false;
            last = static_cast<std::uint8_t*>(out);
        }
    }
    if (block != nullptr) *block = last;
    (void)report(offset_of(last));
    return true;
}

void Script::pop(std::uint8_t* block) {
    // The block's offset as it stood in its chunk: a pop may free the chunk.
    const std::uint32_t offset = offset_of(block);
    auto* current = static_cast<std::uint8_t*>(stack_->current);
    if (current != nullptr && block >= current + stack_->header_size &&
        block < current + chunk_length(current)) {
        stack_->top = static_cast<std::uint32_t>(block - current);
    } else if (g_calls.pop(st_, stack_, block) != 0) {
        return;
    }
    (void)report(offset);
}

void Script::pairs() {
    // Every pop runs, whether its push went through or not; without a block
    // X (the first push failed) each pop fails and reports nothing.
    std::uint8_t* x = nullptr;
    (void)push(1, 1, &x);
    pop(x);
    (void)push(1, align_);
    pop(x);
    (void)push(2, page_ / 2);
    pop(x);
    (void)push(page_ / align_, align_);
    pop(x);
    (void)push(1, page_);
    pop(x);
}

Status Script::send_status(std::int32_t status) {
    ByteWriter w;
    w.i32(status);
    return nxNetSendData(session_, w.bytes().data(), kItemBinary, 4);
}

Status Script::steps() {
    if (const Status rc = nxNetSendResponse(session_, 0, -1); !rc.ok()) return rc;
    opened_ = true;
    for (auto [get, out] : {std::pair{&CvnSdPageSizeGet, &page_}, std::pair{&CvnSdMaxAllocGet, &max_alloc_},
                            std::pair{&CvnSdMaxAlignGet, &align_}})
        if (const Status rc = get(st_, out); !rc.ok()) return rc;
    for (std::uint32_t v : {page_, max_alloc_, align_})
        if (const Status rc = nxNetSendData(session_, &v, kItemLong, 0); !rc.ok()) return rc;

    // Round 1: the pairs on a fresh stack.
    if (const Status rc = create(align_, 1, true); !rc.ok()) return rc;
    pairs();
    if (const Status rc = remove(); !rc.ok()) return rc;
    // Round 2: the pairs above a kept block of 100 bytes.
    if (const Status rc = create(align_, 1, false); !rc.ok()) return rc;
    (void)push(1, 100);
    pairs();
    if (const Status rc = remove(); !rc.ok()) return rc;
    // Round 3: the pairs above a page's worth of blocks.
    if (const Status rc = create(align_, 1, false); !rc.ok()) return rc;
    (void)push(page_ / align_, align_);
    pairs();
    if (const Status rc = remove(); !rc.ok()) return rc;
    // Round 4: pops across chunks.
    if (const Status rc = create(align_, 1, false); !rc.ok()) return rc;
    (void)push(10 * page_ / align_, align_);
    std::uint8_t* x = nullptr;
    (void)push(1, page_ / 2, &x);
    (void)push(1, page_ / 2);
    pop(x);
    (void)push(5 * page_ / align_, align_);
    (void)push(5 * page_ / align_, align_);
    pop(x);
    if (const Status rc = remove(); !rc.ok()) return rc;
    // Round 5: the pairs without alignment.
    if (const Status rc = create(1, 1, true); !rc.ok()) return rc;
    pairs();
    if (const Status rc = remove(); !rc.ok()) return rc;
    // Round 6: many small blocks in large chunks.
    if (const Status rc = create(1, 10 * page_, true); !rc.ok()) return rc;
    (void)push(100000, 147);
    if (const Status rc = remove(); !rc.ok()) return rc;

    // The argument checks, each answered with its status.
    CvnSdMemStack* other = nullptr;
    void* out = nullptr;
    const std::int32_t checks[] = {
        CvnSdPageSizeGet(st_, nullptr),
        CvnSdMaxAllocGet(st_, nullptr),
        CvnSdMaxAlignGet(st_, nullptr),
        g_calls.create(st_, nullptr, 1, 1),
        g_calls.create(st_, &other, 7, 1),
        [&] {
            if (other != nullptr) (void)g_calls.remove(st_, other);
            other = nullptr;
            const std::int32_t rc = g_calls.create(st_, &other, 1, max_alloc_ + 1);
            if (other != nullptr) (void)g_calls.remove(st_, other);
            other = nullptr;
            (void)g_calls.create(st_, &stack_, 1, 1);
            return rc;
        }(),
        g_calls.push(st_, nullptr, 1, &out),
        g_calls.push(st_, stack_, 1, nullptr),
        g_calls.push(st_, stack_, stack_ != nullptr ? max_alloc_ - stack_->header_size + 1 : max_alloc_,
                     &out),
        g_calls.pop(st_, nullptr, out),
        g_calls.pop(st_, stack_, stack_),
        g_calls.remove(st_, nullptr),
    };
    for (std::int32_t status : checks)
        if (const Status rc = send_status(status); !rc.ok()) return rc;
    drop();
    opened_ = false;
    return nxNetSendData(session_, nullptr, kItemString, 0);
}

}  // namespace

StackCalls& stack_calls() noexcept {
    return g_calls;
}

void restore_stack_calls() noexcept {
    g_calls = kSystemCalls;
}

}  // namespace cvn::reqdrv

// Anything thrown (only the byte writer's growth can throw) answers 1130203.
CVNREQDRV_API int32_t nxReqMemStackTest(CvnHostRequestContext* request, uint16_t code) {
    return cvn::guard({CVNSD_NO_MEMORY, CVNSD_NO_MEMORY}, [&]() -> cvn::Status {
        if (request == nullptr) return CVN_REQ_BAD_REQUEST;
        auto* session = static_cast<CvnSessionBlock*>(request->message_context);
        if (code != CVN_REQ_MEM_STACK_TEST) {
            const std::uint16_t refused = code;
            return nxNetSendMessage(session, CVN_REQ_BAD_REQUEST, 4, &refused, cvn::reqdrv::kArgShort,
                                    nullptr, 0);
        }
        cvn::reqdrv::Script script(session, request->status);
        return script.run();
    });
}

CVNREQDRV_API int32_t nxReqCalcStatsDispatch(void) {
    return 0;
}
