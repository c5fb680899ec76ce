// The sheet-options string codec and cslGetSheetOptionsVer.
//
// Version 5 (positions from 0): 0 "A"; 1 zoom level digit; 2 include
// selection; 3 within group; 4 remove unselected; 5 template; 6 free-form;
// 7 suppress #Missing; 8 suppress zero; 9 suppress underscores; 10 update
// mode; 11 aliases; 12 indentation digit; 13 preserve on retrieval; 14
// adjust columns; 15 sort rows; 16 styles; 17 "0"; 18 preserve on zoom; 19
// preserve on keep/remove only; 20 names and aliases; 21 repeat labels;
// 22, 23 carried digits; 24 wizard uses options; 25 formula fill; 26
// latest-period on; 27, 28 reserved; 29 "_"; 30-31 L1; L1 bytes missing
// label; two digits L2; L2 bytes no-access label.
#include "export_guard.hpp"
#include "sheet_options.hpp"

#include <cstring>

#include "mbtext32.h"
#include "text_util.hpp"

namespace cvn::sheet {

namespace {

constexpr std::size_t kMaxText = 127;
constexpr std::size_t kLabelBytes = 48;  // char[49] fields

bool starts_with_letter(const char* text) {
    return (GCGetCharType(0, text, GC_CTYPE_CLASSES) & GC_CT_LETTER) != 0;
}

// Two digits at pos (a non-digit or the end ends the number).
std::size_t two_digits(const std::string& s, std::size_t pos, std::size_t& next) {
    std::size_t value = 0, i = pos;
    for (; i < pos + 2 && i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) value = value * 10 + (s[i] - '0');
    next = pos + 2 < s.size() ? pos + 2 : s.size();
    return value;
}

// L characters from pos, as many as are there; the label field gets at most
// 48 bytes cut at a character boundary.
void read_label(const std::string& s, std::size_t pos, std::size_t length, char* field, std::size_t& next) {
    const std::size_t start = pos < s.size() ? pos : s.size();
    const std::size_t n = length < s.size() - start ? length : s.size() - start;
    const std::string label = s.substr(start, n);  // NUL-terminated for the character stepping
    copy_cut(field, kLabelBytes + 1, label);
    next = start + n;
}

std::string two(std::size_t n) {
    return {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

char flag(std::int32_t v) {
    return v != 0 ? '1' : '0';
}
char digit(std::int32_t v) {
    return v >= 0 && v <= 9 ? static_cast<char>('0' + v) : '0';
}

}  // namespace

int options_version(const char* text) {
    if (text == nullptr) return 1;
    const std::size_t n = std::strlen(text);
    if (n > 0 && starts_with_letter(text)) return n >= 30 && text[29] == '_' ? 5 : 1;
    if (n < 16) return 1;
    if (n <= 20) return text[15] == '_' ? 3 : 1;
    if (text[16] == '_') return 4;
    if (text[15] == '_') return 3;
    return 0;
}

void decode_sheet_options(const char* text, CslSheetOptions& o) {
    std::string s = text != nullptr ? std::string(text, strnlen(text, kMaxText)) : std::string();
    int version = options_version(s.c_str());
    if (version == 1) {
        s = kDefaultSheetOptions;
        version = 5;
    }
    if (version == 3) {
        // The rest of a version-3 text is the missing label without length.
        s[15] = '0';
        char label[kLabelBytes + 1];
        const std::size_t n = copy_cut(label, sizeof label, s.substr(16));
        s = s.substr(0, 16) + "_" + two(n) + std::string(label, n) + "00";
        if (s[4] == '1') s[5] = '1';
        version = 4;
    }
    if (version == 4) s = "A" + s.substr(0, 16) + "000001100000" + s.substr(16);
    // Versions 5 and 0 are read as version 5; short texts read as zeros.
    std::string f = s;
    while (f.size() < 34) f += '0';
    const auto on = [&](std::size_t pos) { return f[pos] == '1' ? 1 : 0; };
    const auto num = [&](std::size_t pos) { return static_cast<std::int16_t>(f[pos] - '0'); };
    o.version = f[0];
    o.zoom_level = num(1);
    o.include_selection = on(2);
    o.within_group = on(3);
    o.remove_unselected = on(4);
    o.template_retrieval = on(5);
    o.free_form = on(6);
    o.suppress_missing = on(7);
    o.suppress_zero = on(8);
    o.suppress_underscore = on(9);
    o.update_mode = on(10);
    o.use_aliases = on(11);
    o.indent = num(12);
    o.preserve_retrieve = on(13);
    o.adjust_columns = on(14);
    o.sort_rows = on(15);
    o.use_styles = on(16);
    o.preserve_zoom = on(18);
    o.preserve_keep = on(19);
    o.name_and_alias = on(20);
    o.repeat_labels = on(21);
    o.carried1 = num(22);
    o.carried2 = num(23);
    o.wizard_options = on(24);
    o.formula_fill = on(25);
    o.latest_on = on(26);
    o.reserved27 = on(27);
    o.reserved28 = on(28);
    if (o.preserve_retrieve != 0) {
        o.suppress_missing = 0;
        o.suppress_zero = 0;
    }
    std::size_t pos = 30;
    const std::size_t l1 = two_digits(f, pos, pos);
    read_label(f, pos, l1, o.missing_label, pos);
    const std::size_t l2 = two_digits(f, pos, pos);
    read_label(f, pos, l2, o.noaccess_label, pos);
}

std::string encode_sheet_options(const CslSheetOptions& o) {
    std::string s(30, '0');
    s[0] = o.version != '\0' ? o.version : 'A';
    s[1] = digit(o.zoom_level);
    s[2] = flag(o.include_selection);
    s[3] = flag(o.within_group);
    s[4] = flag(o.remove_unselected);
    s[5] = flag(o.template_retrieval);
    s[6] = flag(o.free_form);
    s[7] = flag(o.suppress_missing);
    s[8] = flag(o.suppress_zero);
    s[9] = flag(o.suppress_underscore);
    s[10] = flag(o.update_mode);
    s[11] = flag(o.use_aliases);
    s[12] = digit(o.indent);
    s[13] = flag(o.preserve_retrieve);
    s[14] = flag(o.adjust_columns);
    s[15] = flag(o.sort_rows);
    s[16] = flag(o.use_styles);
    s[18] = flag(o.preserve_zoom);
    s[19] = flag(o.preserve_keep);
    s[20] = flag(o.name_and_alias);
    s[21] = flag(o.repeat_labels);
    s[22] = digit(o.carried1);
    s[23] = digit(o.carried2);
    s[24] = flag(o.wizard_options);
    s[25] = flag(o.formula_fill);
    s[26] = flag(o.latest_on);
    s[27] = flag(o.reserved27);
    s[28] = flag(o.reserved28);
    s[29] = '_';
    const std::string missing(o.missing_label, strnlen(o.missing_label, sizeof o.missing_label));
    const std::string noaccess(o.noaccess_label, strnlen(o.noaccess_label, sizeof o.noaccess_label));
    // 34 fixed characters: the labels share the other 93 of 127.
    std::size_t room = kMaxText - 34;
    std::size_t m = cut_length(missing, 99);
    std::size_t n = cut_length(noaccess, 99);
    if (m + n > room) n = cut_length(noaccess, room > m ? room - m : 0);
    if (m + n > room) m = cut_length(missing, room - n);
    s += two(m) + missing.substr(0, m) + two(n) + noaccess.substr(0, n);
    return s;
}

}  // namespace cvn::sheet

CVNSHEET_API int32_t cslGetSheetOptionsVer(const char* text) {
    return cvn::sheet::guarded([&]() -> cvn::Status { return cvn::sheet::options_version(text); });
}
