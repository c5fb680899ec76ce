// Reading the network keys of corvane.cfg into the session block: the
// tokenizer, the keys in their order, and the clamps.
#include "net_config.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cvn/session.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnnet_msg.h"
#include "cvnnet_status.h"
#include "cvnutil_xcpt.h"
#include "node_name.hpp"

namespace cvn::net {
namespace {

// The warnings about the file and its lines (level 3: the start goes on).
constexpr std::uint32_t kConfigNotASetting = CVNNET_CONFIG_NOT_A_SETTING;
constexpr std::uint32_t kConfigBadPort = CVNNET_CONFIG_BAD_PORT;
constexpr std::uint32_t kConfigNotANumber = CVNNET_CONFIG_NOT_A_NUMBER;
constexpr std::uint32_t kConfigMisspeltKey = CVNNET_CONFIG_MISSPELT_KEY;
constexpr std::uint32_t kConfigMisplaced = CVNNET_CONFIG_MISPLACED;
constexpr std::uint32_t kConfigNoFolder = CVNNET_CONFIG_NO_FOLDER;
constexpr std::uint32_t kConfigUnreadable = CVNNET_CONFIG_UNREADABLE;
constexpr std::uint32_t kConfigLongLine = CVNNET_CONFIG_LONG_LINE;
constexpr std::uint32_t kConfigNulByte = CVNNET_CONFIG_NUL_BYTE;

// The keys the transport reads, in the order they are compared.
constexpr std::array<std::string_view, 10> kNetKeys = {
    "NodeName",      "NetBufferSize",       "NetDelay",
    "NetRetryCount", "NetNPConnectTimeout", "ExceptionLogOverwrite",
    "AgentPort",     "ServerPortBegin",     "ServerPortEnd",
    "PortInc",
};

bool token_end(char c) {
    return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r' || c == '\0';
}

// Keys are plain ASCII words; letter case does not matter.
bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) {
            return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// A number as the C run time's atol reads it, in the 32 bits of a long of
// the system's platform.
std::int32_t number(const std::string& text) {
    return static_cast<std::int32_t>(std::strtoll(text.c_str(), nullptr, 10));
}

// The whole text is a decimal number with an optional sign (atol would read
// "12abc" as 12 and "abc" as 0 without a word).
bool whole_number(std::string_view text) {
    std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// A port setting's value as atol reads it ("1499abc" is 1499): 0 (the
// default stays in force) or a port from 1 to 65535. Anything else would
// reach another port than the one written (70000 is 4464 in 16 bits, -1 is
// 65535), so it is refused, and so is a value without leading digits ("abc"
// would silently undo an earlier line's port).
bool port_value(const std::string& text, std::uint16_t& out) {
    std::size_t digits = (!text.empty() && text[0] == '+') ? 1 : 0;
    const std::size_t first = digits;
    while (digits < text.size() && digits - first < 7 && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == first || (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')) return false;
    const long long v = std::strtoll(text.substr(first, digits - first).c_str(), nullptr, 10);
    if (v > 65535) return false;
    out = static_cast<std::uint16_t>(v);
    return true;
}

// A key is a word of letters, digits and underscores; a first token of
// anything else ("AgentPort=1499", "AgentPort:1499") is no setting. Lines
// that start with ';' or '#' are comments.
bool setting_shape(std::string_view key) {
    if (key.empty() || key[0] == ';' || key[0] == '#') return true;
    if (key[0] >= '0' && key[0] <= '9') return false;  // a number is no key
    for (const char c : key) {
        const bool word =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!word) return false;
    }
    return true;
}

char fold(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The edits (a letter left out, added, changed, or two side by side
// swapped) that turn one key into the other, letter case aside; 3 stands
// for 3 or more.
std::size_t key_distance(std::string_view a, std::string_view b) {
    if (a.size() > b.size() + 2 || b.size() > a.size() + 2) return 3;
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = fold(a[i - 1]) == fold(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && fold(a[i - 1]) == fold(b[j - 2]) && fold(a[i - 2]) == fold(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return std::min<std::size_t>(d[a.size()][b.size()], 3);
}

// The network key a key of no reader is a slip of the pen for ("AgentPrt",
// "NetDelays"), or empty. Short keys are left alone: the server's keys of
// a few letters would be taken for slips.
std::string_view misspelt_key(std::string_view key) {
    if (key.size() < 6) return {};
    std::string_view nearest;
    std::size_t best = 3;
    for (const std::string_view k : kNetKeys) {
        const std::size_t d = key_distance(key, k);
        const std::size_t allowed = k.size() >= 10 ? 2 : 1;
        if (d <= allowed && d < best) {
            best = d;
            nearest = k;
        }
    }
    return nearest;
}

// A line with no token at all, yet bytes other than blanks and line ends
// on it: control characters or bytes above 127 only, which no key is made of.
bool no_token_but_bytes(std::string_view line) {
    bool stray = false;
    for (const char c : line) {
        if (static_cast<signed char>(c) > 32) return false;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') stray = true;
    }
    return stray;
}

std::uint32_t at_least(std::int32_t value, std::int32_t floor) {
    return static_cast<std::uint32_t>(value < floor ? floor : value);
}

}  // namespace

std::vector<std::string> config_tokens(std::string_view line) {
    std::vector<std::string> tokens(kConfigTokens, std::string(kMissingValue));
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < line.size() && count < kConfigTokens) {
        if (static_cast<signed char>(line[pos]) <= 32) {
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        while (pos < line.size() && !token_end(line[pos])) ++pos;
        tokens[count++] = std::string(line.substr(start, pos - start));
        ++pos;  // the separator that ended the token belongs to it
    }
    return tokens;
}

std::string config_file_path() {
    std::string dir;
    if (const char* pevra = std::getenv("PEVRAPATH"); pevra != nullptr) {
        dir = pevra;
        if (dir.empty() || dir.back() != '\\') dir += '\\';
    } else {
        dir = "\\PEVRA\\";
    }
    return dir + "bin\\corvane.cfg";
}

ConfigProblem apply_config_line(CvnSessionBlock& session, std::string_view line) {
    const std::vector<std::string> tokens = config_tokens(line);
    const std::string& key = tokens[0];
    const std::string& value = tokens[1];
    // A numeric key's value: read as atol does, but told when it is no number.
    ConfigProblem problem = ConfigProblem::None;
    const auto numeric = [&] {
        if (!whole_number(value)) problem = ConfigProblem::NotANumber;
        return number(value);
    };
    // A port key keeps its earlier value when the line's is no port; a port
    // followed by other characters is read as atol reads it, with a word.
    const auto port = [&](std::uint16_t& setting) {
        if (!port_value(value, setting)) {
            problem = ConfigProblem::BadPort;
        } else if (!whole_number(value)) {
            problem = ConfigProblem::NotANumber;
        }
    };
    if (same_key(key, "NodeName")) {
        set_node_name(value);
        (void)set_session_name(session.server, CVN_SESS_SERVER_LEN, node_name());
    } else if (same_key(key, "NetBufferSize")) {
        // Compared as unsigned numbers: a negative value is above the cap.
        const auto v = static_cast<std::uint32_t>(numeric());
        session.buffer_size = v < 2048 ? 2048 : (v > 65534 ? 65534 : v);
    } else if (same_key(key, "NetDelay")) {
        session.delay = at_least(numeric(), 100);
    } else if (same_key(key, "NetRetryCount")) {
        session.retry_count = at_least(numeric(), 300);
    } else if (same_key(key, "NetNPConnectTimeout")) {
        session.pipe_connect_timeout = at_least(numeric(), 5);
    } else if (same_key(key, "ExceptionLogOverwrite")) {
        // The exception log's mode belongs to the utility layer: TRUE writes
        // log number 1 anew at each crash, FALSE takes the first free number;
        // any other value leaves the mode as it is.
        if (same_key(value, "TRUE")) {
            (void)nxXcptSetOverwrite(1);
        } else if (same_key(value, "FALSE")) {
            (void)nxXcptSetOverwrite(0);
        }
    } else if (same_key(key, "AgentPort")) {
        port(session.agent_port);
    } else if (same_key(key, "ServerPortBegin")) {
        port(session.server_port_begin);
    } else if (same_key(key, "ServerPortEnd")) {
        port(session.server_port_end);
    } else if (same_key(key, "PortInc")) {
        port(session.port_step);
    } else if (!setting_shape(key)) {
        problem = ConfigProblem::NotASetting;
    } else if (!misspelt_key(key).empty()) {
        problem = ConfigProblem::MisspeltKey;
    } else if (no_token_but_bytes(line)) {
        problem = ConfigProblem::NotASetting;
    }
    // Other keys belong to the server and the other readers of the file.
    return problem;
}

std::string config_key_suggestion(std::string_view line) {
    return std::string(misspelt_key(config_tokens(line)[0]));
}

namespace {

// A system error number with the system's words for it.
std::string error_words(int err) {
    char buffer[256];
    return std::to_string(err) + " (" + ::strerror_r(err, buffer, sizeof buffer) + ")";
}

void warn(CvnSessionBlock& session, std::uint32_t message, const std::string& a1, const std::string& a2) {
    (void)nxNetLocalMessage(&session, message, CVN_MSG_WARNING, a1.c_str(), CVN_ARG_STRING,
                            a2.empty() ? nullptr : a2.c_str(), a2.empty() ? 0 : CVN_ARG_STRING);
}

// A file that is not there, and not something else in the way.
bool absent(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Where the file is not, but a user may have looked for it: PEVRAPATH
// naming no folder, and the file beside bin instead of in it.
void report_missing_file(CvnSessionBlock& session, const std::string& path) {
    const char* pevra = std::getenv("PEVRAPATH");
    if (pevra == nullptr || *pevra == '\0') return;
    std::string dir = pevra;
    if (dir.back() != '\\') dir += '\\';
    const std::string folder = cvn::sys::map_path(dir);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        warn(session, kConfigNoFolder, folder, path);
        return;
    }
    const std::string beside = cvn::sys::map_path(dir + "corvane.cfg");
    if (!absent(beside)) warn(session, kConfigMisplaced, beside, path);
}

// Reads one line of at most kConfigLineBytes - 1 bytes into line, as the
// C run time's line reader does, but counting the bytes read, so that a NUL
// byte on the line is a byte like any other and not taken for the end of a
// line too long for the buffer. A trailing line end becomes a blank and
// ended is set; a line that fills the buffer ends when its next byte is the
// line end (read) or the end of the file. False at the end of the file.
bool read_line(std::FILE* file, char (&line)[kConfigLineBytes], std::size_t& n, bool& ended) {
    n = 0;
    ended = false;
    int c = EOF;
    while (n < kConfigLineBytes - 1 && (c = std::getc(file)) != EOF) {
        line[n++] = static_cast<char>(c);
        if (c == '\n') {
            line[n - 1] = ' ';
            ended = true;
            return true;
        }
    }
    if (n == 0) return false;
    if (c == EOF) {
        ended = true;
        return true;
    }
    const int next = std::getc(file);
    if (next == '\n' || next == EOF) {
        ended = true;
    } else {
        (void)std::ungetc(next, file);
    }
    return true;
}

}  // namespace

void read_net_config(CvnSessionBlock& session) {
    const std::string path = cvn::sys::map_path(config_file_path());
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) {
            report_missing_file(session, path);
        } else {
            warn(session, kConfigUnreadable, path, error_words(err));
        }
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        warn(session, kConfigUnreadable, path, error_words(EISDIR));
        return;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
    if (!file) {
        const int err = errno;
        std::string words = error_words(err);
        if (err == EACCES) {
            // Who may read it: its owner and mode, against the user reading.
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            words += "; the file is owner " + std::to_string(st.st_uid) + "'s, mode " + mode +
                     ", and this user is " + std::to_string(::geteuid());
        }
        warn(session, kConfigUnreadable, path, words);
        return;
    }
    char line[kConfigLineBytes];
    std::uint32_t line_number = 0;
    bool continued = false;  // the last read ended inside a line longer than the buffer
    std::size_t n = 0;
    bool ended = false;
    while (read_line(file.get(), line, n, ended)) {
        const bool tail = continued;
        if (!continued) ++line_number;
        continued = !ended;
        // The rest of a line longer than the buffer is no line of its own:
        // a long comment ending in "AgentPort 1" sets no port.
        if (tail) continue;
        // A NUL byte ends the text of its line as the line is read; what
        // follows it on the line is ignored, the next line is read as usual.
        const void* nul = std::memchr(line, '\0', n);
        const std::size_t length =
            nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - line) : n;
        const std::string_view text(line, length);
        const std::string where = path + ", line " + std::to_string(line_number);
        if (nul != nullptr) warn(session, kConfigNulByte, where, std::to_string(length + 1));
        if (continued) warn(session, kConfigLongLine, where, std::to_string(kConfigLineBytes - 1));
        const ConfigProblem problem = apply_config_line(session, text);
        if (problem != ConfigProblem::None)
            report_config_problem(session, problem, path, line_number, text, continued && nul == nullptr);
    }
    if (std::ferror(file.get())) warn(session, kConfigUnreadable, path, error_words(errno));
}

namespace {

// The length of the well-formed UTF-8 character at the start of text, or 0
// when its bytes are none (a stray continuation byte, an overlong form, a
// surrogate, a value above U+10FFFF, a sequence cut short).
std::size_t utf8_character(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    return length;
}

// The bytes at the end of text that begin a character the text's end cuts
// short (a lead byte and fewer continuation bytes than it needs); 0 when
// the text ends with a whole character.
std::size_t split_tail(std::string_view text) {
    std::size_t start = text.size();
    while (start > 0 && text.size() - start < 3 &&
           (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0) return 0;
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const std::size_t have = text.size() - (start - 1);
    return need > have ? have : 0;
}

void append_escaped(std::string& out, unsigned char c) {
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

}  // namespace

std::string shown_config_line(std::string_view line, bool cut) {
    // A character the buffer's end split is not part of what was read.
    if (cut) line.remove_suffix(split_tail(line));
    // The blank its line end became, a CR before it, and the blanks around
    // the line are not shown.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    std::string out;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t n = utf8_character(line.substr(at));
        const auto c = static_cast<unsigned char>(line[at]);
        // A C1 control (U+0080 to U+009F) acts on a terminal as a control
        // byte does.
        const bool control = n == 1 ? (c < 0x20 && c != '\t') || c == 0x7F
                                    : n == 2 && c == 0xC2 && static_cast<unsigned char>(line[at + 1]) < 0xA0;
        if (n == 0 || control) {
            // Each byte of a control character or of bytes that are no
            // character stands as \xNN.
            const std::size_t bytes = n == 0 ? 1 : n;
            for (std::size_t i = 0; i < bytes; ++i)
                append_escaped(out, static_cast<unsigned char>(line[at + i]));
            at += bytes;
            continue;
        }
        out.append(line.substr(at, n));
        at += n;
    }
    return out;
}

void report_config_problem(CvnSessionBlock& session, ConfigProblem problem, const std::string& path,
                           std::uint32_t line_number, std::string_view line, bool cut) {
    std::uint32_t message = kConfigNotASetting;
    if (problem == ConfigProblem::BadPort) message = kConfigBadPort;
    if (problem == ConfigProblem::NotANumber) message = kConfigNotANumber;
    if (problem == ConfigProblem::MisspeltKey) message = kConfigMisspeltKey;
    const std::string where = path + ", line " + std::to_string(line_number);
    // The line as written, but readable on a terminal: no byte of it can
    // move the cursor, clear the screen or start a terminal's command.
    const std::string shown = shown_config_line(line, cut);
    if (problem == ConfigProblem::MisspeltKey) {
        // The file, line and line make the first argument, the key meant the second.
        warn(session, message, where + ": [" + shown + "]", config_key_suggestion(line));
        return;
    }
    warn(session, message, where, shown);
}

}  // namespace cvn::net
