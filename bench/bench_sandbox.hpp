// What the benchmarks that talk to the test server share: a private
// PEVRAPATH (with its bin folder and a Windows folder) under /tmp, entered in
// the environment and removed when the sandbox goes, and a password made for
// one run.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace cvn::bench {

class Sandbox {
public:
    Sandbox() = default;
    ~Sandbox() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Makes the folders and sets PEVRAPATH, PEVRAMSGPATH (to `message_db`)
    // and WINDIR. False, with `error` set, when no folder can be made.
    bool make(const char* prefix, const char* message_db, std::string& error) {
        std::string tmpl = std::string("/tmp/") + prefix + ".XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) {
            error = "mkdtemp failed";
            return false;
        }
        root_ = tmpl;
        std::filesystem::create_directories(root_ / "pevra" / "bin");
        std::filesystem::create_directories(root_ / "windows");
        ::setenv("PEVRAPATH", (root_ / "pevra").c_str(), 1);
        ::setenv("PEVRAMSGPATH", message_db, 1);
        ::setenv("WINDIR", (root_ / "windows").c_str(), 1);
        return true;
    }

    // Points the agent port setting of the sandbox's corvane.cfg at `port`.
    void set_agent_port(unsigned port) const {
        std::ofstream(root_ / "pevra" / "bin" / "corvane.cfg") << "AgentPort " << port << "\n";
    }

private:
    std::filesystem::path root_;
};

// `prefix` followed by 12 random letters.
inline std::string run_password(const char* prefix) {
    std::random_device rd;
    std::string password = prefix;
    for (int i = 0; i < 12; ++i) password += static_cast<char>('a' + rd() % 26);
    return password;
}

}  // namespace cvn::bench
