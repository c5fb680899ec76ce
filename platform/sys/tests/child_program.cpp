// The child program of the process tests. Its first argument after its own
// name says what to do:
//   echo FILE ARGS...  write each of its arguments (argv[0] included) to
//                      FILE, one a line, then exit 0
//   wait               sleep until killed
//   exit N             exit with status N
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "echo") == 0) {
        std::FILE* f = std::fopen(argv[2], "w");
        if (f == nullptr) return 2;
        for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
        std::fclose(f);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "wait") == 0) {
        for (;;) ::pause();
    }
    if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
    return 1;
}
