// What the fuzz targets share: a private scratch folder for the files a
// parser reads (in /dev/shm when there is one, so that an input costs no
// disk write), with PEVRAPATH and WINDIR pointing into it, and a whole-file
// writer. Each target process makes its own folder once and removes it at
// exit.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace cvn::fuzz {

class Scratch {
public:
    static const Scratch& get() {
        static const Scratch scratch;
        return scratch;
    }

    const std::string& root() const { return root_; }
    std::string file(std::string_view relative) const { return root_ + "/" + std::string(relative); }

    // Replaces the file with bytes; aborts (a finding, not a silent skip)
    // when the scratch folder cannot be written.
    void write(std::string_view relative, const std::uint8_t* data, std::size_t size) const {
        const std::string path = file(relative);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }

    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

private:
    Scratch() {
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
        std::string templ = std::string(base != nullptr ? base : "/tmp") + "/cvnfuzz.XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        root_ = templ;
        std::filesystem::create_directories(root_ + "/pevra/bin");
        std::filesystem::create_directories(root_ + "/windows");
        ::setenv("PEVRAPATH", (root_ + "/pevra").c_str(), 1);
        ::setenv("WINDIR", (root_ + "/windows").c_str(), 1);
        ::setenv("HOME", root_.c_str(), 1);
    }

    std::string root_;
};

}  // namespace cvn::fuzz
