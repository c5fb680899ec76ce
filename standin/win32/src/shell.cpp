// The record of shell and help requests.
#include "cvn/w32/shell.hpp"

#include <mutex>

#include "cvn/lasting.hpp"

namespace cvn::w32 {
namespace {

// Shell and help calls launch nothing: an accepted call is appended, with its strings copied, to
// one of two lists in a single shared Record. The readers return copies taken under the same
// mutex, so a caller can walk its snapshot while other threads append. Entries pile up until
// clear_requests empties both lists.
struct Record {
    std::mutex lock;
    std::vector<ShellRequest> shell;
    std::vector<HelpRequest> help;
};

Record& record() {
    return cvn::lasting<Record>();
}

}  // namespace

bool shell_execute(std::uintptr_t window, std::string_view verb, std::string_view file,
                   std::string_view parameters, std::string_view directory, int show) {
    Record& r = record();
    std::lock_guard lock(r.lock);
    r.shell.push_back({window, std::string(verb), std::string(file), std::string(parameters),
                       std::string(directory), show});
    return true;
}

bool win_help(std::uintptr_t window, std::string_view file, HelpCommand command, std::uintptr_t data,
              std::string_view keyword) {
    // Only Quit may come without a file name; other commands are refused before the lock and leave
    // no entry.
    if (file.empty() && command != HelpCommand::Quit) return false;
    Record& r = record();
    std::lock_guard lock(r.lock);
    r.help.push_back({window, std::string(file), command, data, std::string(keyword)});
    return true;
}

std::vector<ShellRequest> shell_requests() {
    Record& r = record();
    std::lock_guard lock(r.lock);
    return r.shell;
}

std::vector<HelpRequest> help_requests() {
    Record& r = record();
    std::lock_guard lock(r.lock);
    return r.help;
}

void clear_requests() {
    Record& r = record();
    std::lock_guard lock(r.lock);
    r.shell.clear();
    r.help.clear();
}

}  // namespace cvn::w32
