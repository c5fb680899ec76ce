// A user-exit library for the tests: pre-connect functions that go on,
// take the query over, shorten the where text in place or fill the whole
// 512-byte where buffer without a NUL; a post-retrieval function; and the
// counts of their calls.
#include <cstring>

namespace {
int pre_calls = 0;
int post_calls = 0;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int* exit_pre_calls() {
    return &pre_calls;
}
__attribute__((visibility("default"))) int* exit_post_calls() {
    return &post_calls;
}

__attribute__((visibility("default"))) int exit_go_on(char*, char*, char*) {
    ++pre_calls;
    return 0;
}

__attribute__((visibility("default"))) int exit_take_over(char*, char*, char*) {
    ++pre_calls;
    return 1;
}

// Keeps the where text up to its first " AND ".
__attribute__((visibility("default"))) int exit_shorten(char*, char*, char* where_text) {
    ++pre_calls;
    if (char* cut = std::strstr(where_text, " AND ")) *cut = '\0';
    return 0;
}

// Writes to the last byte of its 512-byte buffer, no NUL.
__attribute__((visibility("default"))) int exit_fill(char*, char*, char* where_text) {
    ++pre_calls;
    std::memset(where_text, 'W', 512);
    return 0;
}

__attribute__((visibility("default"))) void exit_post() {
    ++post_calls;
}
}
