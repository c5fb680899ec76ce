// Reading the network keys of corvane.cfg into the session block: the
// tokenizer, the keys in their order, and the clamps.
#include "net_config.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cvn/session.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnutil_xcpt.h"
#include "node_name.hpp"

namespace cvn::net {
namespace {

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

std::uint16_t low16(const std::string& text) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(number(text)) & 0xFFFFu);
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

void apply_config_line(CvnSessionBlock& session, std::string_view line) {
    const std::vector<std::string> tokens = config_tokens(line);
    const std::string& key = tokens[0];
    const std::string& value = tokens[1];
    if (same_key(key, "NodeName")) {
        set_node_name(value);
        (void)set_session_name(session.server, CVN_SESS_SERVER_LEN, node_name());
    } else if (same_key(key, "NetBufferSize")) {
        // Compared as unsigned numbers: a negative value is above the cap.
        const auto v = static_cast<std::uint32_t>(number(value));
        session.buffer_size = v < 2048 ? 2048 : (v > 65534 ? 65534 : v);
    } else if (same_key(key, "NetDelay")) {
        session.delay = at_least(number(value), 100);
    } else if (same_key(key, "NetRetryCount")) {
        session.retry_count = at_least(number(value), 300);
    } else if (same_key(key, "NetNPConnectTimeout")) {
        session.pipe_connect_timeout = at_least(number(value), 5);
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
        session.agent_port = low16(value);
    } else if (same_key(key, "ServerPortBegin")) {
        session.server_port_begin = low16(value);
    } else if (same_key(key, "ServerPortEnd")) {
        session.server_port_end = low16(value);
    } else if (same_key(key, "PortInc")) {
        session.port_step = low16(value);
    }
}

void read_net_config(CvnSessionBlock& session) {
    const std::string path = cvn::sys::map_path(config_file_path());
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
    if (!file) return;
    char line[kConfigLineBytes];
    while (std::fgets(line, sizeof line, file.get()) != nullptr) {
        // A trailing line end reads as a blank.
        const std::size_t n = std::strlen(line);
        if (n > 0 && line[n - 1] == '\n') line[n - 1] = ' ';
        apply_config_line(session, std::string_view(line, n));
    }
}

}  // namespace cvn::net
