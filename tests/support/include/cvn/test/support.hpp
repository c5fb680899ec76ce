// Test support: hex fixtures, temporary folders and environment, and a
// sandbox that gives one test its own PEVRAPATH, Windows directory and
// named-object prefix so that tests run in parallel without meeting.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::test {

// Bytes from hex text: pairs of hex digits, white space ignored.
// A malformed text fails the current test and returns what was read.
std::vector<std::uint8_t> hex(std::string_view text);
// The bytes as "01 02 ff" for failure messages.
std::string to_hex(const std::vector<std::uint8_t>& bytes);
std::string to_hex(const void* data, std::size_t size);

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
    // Writes a file below the folder (folders on the way are created).
    void write(std::string_view name, std::string_view content) const;
    void write(std::string_view name, const std::vector<std::uint8_t>& content) const;
    std::string read(std::string_view name) const;

private:
    std::string path_;
};

// Sets (or unsets, with nullopt) an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// One test's private world: PEVRAPATH=<tmp>/pevra (with bin/ and dump/),
// WINDIR=<tmp>/windows, HOME=<tmp>/home, XDG_RUNTIME_DIR=<tmp>/run (where
// named objects live), CVN_KOBJ_PREFIX unique to this process and sandbox.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    const TempDir& dir() const { return dir_; }
    std::string pevra() const { return dir_.file("pevra"); }
    std::string windows() const { return dir_.file("windows"); }
    std::string runtime() const { return dir_.file("run"); }
    const std::string& object_prefix() const { return prefix_; }

private:
    TempDir dir_;
    std::string prefix_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// Copies a library and the libraries it needs beside it (each under its own
// file name) into folder, made when missing, as an installed add-in lies;
// files and folder get mode 0755. Answers the library's copy.
std::string install_library(const std::string& folder, const std::string& library,
                            const std::vector<std::string>& beside = {});

// Runs a shell-free child process and returns its exit status (or -1).
int run_program(const std::vector<std::string>& argv);

}  // namespace cvn::test
