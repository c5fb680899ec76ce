// Blocks of the client API instance, strings in them, blanks and the wait
// cursor.
#include "api_memory.hpp"

#include <cstring>
#include <string>

#include "wizard_strings.hpp"

namespace cvn::wizard {

namespace {
// The block a string of the table is loaded into.
constexpr std::size_t kStringBlock = 256;
}  // namespace

// Clears *out before anything can fail, so a caller finds null there after an error and never a
// stale pointer.
Status ApiMemory::allocate(std::size_t n, void** out) const {
    *out = nullptr;
    if (n == 0) return Status();
    // CvnAlloc takes a 32-bit size. Without this check the cast below would drop the high bits:
    // 0x100000010 bytes would be asked for as 16.
    if (n > UINT32_MAX) return Status(kNoMemory);
    void* p = nullptr;
    if (const std::int32_t rc = CvnAlloc(instance_, static_cast<std::uint32_t>(n), &p); rc != 0)
        return Status(rc);
    // A zero status with a null block also counts as failure, so an ok status for n above 0 comes
    // with a block.
    if (p == nullptr) return Status(kNoMemory);
    std::memset(p, 0, n);
    *out = p;
    return Status();
}

Status ApiMemory::duplicate(const char* text, char** out) const {
    *out = nullptr;
    if (text == nullptr || text[0] == '\0') return Status();
    const std::size_t n = std::strlen(text) + 1;
    void* p = nullptr;
    if (Status s = allocate(n, &p); !s.ok()) return s;
    std::memcpy(p, text, n);
    *out = static_cast<char*>(p);
    return Status();
}

void ApiMemory::release(void* p) const {
    if (p != nullptr) (void)CvnFree(instance_, p);
}

Status ApiMemory::load_string(std::uint32_t id, char** out) const {
    *out = nullptr;
    void* p = nullptr;
    if (Status s = allocate(kStringBlock, &p); !s.ok()) return s;
    const std::string text = load_text(id);
    // Cut by bytes, leaving room for the NUL: a text of 300 bytes keeps 255.
    const std::size_t n = text.size() < kStringBlock - 1 ? text.size() : kStringBlock - 1;
    std::memcpy(p, text.data(), n);
    static_cast<char*>(p)[n] = '\0';
    // CvnRealloc is handed &p, so the old address is kept apart for the failure path to free.
    void* const loaded = p;
    // Shrinks the block to the text and its NUL: "Sloupec" has 7 bytes and ends in a block of 8.
    if (const std::int32_t rc = CvnRealloc(instance_, static_cast<std::uint32_t>(n + 1), &p); rc != 0) {
        // A failed resize leaves the old block the caller's: it goes here.
        release(loaded);
        return Status(rc);
    }
    *out = static_cast<char*>(p);
    return Status();
}

void strip_leading_blanks(char* text) {
    if (text == nullptr) return;
    const std::size_t n = count_leading_blanks(text);
    // Source and target overlap, hence memmove; the extra byte carries the NUL along. For "  ab",
    // n is 2 and 3 bytes move.
    if (n > 0) std::memmove(text, text + n, std::strlen(text + n) + 1);
}

std::size_t count_leading_blanks(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] == ' ') ++n;
    return n;
}

winui::Hcursor begin_wait() {
    return winui::set_cursor(winui::load_cursor("", "APPSTARTING"));
}

void end_wait(winui::Hcursor previous) {
    (void)winui::set_cursor(previous);
}

}  // namespace cvn::wizard
