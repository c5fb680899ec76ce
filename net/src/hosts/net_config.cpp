// Reading the network keys of corvane.cfg into the session block: the
// tokenizer, the keys in their order, and the clamps.
#include "net_config.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cvn/session.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnnet_msg.h"
#include "cvnutil_xcpt.h"
#include "node_name.hpp"

namespace cvn::net {
namespace {

// The warnings about a line of the file (level 3: the start goes on).
constexpr std::uint32_t kConfigNotASetting = 1040024;
constexpr std::uint32_t kConfigBadPort = 1040025;
constexpr std::uint32_t kConfigNotANumber = 1040026;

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

// A port setting's value: 0 (the default stays in force) or a port from 1
// to 65535. Anything else would reach another port than the one written
// (70000 is 4464 in 16 bits), so it is refused.
bool port_value(const std::string& text, std::uint16_t& out) {
    if (!whole_number(text) || text.size() > 6) return false;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < 0 || v > 65535) return false;
    out = static_cast<std::uint16_t>(v);
    return true;
}

// A key is a word of letters, digits and underscores; a first token of
// anything else ("AgentPort=1499", "AgentPort:1499") is no setting. Lines
// that start with ';' or '#' are comments.
bool setting_shape(std::string_view key) {
    if (key.empty() || key[0] == ';' || key[0] == '#') return true;
    for (const char c : key) {
        const bool word =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!word) return false;
    }
    return true;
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
    // A port key keeps its earlier value when the line's is no port.
    const auto port = [&](std::uint16_t& setting) {
        if (!port_value(value, setting)) problem = ConfigProblem::BadPort;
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
        // Other keys belong to the server and the other readers of the file.
        problem = ConfigProblem::NotASetting;
    }
    return problem;
}

void read_net_config(CvnSessionBlock& session) {
    const std::string path = cvn::sys::map_path(config_file_path());
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
    if (!file) return;
    char line[kConfigLineBytes];
    std::uint32_t line_number = 0;
    bool continued = false;  // the last read ended inside a line longer than the buffer
    while (std::fgets(line, sizeof line, file.get()) != nullptr) {
        // A trailing line end reads as a blank.
        const std::size_t n = std::strlen(line);
        const bool ended = n > 0 && line[n - 1] == '\n';
        if (ended) line[n - 1] = ' ';
        if (!continued) ++line_number;
        continued = !ended;
        const std::string_view text(line, n);
        const ConfigProblem problem = apply_config_line(session, text);
        if (problem != ConfigProblem::None) report_config_problem(session, problem, path, line_number, text);
    }
}

void report_config_problem(CvnSessionBlock& session, ConfigProblem problem, const std::string& path,
                           std::uint32_t line_number, std::string_view line) {
    std::uint32_t message = kConfigNotASetting;
    if (problem == ConfigProblem::BadPort) message = kConfigBadPort;
    if (problem == ConfigProblem::NotANumber) message = kConfigNotANumber;
    const std::string where = path + ", line " + std::to_string(line_number);
    // The line as written, without the blank its line end became and the
    // control bytes a user cannot see.
    std::string shown;
    for (const char c : line)
        if (static_cast<unsigned char>(c) >= 32 || c == '\t') shown += c;
    while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\t')) shown.pop_back();
    const std::size_t first = shown.find_first_not_of(" \t");
    shown.erase(0, first == std::string::npos ? shown.size() : first);
    (void)nxNetLocalMessage(&session, message, CVN_MSG_WARNING, where.c_str(), CVN_ARG_STRING, shown.c_str(),
                            CVN_ARG_STRING);
}

}  // namespace cvn::net
