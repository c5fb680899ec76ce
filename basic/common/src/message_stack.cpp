// The message stack: its installation by CvbInit, the callback that fills
// it, the reset at every export and the reading by CvbGetMessage.
#include "message_stack.hpp"

#include <cstring>

#include "checked_alloc.hpp"
#include "conventions.hpp"
#include "cvn/basic_handles.hpp"
#include "cvn/export_guard.hpp"
#include "cvnapi_instance.h"

namespace cvn::basic {

namespace {

// Keeps each instance's messages in an array used as a stack: the callback writes the entry at
// message_count and then raises the count, while pop_message reads the entry below it and lowers
// the count. Popping or resetting leaves the entry's text allocated; it is released when the
// callback reuses the entry, or by free_stack. When the callback's number finds no instance, the
// message goes to the innermost HeldMessages of the thread, which t_held points to.
thread_local HeldMessages* t_held = nullptr;

StackEntry* entries(const CvnInstanceRec& instance) noexcept {
    return static_cast<StackEntry*>(instance.message_stack);
}

}  // namespace

void reset_stack(CvnInstanceRec* instance) noexcept {
    if (instance != nullptr && instance->message_stack != nullptr) instance->message_count = 0;
}

Status install_stack(CvnInstanceRec& instance, std::uint16_t capacity) noexcept {
    // Cleared before allocating, so a failure leaves the state the other functions take as no
    // stack. An earlier stack must already have gone through free_stack, since its pointer is
    // overwritten here.
    instance.message_stack = nullptr;
    instance.message_count = 0;
    instance.message_capacity = 0;
    if (capacity == 0) capacity = kDefaultStackCapacity;
    void* block = nullptr;
    if (Status s = alloc_cleared(instance, capacity, sizeof(StackEntry), &block); !s.ok()) return s;
    instance.message_stack = block;
    instance.message_capacity = capacity;
    return Status();
}

void free_stack(CvnInstanceRec& instance) noexcept {
    // Takes over the array until the function returns, so it is still readable while the texts are
    // released.
    const InstanceBlock<StackEntry> stack = owned(&instance, entries(instance));
    if (stack == nullptr) return;
    const std::uint16_t capacity = instance.message_capacity;
    // Runs to the capacity, not the count, because entries above the count can still own texts of
    // popped or reset messages.
    for (std::uint16_t i = 0; i < capacity; ++i) {
        // (The entries are byte-packed: their fields are read and cleared by value.)
        StackEntry& entry = stack.get()[i];
        give_back(&instance, entry.text);
        entry.text = nullptr;
        entry.level = 0;
        entry.number = 0;
    }
    instance.message_stack = nullptr;
    instance.message_count = 0;
    instance.message_capacity = 0;
}

std::int32_t message_stack_callback(std::uint32_t user_context, std::uint32_t number, std::uint16_t level,
                                    const char* header, const char* text) noexcept {
    auto* instance =
        static_cast<CvnInstanceRec*>(cvn::api::handle_pointer(user_context, cvn::api::HandleKind::Instance));
    if (instance == nullptr) {
        if (t_held != nullptr) t_held->keep(number, level, header, text);
        return 0;
    }
    StackEntry* stack = entries(*instance);
    const std::uint16_t count = instance->message_count;
    // A full stack drops the new message and keeps the older ones.
    if (stack == nullptr || count >= instance->message_capacity) return 0;
    StackEntry& entry = stack[count];
    give_back(instance, entry.text);
    // Set to NULL at once: if the allocation below fails, the entry must not keep a freed pointer
    // that a later release would free again.
    entry.text = nullptr;
    const std::size_t header_len = header != nullptr ? std::strlen(header) : 0;
    const std::size_t text_len = text != nullptr ? std::strlen(text) : 0;
    void* block = nullptr;
    // Two separator bytes and the NUL come on top of both lengths: header "AB" and text "xyz" fill
    // 8 bytes. On failure the count stays as it was, so the message is dropped.
    if (!alloc_cleared(*instance, 1, header_len + text_len, &block, 4).ok()) return 0;
    char* out = static_cast<char*>(block);
    if (header_len > 0) std::memcpy(out, header, header_len);
    out[header_len] = '\x0A';
    out[header_len + 1] = '\x0D';
    if (text_len > 0) std::memcpy(out + header_len + 2, text, text_len);
    out[header_len + 2 + text_len] = '\0';
    entry.level = level;
    entry.number = number;
    entry.text = out;
    instance->message_count = static_cast<std::uint16_t>(count + 1);
    return 0;
}

HeldMessages::HeldMessages() noexcept : outer_(t_held) {
    t_held = this;
}

HeldMessages::~HeldMessages() {
    // Objects must end in reverse order of their making and on the same thread, as nested locals
    // do, or t_held would point to the wrong one.
    t_held = outer_;
}

void HeldMessages::keep(std::uint32_t number, std::uint16_t level, const char* header,
                        const char* text) noexcept {
    // A message that cannot be kept is dropped, as a full stack drops it.
    (void)cvn::guard({-1, -1}, [&] {
        // NULL becomes an empty text, as a std::string cannot be built from a null pointer.
        messages_.push_back({level, number, header != nullptr ? header : "", text != nullptr ? text : ""});
        return 0;
    });
}

void pop_message(CvnInstanceRec* instance, std::int16_t* level, std::int32_t* number, char* buffer,
                 std::uint16_t length) noexcept {
    std::int16_t out_level = 0;
    std::int32_t out_number = 0;
    StackEntry* stack = instance != nullptr ? entries(*instance) : nullptr;
    if (stack == nullptr || instance->message_count == 0) {
        clear_buffer(buffer, length);
    } else {
        const std::uint16_t top = static_cast<std::uint16_t>(instance->message_count - 1);
        const StackEntry& entry = stack[top];
        // An entry numbered 0 reads like an empty stack, but it is still popped below.
        if (entry.number == 0) {
            clear_buffer(buffer, length);
        } else {
            text_out(buffer, length, entry.text);
            // The same 16 bits read as signed: a level of 40000 would arrive as -25536.
            out_level = static_cast<std::int16_t>(entry.level);
            out_number = static_cast<std::int32_t>(entry.number);
        }
        instance->message_count = top;
    }
    if (level != nullptr) *level = out_level;
    if (number != nullptr) *number = out_number;
}

}  // namespace cvn::basic
