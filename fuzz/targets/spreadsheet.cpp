// The data-load library's spreadsheet file reader over fuzzed files: the
// bytes become a file, which is opened, read row by row to the end and
// closed. Every row must be a NUL-terminated text within the record buffer,
// every failure must set the end flag, and the close must leave nothing
// open (leaks are the sanitizer's to find).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cvnshare_sheet.h"
#include "fuzz_support.hpp"
#include "cvn/test/malloc_session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const cvn::fuzz::Scratch& scratch = cvn::fuzz::Scratch::get();
    scratch.write("sheet.xls", data, size);
    CvnSessionBlock s = cvn::test::malloc_session();
    static std::vector<char> record(CVNSHR_SHEET_RECORD_MAX + 1);

    CvnShrSheetState st{};
    st.file = -1;
    const std::int32_t rc = nxShrOpenSS(&s, scratch.file("sheet.xls").c_str(), &st);
    if ((rc == CVNSHR_SS_UNREADABLE || rc == CVNSHR_SS_PASSWORD) && st.end == 0) std::abort();
    if (rc == 0 && st.kind != CVNSHR_SHEET_NONE) {
        // A sheet has at most 65536 rows: the reads must end before that.
        for (int i = 0; i <= 65536 + 1 && st.end == 0; ++i) {
            record[CVNSHR_SHEET_RECORD_MAX] = 'x';
            const std::int32_t read = nxShrReadSSRecord(&s, record.data(), &st);
            if (record[CVNSHR_SHEET_RECORD_MAX] != 'x') std::abort();
            if (std::memchr(record.data(), '\0', CVNSHR_SHEET_RECORD_MAX) == nullptr) std::abort();
            if (read != 0 && st.end == 0) std::abort();
        }
        if (st.end == 0) std::abort();
        // After the end: an empty text.
        record[0] = 'x';
        if (nxShrReadSSRecord(&s, record.data(), &st) != 0 || record[0] != '\0') std::abort();
    }
    if (nxShrCloseSS(&s, &st) != 0) std::abort();
    if (st.file != -1 && st.opened != 0) std::abort();
    if (nxShrCloseSS(&s, &st) != 0) std::abort();
    return 0;
}
