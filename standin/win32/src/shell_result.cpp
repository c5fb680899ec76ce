// The shell's answer to the next request, set by tests.
#include "cvn/w32/shell_result.hpp"

#include <mutex>
#include <optional>

#include "cvn/w32/shell.hpp"

namespace cvn::w32 {
namespace {

// Records a request through shell_execute, then answers with a one-shot result: a value set
// beforehand is used once, and without one the answer is kShellSuccess.
struct NextResult {
    std::mutex lock;
    std::optional<std::intptr_t> result;
};

NextResult& next_result() {
    static NextResult n;
    return n;
}

}  // namespace

void set_next_shell_result(std::intptr_t result) {
    NextResult& n = next_result();
    std::lock_guard lock(n.lock);
    n.result = result;
}

std::intptr_t shell_execute_result(std::uintptr_t window, std::string_view verb, std::string_view file,
                                   std::string_view parameters, std::string_view directory, int show) {
    // Recorded before the answer is chosen, so a request told to fail still appears in
    // shell_requests.
    shell_execute(window, verb, file, parameters, directory, show);
    NextResult& n = next_result();
    std::lock_guard lock(n.lock);
    const std::intptr_t result = n.result.value_or(kShellSuccess);
    // Cleared under the lock that covered the read, so two callers cannot both take one value.
    n.result.reset();
    return result;
}

}  // namespace cvn::w32
