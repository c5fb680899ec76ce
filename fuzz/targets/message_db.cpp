// The message database reader over a file of fuzzed bytes.
// Input: byte 0 is the group to cache (as a signed byte, so -1 caches
// nothing), the rest is the file. Every message number of the first groups
// is looked up; a text found must be no longer than the file.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "cvn/message_db.hpp"
#include "fuzz_support.hpp"

namespace {

constexpr std::uint32_t kGroupsTried = 24;
constexpr std::uint32_t kIndexesTried = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto& scratch = cvn::fuzz::Scratch::get();
    const int cache_group = static_cast<std::int8_t>(data[0]);
    scratch.write("corvane.mdb", data + 1, size - 1);

    std::unique_ptr<cvn::net::MessageDb> db;
    if (!cvn::net::MessageDb::open(scratch.file("corvane.mdb"), cache_group, db).ok()) {
        if (db != nullptr) std::abort();  // out is set only on success
        return 0;
    }
    const std::uint32_t groups = db->group_count() < kGroupsTried ? db->group_count() : kGroupsTried;
    for (std::uint32_t g = 0; g < groups; ++g) {
        for (std::uint32_t i = 0; i < kIndexesTried; ++i) {
            std::string text;
            cvn::Status status;
            const auto found = db->lookup(cvn::net::kMessageBase + g * 1000 + i, text, status);
            if (found == cvn::net::MessageDb::Found::Text && text.size() >= size) std::abort();
        }
    }
    return 0;
}
