// readNamedValue and writeNamedValue. Version 4 keeps the hidden values in
// workbook names read as "Book1.xls!CvnOptions"; later versions in names of
// the sheet, "'[Book1]Sheet1'!CvnOptions". A plain text comes back from
// GET.NAME as its definition, ="text" with its quotes doubled.
#include "named_values.hpp"

#include <cstdint>
#include <cstring>
#include <string>

#include "addin_state.hpp"
#include "conversions.hpp"
#include "cvn/utf8_cut.hpp"
#include "layer_imports.hpp"
#include "sheets.hpp"
#include "xl_call.hpp"

namespace cvn::excel {

namespace {

constexpr std::int32_t kNotFound = 1;

// The layer's buffer size for each kind it reads; 0 for kinds it does not.
std::size_t buffer_size(std::int32_t kind) {
    switch (kind) {
        case CSL_NAME_OPTIONS:
            return 128;
        case CSL_NAME_CURRENCY:
            return 257;
        case CSL_NAME_ALIAS_TABLE:
        case CSL_NAME_LATEST:
            return 257;
        default:
            return 0;
    }
}

bool version4() {
    return state().version == 4;
}

// The length of the fixed part of a sheet-options string by its version;
// 0 for texts that are not one.
std::size_t fixed_part(std::int32_t version) {
    switch (version) {
        case 3:
            return 16;
        case 4:
            return 19;
        case 5:
            return 32;
        default:
            return 0;
    }
}

}  // namespace

std::int32_t undouble_options_quotes(char* text) {
    if (text == nullptr || text[0] == '\0') return kNotFound;
    const std::size_t from = fixed_part(
        call_layer<std::int32_t(const char*)>(kOrdGetSheetOptionsVer, static_cast<const char*>(text)));
    if (from == 0) return kNotFound;
    const std::size_t n = std::strlen(text);
    if (from >= n) return 0;
    char* out = text + from;
    for (const char* p = text + from; *p != '\0'; ++p) {
        *out++ = *p;
        if (p[0] == '"' && p[1] == '"') ++p;
    }
    *out = '\0';
    return 0;
}

std::int32_t read_named_value(const char* sheet, std::int32_t kind, const char* name, char* buffer) {
    const std::size_t size = buffer_size(kind);
    if (buffer == nullptr) return kNotFound;
    if (size > 0) buffer[0] = '\0';
    if (sheet == nullptr || name == nullptr || size == 0) return kNotFound;
    // 1. The reference text.
    std::string ref = version4() ? std::string(sheet) + "!" + name : quoted_sheet(sheet) + "!" + name;
    // Cut short it could name another sheet's name: not looked up at all.
    if (ref.size() > 255) return kNotFound;
    ref.insert(0, 1, ' ');
    // 2. GET.NAME, read as text (a missing answer as an empty text).
    HostValue v;
    if (xl(XLF_GET_NAME, v, {xl_str(ref.data())}) != XLR_OK) return kNotFound;
    char* definition = nullptr;
    const ArgRead r = read_text(v.get(), &definition, true, 0);
    v.reset();
    if (!r.was_taken() || definition == nullptr) {
        layer_free(definition);
        return kNotFound;
    }
    // 3. ="text" gives text; any other definition loses its equals sign.
    const std::size_t n = std::strlen(definition);
    const char* from = definition;
    std::size_t length = 0;
    if (n >= 2 && definition[1] == '"') {
        from = definition + 2;
        length = n >= 3 ? n - 3 : 0;
    } else if (n >= 1) {
        from = definition + 1;
        length = n - 1;
    }
    // 4. A sheet-options string gets its quotes back before the text is cut
    // to the layer's buffer: the definition holds each quote doubled, so a
    // string of the longest length the buffer takes is longer here.
    std::string text(from, length);
    layer_free(definition);
    const std::int32_t found = undouble_options_quotes(text.data());
    text.resize(std::strlen(text.c_str()));
    const std::size_t kept = cvn::cut_at_character(text, size - 1).size();
    std::memcpy(buffer, text.data(), kept);
    buffer[kept] = '\0';
    return found;
}

std::int32_t write_named_value(const char* sheet, std::int32_t kind, const char* name, const char* value) {
    // Kinds 1 and 2 carry the option in the pointer argument itself.
    const bool on = reinterpret_cast<std::intptr_t>(value) != 0;
    switch (kind) {
        case CSL_NAME_DOUBLE_CLICK:
            state().double_click = on;
            return 0;
        case CSL_NAME_RIGHT_MOUSE:
            state().right_mouse = on;
            return 0;
        case CSL_NAME_OPTIONS:
        case CSL_NAME_CURRENCY:
        case CSL_NAME_ALIAS_TABLE:
        case CSL_NAME_LATEST:
            break;
        default:
            return 0;
    }
    if (sheet == nullptr || name == nullptr || value == nullptr) return 0;
    // 1. Error checking off; 2. the named sheet active.
    ErrorCheckingOff error_checking;
    bool echo_was_on = false;
    LayerText previous;
    const int switched = switch_to(sheet, &echo_was_on, &previous);
    // 3. The name: of the sheet on version 5 and later, of the workbook on 4.
    std::string name_text = " ";
    const char* bare = std::strrchr(sheet, ']');
    bare = bare != nullptr ? bare + 1 : sheet;
    if (!version4() && *bare != '\0') name_text += quoted_sheet(bare) + "!";
    name_text += name;
    if (name_text.size() > 256) {
        // A counted string would cut it into another name.
        switch_back(switched, echo_was_on, &previous);
        return 0;
    }
    // 4. The value; the latest period as a formula giving the text, each
    // quote inside it doubled as a formula's text constant needs.
    std::string value_text = " ";
    if (kind == CSL_NAME_LATEST) {
        value_text += "=\"";
        for (const char* p = value; *p != '\0'; ++p) {
            value_text += *p;
            if (*p == '"') value_text += '"';
        }
        value_text += "\"";
    } else {
        value_text += value;
    }
    // 5. DEFINE.NAME with the two arguments alone.
    (void)xl_command(XLC_DEFINE_NAME, {xl_str(name_text.data()), xl_str(value_text.data())});
    // 6. Everything back.
    switch_back(switched, echo_was_on, &previous);
    error_checking.back();
    return 0;
}

}  // namespace cvn::excel
