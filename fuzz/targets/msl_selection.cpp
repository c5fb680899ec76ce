// The member selection library's readers over a file of fuzzed bytes: the
// file read as a selection file into a member selection of a fixed outline
// of two dimensions, A and B (message boxes answer their defaults: no
// driver), and then read from its start as selection data blocks of A, as
// the retrieval wizard's query files hold them, until a read refuses or
// the file ends. A selection file that was read is written out again and
// must read back to the same bytes; every chain goes back through the
// library.
#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cvnapi.h"
#include "cvnsys_file.h"
#include "fuzz_support.hpp"
#include "member_select.hpp"

namespace {

using cvn::msl::CMemberSelect5;
using cvn::msl::OutlineCalls;

const char* const kDims[] = {"A", "B"};
CVN_HINSTANCE g_instance = nullptr;
int g_outline_anchor = 0;
int g_context_anchor = 0;

// The fixed outline: two dimensions, records from the instance's allocator.
const OutlineCalls kCalls{
    [](CVN_HCTX, const CvnObjectDef*, CVN_HOUTLINE* outline) -> std::int32_t {
        *outline = reinterpret_cast<CVN_HOUTLINE>(&g_outline_anchor);
        return 0;
    },
    [](CVN_HOUTLINE) -> std::int32_t { return 0; },
    [](CVN_HOUTLINE, CvnOutlineInfo** info) -> std::int32_t {
        *info = nullptr;
        return 0;
    },
    [](CVN_HOUTLINE, CVN_HMEMBER, const CvnMemberQueryRec*, CvnMemberQueryCounts* counts,
       CVN_HMEMBER** members) -> std::int32_t {
        counts->total = counts->returned = 2;
        *members = new CVN_HMEMBER[2];
        for (std::uintptr_t i = 0; i < 2; ++i) (*members)[i] = reinterpret_cast<CVN_HMEMBER>(i + 1);
        return 0;
    },
    [](CVN_HOUTLINE, std::uint32_t, CVN_HMEMBER* members) -> std::int32_t {
        delete[] members;
        return 0;
    },
    [](CVN_HOUTLINE, CVN_HMEMBER member, CvnMemberInfo** info) -> std::int32_t {
        void* block = nullptr;
        if (std::int32_t rc = CvnAlloc(g_instance, sizeof(CvnMemberInfo), &block); rc != 0) return rc;
        std::memset(block, 0, sizeof(CvnMemberInfo));
        auto* rec = static_cast<CvnMemberInfo*>(block);
        std::strcpy(rec->head.name, kDims[reinterpret_cast<std::uintptr_t>(member) - 1]);
        *info = rec;
        return 0;
    },
    [](CVN_HOUTLINE, const char*, std::uint16_t, std::uint32_t* count,
       CvnOtlNameRecord** names) -> std::int32_t {
        *count = 0;
        *names = nullptr;
        return 1;
    },
    [](CVN_HOUTLINE, const char*, std::uint16_t, std::uint32_t* count,
       CvnOtlNameRecord** names) -> std::int32_t {
        *count = 0;
        *names = nullptr;
        return 1;
    },
    [](CVN_HOUTLINE, const CvnMemberQueryRec*, CvnMemberQueryCounts*, char** names) -> std::int32_t {
        *names = nullptr;
        return 1;
    },
};

std::unique_ptr<CMemberSelect5> selection() {
    auto o = std::make_unique<CMemberSelect5>(kCalls);
    o->SetInstance(g_instance);
    if (!o->SetContext(reinterpret_cast<CVN_HCTX>(&g_context_anchor)).ok()) std::abort();
    return o;
}

std::int32_t open_file(const std::string& path, std::int32_t flags) {
    CvnSdStatus st{};
    std::int32_t fd = -1;
    if (CvnSdFileOpen(&st, path.c_str(), flags | CVNSD_O_BINARY, CVNSD_S_IREAD | CVNSD_S_IWRITE, &fd) != 0)
        std::abort();
    return fd;
}

void close_file(std::int32_t fd) {
    CvnSdStatus st{};
    (void)CvnSdFileClose(&st, fd);
}

std::vector<std::uint8_t> file_bytes(const std::string& path) {
    const std::int32_t fd = open_file(path, CVNSD_O_RDONLY);
    std::vector<std::uint8_t> out;
    std::uint8_t buffer[4096];
    std::int32_t got = 0;
    CvnSdStatus st{};
    while (CvnSdFileRead(&st, fd, buffer, sizeof buffer, &got) == 0 && got > 0)
        out.insert(out.end(), buffer, buffer + got);
    close_file(fd);
    return out;
}

// Writes the selection into a scratch file; its bytes.
std::vector<std::uint8_t> written(const CMemberSelect5& o, const std::string& path,
                                  const std::string& active) {
    const std::int32_t fd = open_file(path, CVNSD_O_RDWR | CVNSD_O_CREAT | CVNSD_O_TRUNC);
    // Rules read from a file always fit a file again.
    if (!o.WriteSelObject(fd, active).ok()) std::abort();
    close_file(fd);
    return file_bytes(path);
}

}  // namespace

// One instance for the whole run: its allocator serves the chains; it
// starts on the built message database.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)cvn::fuzz::Scratch::get();
    ::setenv("PEVRAMSGPATH", CVN_MDB_FILE, 1);
    CvnInitRec init{};
    init.api_version = CVNAPI_VERSION;
    // The instance lives as long as the process: what it holds is no leak.
    __lsan_disable();
    const std::int32_t rc = CvnInit(&init, &g_instance);
    __lsan_enable();
    if (rc != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& scratch = cvn::fuzz::Scratch::get();
    scratch.write("in.sel", data, size);
    const std::string in = scratch.file("in.sel");

    {
        auto o = selection();
        const std::int32_t fd = open_file(in, CVNSD_O_RDONLY);
        std::string active;
        const bool read = o->ReadSelObject(fd, 0, active).ok();
        close_file(fd);
        if (read) {
            const std::vector<std::uint8_t> once = written(*o, scratch.file("once.sel"), active);
            auto again = selection();
            const std::int32_t fd2 = open_file(scratch.file("once.sel"), CVNSD_O_RDONLY);
            std::string active2;
            if (!again->ReadSelObject(fd2, 0, active2).ok()) std::abort();
            close_file(fd2);
            if (written(*again, scratch.file("twice.sel"), active2) != once) std::abort();
        }
    }

    {
        auto o = selection();
        const std::int32_t fd = open_file(in, CVNSD_O_RDONLY);
        for (int block = 0; block < 64; ++block) {
            msl_data5_t* first = nullptr;
            const bool ok = o->ReadSelRecord(fd, "A", &first).ok();
            o->FreeSelection(first);
            if (!ok) break;
        }
        close_file(fd);
    }
    return 0;
}
