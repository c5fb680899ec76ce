// Child program of the module registry's multi-process tests.
//   load <library>    loads the library, prints its counts, waits for the
//                     end of its input, unloads it and prints them again
//   load-checked <library>
//                     the same through the trust rule; before the unload,
//                     other files are opened; a refusal's words go to
//                     standard error
//   hold              takes the registry's machine lock, says "held" and waits
//   hold-corrupt      the same after breaking the machine list's links
// Counts line: "lib=<machine use count> libproc=<process use count>
// machine=<modules> process=<modules>".
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>

#include "cvn/sys_paths.hpp"
#include "cvn/util/library_trust.hpp"
#include "cvnutil_module.h"
#include "module_lock.hpp"

namespace {

std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

int use_count(bool machine, const std::string& path) {
    std::uint32_t n = 0;
    nxGetModCnt(machine ? 1 : 0, &n);
    std::vector<NxModuleInfo> entries(n + 1);
    if (n == 0 || nxGetModInfoArr(machine ? 1 : 0, static_cast<int32_t>(n), entries.data()) == 0) return 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (path == entries[i].path) return std::int32_t{entries[i].use_count};
    }
    return 0;
}

void print_counts(const std::string& path) {
    std::uint32_t machine = 0, process = 0;
    nxGetModCnt(1, &machine);
    nxGetModCnt(0, &process);
    std::printf("lib=%d libproc=%d machine=%u process=%u\n", use_count(true, path), use_count(false, path),
                machine, process);
    std::fflush(stdout);
}

void wait_for_end_of_input() {
    char buf[64];
    while (::read(0, buf, sizeof buf) > 0) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if ((mode == "load" || mode == "load-checked") && argc == 3) {
        char real[PATH_MAX];
        if (::realpath(argv[2], real) == nullptr) return 3;
        const std::string path = upper(real).substr(0, NX_MODULE_PATH_SIZE - 1);
        const bool checked = mode == "load-checked";
        std::string why;
        void* lib = checked ? cvn::util::load_trusted_library(argv[2], RTLD_NOW | RTLD_LOCAL, &why)
                            : ::dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            if (checked) std::fprintf(stderr, "%s\n", why.c_str());
            return 4;
        }
        print_counts(path);
        wait_for_end_of_input();
        std::vector<int> others;
        if (checked) {
            for (int i = 0; i < 8; ++i) others.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        }
        ::dlclose(lib);
        print_counts(path);
        for (const int fd : others) (void)::close(fd);
        return 0;
    }
    if (mode == "hold" || mode == "hold-corrupt") {
        cvn::util::MachineLock lock;
        bool alone = false;
        std::string path;
        if (cvn::sys::named_object_path("MODSHSEM", path) != 0 || lock.open(path) != 0 ||
            lock.attach(alone) != 0)
            return 5;
        if (mode == "hold-corrupt") {
            CvnSdHandle segment = 0;
            void* base = nullptr;
            if (CvnSdSharedMemAlloc(nullptr, "MODSHMEM", 7904, 12, 0x60000000u, &segment, &base) != 0)
                return 6;
            // A change cut off half-way: record 0's next link points nowhere.
            std::memset(base, 0x7F, 4);
        }
        std::printf("held\n");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    return 2;
}
