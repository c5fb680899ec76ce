// Conversions between the ANSI code page (UTF-8) and UTF-16, refusing
// invalid input with the system's error number, and the system message
// text of an error number.
#include <cerrno>
#include <cstring>

#include "cvn/ole/ole.hpp"

namespace cvn::ole {

// Decodes one UTF-8 sequence per round into a local string, so a failure leaves the output as it
// was and sets only the error.
bool ansi_to_wide(std::string_view in, std::u16string& out, std::uint32_t& error) {
    std::u16string w;
    // Enough for any input: one to three bytes become one unit, and four bytes become two.
    w.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        std::uint32_t cp = 0;
        std::size_t n = 0;
        // The lead byte gives the length and the top bits. 0x80 to 0xC1 are refused, being
        // continuation bytes or leads of overlong forms only, and so is everything above 0xF4.
        if (b0 < 0x80) {
            cp = b0;
            n = 1;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            cp = b0 & 0x1Fu;
            n = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            cp = b0 & 0x0Fu;
            n = 3;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            cp = b0 & 0x07u;
            n = 4;
        } else {
            error = EILSEQ;
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off at the end is
        // refused instead of read past.
        if (n > in.size() - i) {
            error = EILSEQ;
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(in[i + k]);
            if ((b & 0xC0) != 0x80) {
                error = EILSEQ;
                return false;
            }
            // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (b & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            error = EILSEQ;
            return false;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits give 0xD83D and lower ten 0xDE00.
            cp -= 0x10000;
            w.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            w.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            w.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    out = std::move(w);
    return true;
}

// The reverse of ansi_to_wide, with the same promise: the output changes only on success.
bool wide_to_ansi(std::u16string_view in, std::string& out, std::uint32_t& error) {
    std::string s;
    s.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        std::uint32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate must have a low one right after it; the length test comes first, so
            // the last unit is not read past.
            if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) {
                error = EILSEQ;
                return false;
            }
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600. The extra step of i then
            // skips the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            error = EILSEQ;
            return false;
        }
        if (cp < 0x80) {
            s.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    out = std::move(s);
    return true;
}

// Invalid input gives an empty string, just as empty input does; call ansi_to_wide where the two
// must be told apart.
std::u16string wide(std::string_view a) {
    std::u16string out;
    std::uint32_t e = 0;
    return ansi_to_wide(a, out, e) ? out : std::u16string();
}

std::string system_message(std::uint32_t code, std::size_t max_chars) {
    // A 0x8007xxxx status carries the error number in its low 16 bits.
    if ((code & 0xFFFF0000u) == 0x80070000u) code &= 0xFFFFu;
    // Tested after the unwrapping above, so 0x80070002 is looked up as 2, while other large
    // statuses have no text.
    if (code == 0 || code > 4095) return "";
    char buf[256];
    // This form of strerror_r returns the text, which need not be in buf, so the returned pointer
    // is the one to read.
    const char* text = strerror_r(static_cast<int>(code), buf, sizeof buf);
    std::string out = text != nullptr ? text : "";
    // The library makes up such a text for numbers it does not know; callers get an empty string
    // instead.
    if (out.rfind("Unknown error", 0) == 0) return "";
    if (out.size() > max_chars) out.resize(max_chars);
    return out;
}

}  // namespace cvn::ole
