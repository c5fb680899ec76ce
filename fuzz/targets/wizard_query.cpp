// The retrieval wizard's query file reader over a file of fuzzed bytes,
// into a query model whose member selection has no outline (message boxes
// answer their defaults: no driver). Every file the reader accepts
// survives read -> write -> read unchanged: the second model holds what the
// first held, and writing it again gives the same bytes (which covers the
// member selections). Everything the reader built goes with the model.
#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cvnapi.h"
#include "cvnmbrsel.h"
#include "cvnsys_file.h"
#include "fuzz_support.hpp"
#include "query_file.hpp"

namespace {

CVN_HINSTANCE g_instance = nullptr;
MSL_HANDLE g_msl = nullptr;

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

bool read_file(cvn::wizard::QueryModel& m, const std::string& path) {
    m.memory = cvn::wizard::ApiMemory(g_instance);
    m.msl = g_msl;
    const std::int32_t fd = open_file(path, CVNSD_O_RDONLY);
    const bool ok = cvn::wizard::read_query(m, fd).ok();
    close_file(fd);
    return ok;
}

std::vector<std::uint8_t> written(const cvn::wizard::QueryModel& m, const std::string& path) {
    const std::int32_t fd = open_file(path, CVNSD_O_RDWR | CVNSD_O_CREAT | CVNSD_O_TRUNC);
    // A query that was read always fits a file again.
    if (!cvn::wizard::write_query(m, fd).ok()) std::abort();
    close_file(fd);
    return file_bytes(path);
}

std::vector<std::string> texts(const cvn::wizard::CItemList& l) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < l.size(); ++i) out.push_back(l.at(i)->text);
    return out;
}

// Every item field a query file carries.
bool same_items(const cvn::wizard::CItemList& a, const cvn::wizard::CItemList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const cvn::wizard::CListItem& x = *a.at(i);
        const cvn::wizard::CListItem& y = *b.at(i);
        if (x.text != y.text || x.first != y.first || x.second != y.second || x.third != y.third ||
            x.fourth != y.fourth || x.value != y.value)
            return false;
    }
    return true;
}

// What the reader takes from a file, compared field by field: the
// dimensions by area and in the order of the all-dimensions list (the
// writer writes them area by area, each with its place in that list).
bool same_query(const cvn::wizard::QueryModel& a, const cvn::wizard::QueryModel& b) {
    if (a.dim_count != b.dim_count || texts(a.page) != texts(b.page) || texts(a.row) != texts(b.row) ||
        texts(a.column) != texts(b.column))
        return false;
    const std::vector<std::string> all_a = texts(a.all_dims), all_b = texts(b.all_dims);
    if (all_a != all_b || a.edited != b.edited) return false;
    for (const std::string& name : all_a) {
        const cvn::wizard::CDimOptions* x = a.options_for(name);
        const cvn::wizard::CDimOptions* y = b.options_for(name);
        if ((x == nullptr) != (y == nullptr) || a.edited_flag(name) != b.edited_flag(name)) return false;
        if (x != nullptr && (x->use_aliases != y->use_aliases || x->alias_table != y->alias_table ||
                             x->suppress_shared != y->suppress_shared))
            return false;
    }
    return a.top_enabled == b.top_enabled && a.top_count == b.top_count &&
           a.bottom_enabled == b.bottom_enabled && a.bottom_count == b.bottom_count &&
           a.data_column == b.data_column && a.filter_dim == b.filter_dim &&
           same_items(a.restrictions, b.restrictions) && a.and_joined == b.and_joined &&
           same_items(a.sorts, b.sorts) && a.destination == b.destination && a.setup_line == b.setup_line;
}

}  // namespace

// One instance and selection handle for the whole run, on the built
// message database.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)cvn::fuzz::Scratch::get();
    ::setenv("PEVRAMSGPATH", CVN_MDB_FILE, 1);
    CvnInitRec init{};
    init.api_version = CVNAPI_VERSION;
    // They live as long as the process: what they hold is no leak.
    __lsan_disable();
    std::int32_t rc = CvnInit(&init, &g_instance);
    if (rc == 0) rc = mslCreate(g_instance, nullptr, &g_msl);
    __lsan_enable();
    if (rc != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& scratch = cvn::fuzz::Scratch::get();
    scratch.write("in.wiz", data, size);
    cvn::wizard::QueryModel m;
    if (!read_file(m, scratch.file("in.wiz"))) return 0;
    const std::vector<std::uint8_t> once = written(m, scratch.file("once.wiz"));
    cvn::wizard::QueryModel again;
    if (!read_file(again, scratch.file("once.wiz"))) std::abort();
    if (!same_query(m, again)) std::abort();
    if (written(again, scratch.file("twice.wiz")) != once) std::abort();
    return 0;
}
