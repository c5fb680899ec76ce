// A sheet-options text of fuzzed bytes (as a workbook's hidden name gives
// it: at most 127 bytes and a NUL), decoded into a sheet options record and
// encoded again. The labels must end inside their fields and the encoded
// text must stay within 127 characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cvnsheet.h"
#include "sheet_options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char text[128] = {};
    std::memcpy(text, data, size < 127 ? size : 127);
    CslSheetOptions options{};
    cvn::sheet::decode_sheet_options(text, options);
    if (strnlen(options.missing_label, sizeof options.missing_label) >= sizeof options.missing_label)
        std::abort();
    if (strnlen(options.noaccess_label, sizeof options.noaccess_label) >= sizeof options.noaccess_label)
        std::abort();
    const std::string encoded = cvn::sheet::encode_sheet_options(options);
    if (encoded.size() > 127 || encoded.size() < 34) std::abort();
    (void)cslGetSheetOptionsVer(text);
    return 0;
}
