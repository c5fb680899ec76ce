// corvane.cfg of fuzzed bytes, read by both of its readers: the transport's
// start (the network keys into the session block) and the configuration
// values report of the utility layer. The report's record must hold every
// entry it counts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cvn/session.hpp"
#include "cvnnet_transport.h"
#include "cvnutil_env.h"
#include "fuzz_support.hpp"

namespace {

// A message database of one message in group 1 (the group the transport
// caches). The transport needs a database to start; its texts do not
// matter here.
constexpr std::uint8_t kTinyMdb[] = {
    0xff, 0xff, 0xff, 0x7f,                          // off  0 group 0: none
    0x08, 0x00, 0x00, 0x00,                          // off  4 group 1: entries at 8
    0x02, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,  // off  8 1001000: 2 bytes at 16
    0x78, 0x00,                                      // off 16 "x"
};

std::int32_t message_sink(std::uint32_t, std::uint32_t, std::uint16_t, const char*, const char*) {
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cvn::fuzz::Scratch::get().write("corvane.mdb", kTinyMdb, sizeof kTinyMdb);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& scratch = cvn::fuzz::Scratch::get();
    scratch.write("pevra/bin/corvane.cfg", data, size);

    CvnSessionBlock sb{};
    cvn::net::use_builtin_allocator(sb);
    CvnSdStatus pair{};
    sb.status_pair = &pair;
    sb.message_fn = &message_sink;
    if (nxNetInit(&sb, scratch.file("corvane.mdb").c_str()) != 0) std::abort();
    // The clamps hold whatever the file says.
    if (sb.buffer_size < 2048 || sb.buffer_size > 65534 || sb.delay < 100 || sb.retry_count < 300 ||
        sb.pipe_connect_timeout < 5 || std::memchr(sb.server, 0, sizeof sb.server) == nullptr)
        std::abort();
    (void)nxNetTerm(&sb);

    std::uint32_t record_size = 0;
    nxGetConfigValuesSize(&record_size);
    if (record_size < sizeof(CvnUtilConfigValues)) std::abort();
    std::vector<std::uint8_t> record(record_size, 0xAA);
    nxGetConfigValues(record_size, reinterpret_cast<CvnUtilConfigValues*>(record.data()));
    std::uint32_t count = 0;
    std::memcpy(&count, record.data(), sizeof count);
    if (4 + std::uint64_t{count} * sizeof(CvnUtilConfigValue) > record_size) std::abort();
    return 0;
}
