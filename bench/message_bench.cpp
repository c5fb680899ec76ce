// Message formatting through nxNetLocalMessage: the transport started on the
// message database the build makes (open and its group cached once, as in a
// running client), a callback that takes the text and does nothing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "cvn/session.hpp"
#include "cvnnet_msg.h"
#include "cvnnet_transport.h"

namespace {

std::int32_t take_text(std::uint32_t, std::uint32_t, std::uint16_t, const char* header, const char* text) {
    benchmark::DoNotOptimize(header);
    benchmark::DoNotOptimize(text);
    return 0;
}

class Transport {
public:
    Transport() {
        cvn::net::use_builtin_allocator(sb);
        sb.status_pair = &pair;
        sb.message_fn = &take_text;
        if (nxNetInit(&sb, CVN_MDB_FILE) != 0) std::abort();
    }
    ~Transport() { (void)nxNetTerm(&sb); }
    CvnSessionBlock sb{};
    CvnSdStatus pair{};
};

// "No driver entry for data source [%s] in %s": two string arguments.
void BM_LocalMessageTwoStrings(benchmark::State& state) {
    Transport t;
    for (auto _ : state) {
        benchmark::DoNotOptimize(nxNetLocalMessage(&t.sb, 1021020, CVN_MSG_INFO, "Sample", CVN_ARG_STRING,
                                                   "odbc.ini", CVN_ARG_STRING));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalMessageTwoStrings);

// "Item of another type than expected": no arguments.
void BM_LocalMessageNoArguments(benchmark::State& state) {
    Transport t;
    for (auto _ : state) {
        benchmark::DoNotOptimize(nxNetLocalMessage(&t.sb, 1040004, CVN_MSG_INFO, nullptr, 0, nullptr, 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalMessageNoArguments);

}  // namespace
