// The one open of a file the saves write (queries, selections, report
// scripts, drill output), for every reader of such a file: what a save in
// place of it that was cut short left is put back first, then the file is
// opened.
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "cvn/save_target.hpp"
#include "cvnsys_file.h"
#include "file_open.hpp"
#include "save_target.hpp"
#include "guard.hpp"

namespace cvn::sys {

namespace {

// Rounds of put back and open: a second round meets a save killed between
// the first round's put back and its open; a recovery file still there
// after it is one the put back leaves alone (not this user's, or of no use
// to this file), and the file is read as it is.
constexpr int kRounds = 2;

// The put back, keeping its note (a record dropped because the file was
// written since) for the reader to tell; the first round's note is kept.
int put_back_noting(std::string_view path, std::string& note) {
    std::string said;
    const int answer = restore_interrupted_save(path, said);
    if (answer == kSaved && note.empty()) note = std::move(said);
    return answer;
}

int open_after_put_back(std::string_view path, std::string& note) {
    for (int round = 0; round < kRounds; ++round) {
        // kSaveRefused: a save holds the file right now; the open below
        // then fails as a sharing violation, or finds the save done.
        if (put_back_noting(path, note) == kSaveFailed) continue;
        const int fd = open_locked(path, CVNSD_O_RDONLY | CVNSD_O_BINARY, LOCK_SH, 0);
        if (fd < 0) return -1;
        // A save in place that goes on without the file's lock (another
        // user holds one) keeps its record locked meanwhile: a sharing
        // violation, as when the save holds the file.
        if (save_in_place_at_work(path)) {
            (void)::close(fd);
            errno = EACCES;
            return -1;
        }
        // Held shared now, so no save in place can begin; one that was cut
        // short between the put back and the open left a recovery file,
        // which the look below finds (it cannot put it back while the file
        // is held here).
        if (round + 1 == kRounds || put_back_noting(path, note) == kSaved) return fd;
        (void)::close(fd);
    }
    // The earlier content of a save cut short is still to be put back: the
    // file holds part of a save, which no reader is given.
    errno = EIO;
    return -1;
}

}  // namespace

std::int32_t open_saved_file(CvnSdStatus* st, std::string_view path, std::int32_t* fd, std::string& note) {
    note.clear();
    if (fd == nullptr) return set_status(st, CVNSD_BAD_ARG);
    *fd = -1;
    return guarded(st, CVNSD_FILE_OPEN, [&] {
        const int got = open_after_put_back(path, note);
        if (got < 0) return set_errno_status(st, CVNSD_FILE_OPEN);
        *fd = got;
        return set_status(st, 0);
    });
}

}  // namespace cvn::sys
