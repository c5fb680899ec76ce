// Test support: hex fixtures, temporary folders, environment, sandbox.
#include "cvn/test/support.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

// Declared outside the namespace so that it names the C library's variable; run_program() passes
// it on, so children see what ScopedEnv has set.
extern char** environ;

namespace cvn::test {

std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    // Holds the first digit of a pair, or -1 between pairs. For "4f", 4 waits here, then 4 * 16 +
    // 15 gives 79. White space does not reset it, so "4 f" is the same byte.
    int hi = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c == ' ' || c == '\n' || c == '\t' || c == '\r')
            continue;
        else {
            ADD_FAILURE() << "bad hex digit '" << c << "' in fixture";
            return out;
        }
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    // A digit left without its partner is reported and dropped; the full bytes before it are still
    // returned.
    if (hi >= 0) ADD_FAILURE() << "odd number of hex digits in fixture";
    return out;
}

std::string to_hex(const void* data, std::size_t size) {
    static const char* d = "0123456789abcdef";
    std::string s;
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        if (i) s += ' ';
        // High half first and always two digits, so 10 prints as "0a"; size 0 gives an empty
        // string.
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
    return to_hex(bytes.data(), bytes.size());
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset and falls back to /tmp.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/cvntest.XXXXXX";
    // mkdtemp writes the name it chose over the X's, so it needs a writable buffer with a closing
    // zero.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = buf.data();
}

TempDir::~TempDir() {
    // Errors go into ec instead of being thrown, since an exception must not leave a destructor.
    std::error_code ec;
    // Read-only files and folders left by a test must not stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // chmod follows links, so a link is skipped lest its target outside the folder change
        // mode. A folder gets its mode here before the increment tries to enter it.
        if (!it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(std::string_view name, std::string_view content) const {
    std::filesystem::path p = file(name);
    // A name such as "a/b/c.txt" creates a and a/b first; folders that already exist are left as
    // they are.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void TempDir::write(std::string_view name, const std::vector<std::uint8_t>& content) const {
    write(name, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string TempDir::read(std::string_view name) const {
    std::ifstream f(file(name), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Copied before the change below, because setenv may invalidate the pointer from getenv. The
    // parameter name has been moved from by now, so the body uses name_.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    // A variable that was set but empty comes back empty; only one that did not exist is unset.
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

Sandbox::Sandbox() {
    static std::atomic<int> counter{0};
    // The process id separates test processes and the counter separates sandboxes within one, as
    // in "cvnt4711.0.". The closing dot keeps sandbox 1's prefix from also matching sandbox 10's
    // names.
    prefix_ = "cvnt" + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".";
    std::filesystem::create_directories(pevra() + "/bin");
    std::filesystem::create_directories(pevra() + "/dump");
    std::filesystem::create_directories(windows());
    std::filesystem::create_directories(dir_.file("home"));
    // The user's runtime folder for named objects: owner-only, as the rule
    // for it asks, and gone with the sandbox.
    std::filesystem::create_directories(runtime());
    ::chmod(runtime().c_str(), 0700);
    // The folders exist by now, so no variable ever names a missing one.
    env_.push_back(std::make_unique<ScopedEnv>("PEVRAPATH", pevra()));
    env_.push_back(std::make_unique<ScopedEnv>("WINDIR", windows()));
    env_.push_back(std::make_unique<ScopedEnv>("HOME", dir_.file("home")));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime()));
    env_.push_back(std::make_unique<ScopedEnv>("CVN_KOBJ_PREFIX", prefix_));
}

// Emptied by hand because a vector promises no order for destroying its elements. The variables
// are back before dir_ removes the folders they named.
Sandbox::~Sandbox() {
    while (!env_.empty()) env_.pop_back();  // restore in reverse order
}

// argv must hold at least the program, given as a path: posix_spawn does not search PATH.
int run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int st = 0;
    if (::waitpid(pid, &st, 0) < 0) return -1;
    // An exit with 3 gives 3; a child ended by a signal gives -1, just like one that could not be
    // started.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string install_library(const std::string& folder, const std::string& library,
                            const std::vector<std::string>& beside) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    for (const std::string& file : beside) {
        // Only the file name is kept, so two files of the same name from different folders end up
        // as one, the later copy winning.
        const std::string to = folder + "/" + fs::path(file).filename().string();
        fs::copy_file(file, to, fs::copy_options::overwrite_existing);
        ::chmod(to.c_str(), 0755);
    }
    const std::string copy = folder + "/" + fs::path(library).filename().string();
    // The library is copied last, so it wins over a neighbour of the same name. A failed copy
    // throws rather than returning a path.
    fs::copy_file(library, copy, fs::copy_options::overwrite_existing);
    ::chmod(copy.c_str(), 0755);
    return copy;
}

}  // namespace cvn::test
