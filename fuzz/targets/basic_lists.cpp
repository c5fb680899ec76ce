// The Basic bindings' list readers over fuzzed bytes. The first byte picks
// the reader:
//   even: a text list going in; then a 32-bit count (any value a Long can
//         hold), a slot width and a rule byte, the rest the text. The name
//         array must hold, NUL-terminated, the first count elements cut to
//         the width; a change-file list must point at trimmed elements of
//         the text itself.
//   odd:  a pending list read back; then a list kind and a count byte, the
//         rest the C elements. Every element is converted into a Basic
//         element written into a block of exactly its size.
// One instance with a 1 MiB allocation limit and one local context serve
// the run.
#include <sanitizer/lsan_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cvnapi.h"
#include "pending_lists.hpp"
#include "pending_slot.hpp"
#include "text_lists.hpp"

namespace {

CVN_HINSTANCE g_instance = nullptr;
CVN_HCTX g_context = nullptr;

constexpr std::uint32_t kMostBytes = 1u << 20;
constexpr std::uint16_t kWidths[] = {9, 31, 81};

std::uint32_t u32_of(const std::uint8_t* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

void text_list(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return;
    const std::uint32_t count = u32_of(data);
    const std::uint16_t width = kWidths[data[4] % std::size(kWidths)];
    const auto rule = (data[5] & 1) != 0 ? cvn::basic::CountRule::Exact : cvn::basic::CountRule::AtMost;
    const std::string text(reinterpret_cast<const char*>(data + 6), size - 6);
    const char* c_text = text.c_str();  // cut at its first NUL, as a Basic string is
    const std::vector<std::string_view> elements = cvn::basic::text_list_elements(c_text);

    void* array = nullptr;
    const cvn::Status built = cvn::basic::build_name_array(*g_instance, c_text, count, width, rule, &array);
    if (built.ok() && array != nullptr) {
        const auto* slots = static_cast<const char*>(array);
        const std::size_t taken = std::min<std::size_t>(elements.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const char* slot = slots + i * width;
            if (std::memchr(slot, '\0', width) == nullptr) std::abort();
            const std::string_view want = i < taken ? elements[i].substr(0, width - 1u) : std::string_view();
            if (std::string_view(slot) != want) std::abort();
        }
        (void)CvnFree(g_instance, array);
    } else if (built.ok() && count != 0) {
        std::abort();  // success without the array
    }

    std::string copy = text;
    char** pointers = nullptr;
    const cvn::Status pointed = cvn::basic::point_into_text(*g_instance, copy.data(), count, &pointers);
    if (pointed.ok()) {
        for (std::uint32_t i = 0; i < count && pointers[i] != nullptr; ++i) {
            const char* p = pointers[i];
            if (p < copy.data() || p >= copy.data() + copy.size()) std::abort();
            const std::size_t n = std::strlen(p);
            if ((n != 0 && p[n - 1] == ' ') || std::strpbrk(p, "\r\n") != nullptr) std::abort();
        }
        (void)CvnFree(g_instance, pointers);
    }
}

void pending_list(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    const std::uint16_t kind = data[0] % 40;
    const cvn::basic::ListKind* k = cvn::basic::list_kind(kind);
    if (k == nullptr) return;
    const std::uint32_t count = data[1];
    const std::size_t bytes = k->head + std::size_t{count} * k->c_size;
    void* array = nullptr;
    if (bytes == 0 || CvnAlloc(g_instance, static_cast<std::uint32_t>(bytes), &array) != 0) return;
    std::memset(array, 0, bytes);
    std::memcpy(array, data + 2, std::min(bytes, size - 2));
    if (kind == cvn::basic::kListAnnexed) {
        // The member names of an annexed object are a block of the list's
        // own: none here, whatever count the bytes give.
        auto* objects = static_cast<CvnAnxDescriptor*>(array);
        for (std::uint32_t i = 0; i < count; ++i) objects[i].member_names = nullptr;
    }
    cvn::basic::keep_list(*g_context, kind, count, array);
    for (std::uint32_t i = 0; i <= count; ++i) {
        auto element = std::make_unique<std::uint8_t[]>(k->basic_size);
        const std::int32_t rc = cvn::basic::next_item(g_context, kind, element.get());
        if (rc != (i < count ? 0 : 1)) std::abort();
        char member[CVN_ANX_MEMBER_LEN];
        (void)cvn::basic::member_combo(g_context, 1, member);
    }
    cvn::basic::PendingSlot* slot = cvn::basic::slot_of(*g_context);
    if (slot != nullptr) cvn::basic::release_slot(*g_instance, *slot);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("PEVRAMSGPATH", CVN_MDB_FILE, 1);
    CvnInitRec init{};
    init.api_version = CVNAPI_VERSION;
    init.max_buffer_size = kMostBytes;
    // The instance and its context live as long as the process.
    __lsan_disable();
    std::int32_t rc = CvnInit(&init, &g_instance);
    if (rc == 0) rc = CvnCreateLocalContext(g_instance, nullptr, nullptr, &g_context);
    if (rc == 0) cvn::basic::attach_slot(*g_context);
    __lsan_enable();
    if (rc != 0 || cvn::basic::slot_of(*g_context) == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    if ((data[0] & 1) == 0) {
        text_list(data + 1, size - 1);
    } else {
        pending_list(data + 1, size - 1);
    }
    return 0;
}
