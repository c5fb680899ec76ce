// The member text reader over fuzzed text: the first byte picks the line
// buffer size, the rest is the file. Entries are read until the input ends,
// going on after syntax errors as a lenient caller would. Every output is a
// heap block of exactly its documented size; each must hold a string, and
// the read position must stay inside the line.
#include <stdio.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cvnapi_member_text.h"
#include "member_text_reader.hpp"

namespace {

std::int32_t count_message(void*, std::uint32_t number, const char*, const char*) {
    return static_cast<std::int32_t>(number);
}

std::unique_ptr<char[]> block(std::size_t size) {
    auto p = std::unique_ptr<char[]>(new char[size]);
    std::memset(p.get(), 'X', size);
    return p;
}

void check_string(const char* text, std::size_t size) {
    if (std::memchr(text, '\0', size) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int line_size = CVN_MBRTEXT_MIN_LINE_SIZE + data[0];
    // fmemopen refuses an empty buffer; a file of one blank reads the same.
    static const char kBlank[] = " ";
    void* text =
        size > 1 ? const_cast<std::uint8_t*>(data + 1) : static_cast<void*>(const_cast<char*>(kBlank));
    FILE* stream = fmemopen(text, size > 1 ? size - 1 : 1, "r");
    if (stream == nullptr) return 0;

    auto line = block(static_cast<std::size_t>(line_size));
    line[0] = '\0';
    auto name = block(CVN_MBRTEXT_NAME_SIZE), alias = block(CVN_MBRTEXT_NAME_SIZE),
         currency = block(CVN_MBRTEXT_NAME_SIZE), formula = block(CVN_MBRTEXT_FORMULA_SIZE);
    std::int16_t generation = 1, unary = 0, atype = 0, storage = 0, tags[5] = {}, position = 0;
    std::uint8_t no_conversion = 0;
    const cvn::api::MemberTextCall call{stream,    &generation,    name.get(),     alias.get(), &unary,
                                        &atype,    &no_conversion, currency.get(), &storage,    &tags[0],
                                        &tags[1],  &tags[2],       &tags[3],       &tags[4],    line.get(),
                                        &position, line_size,      formula.get()};
    // Every call but the last takes at least one token of the input.
    for (std::size_t calls = 0; calls <= size + 1; ++calls) {
        const std::int32_t rc = cvn::api::read_member_entry(call, &count_message, nullptr);
        check_string(name.get(), CVN_MBRTEXT_NAME_SIZE);
        check_string(alias.get(), CVN_MBRTEXT_NAME_SIZE);
        check_string(currency.get(), CVN_MBRTEXT_NAME_SIZE);
        check_string(formula.get(), CVN_MBRTEXT_FORMULA_SIZE);
        check_string(line.get(), static_cast<std::size_t>(line_size));
        if (position < 0 || position >= line_size) std::abort();
        if (rc == CVN_MBRTEXT_END) {
            fclose(stream);
            return 0;
        }
        if (rc != CVN_MBRTEXT_ENTRY && (rc < CVNAPI_MBRTEXT_NOT_A_NAME || rc > CVNAPI_MBRTEXT_BAD_TOKEN))
            std::abort();
    }
    std::abort();  // a call that took nothing
}
