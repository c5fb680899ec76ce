// Temporary files and the few file calls of the system layer the wizard
// makes, and the copy of a finished file over a user's file.
#include "temp_files.hpp"

#include <cerrno>
#include <cstdint>

#include "cvn/save_target.hpp"
#include "cvn/util/temp_names.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/window.hpp"
#include "wizard_strings.hpp"

namespace cvn::wizard {

namespace seams {
FileOpenFn file_open = &CvnSdFileOpen;
FileWriteFn file_write = &CvnSdFileWrite;
}  // namespace seams

Status make_temp_file(std::string& path) {
    path.clear();
    std::string dir;
    if (!cvn::util::client_temp_folder(dir)) return Status(kNoTempName);
    if (cvn::util::reserve_temp_file_in(dir, cvn::util::kLastTempNumber, path) != 0)
        return Status(kNoTempName);
    return Status();
}

Status open_for_reading(const std::string& path, std::int32_t& fd) {
    CvnSdStatus st{};
    fd = -1;
    if (seams::file_open(&st, path.c_str(), CVNSD_O_RDONLY | CVNSD_O_BINARY, 0, &fd) != 0)
        return Status(kFileFailed);
    return Status();
}

void tell_save_note(const std::string& note) {
    if (!note.empty())
        (void)wizard_app().message_box(winui::get_active_window(), note,
                                       winui::MB_OK | winui::MB_ICONWARNING);
}

Status open_saved_for_reading(const std::string& path, std::int32_t& fd) {
    CvnSdStatus st{};
    std::string note;
    const std::int32_t rc = cvn::sys::open_saved_file(&st, path, &fd, note);
    tell_save_note(note);
    if (rc != 0) return Status(kFileFailed);
    return Status();
}

Status open_for_writing(const std::string& path, std::int32_t& fd) {
    CvnSdStatus st{};
    fd = -1;
    if (seams::file_open(&st, path.c_str(), CVNSD_O_RDWR | CVNSD_O_CREAT | CVNSD_O_TRUNC | CVNSD_O_BINARY,
                         CVNSD_S_IREAD | CVNSD_S_IWRITE, &fd) != 0)
        return Status(kFileFailed);
    return Status();
}

void close_file(std::int32_t fd) {
    CvnSdStatus st{};
    (void)CvnSdFileClose(&st, fd);
}

void remove_file(const std::string& path) {
    CvnSdStatus st{};
    (void)CvnSdFileRemove(&st, path.c_str());
}

namespace {

// The whole of the file `from`, read 256 bytes at a time; false when it
// cannot be opened or a read fails.
bool read_whole(const std::string& from, std::string& data) {
    constexpr std::size_t kStep = 256;
    std::int32_t in = -1;
    if (!open_for_reading(from, in).ok()) return false;
    char buffer[kStep];
    bool whole = true;
    for (;;) {
        CvnSdStatus st{};
        std::int32_t got = 0;
        if (CvnSdFileRead(&st, in, buffer, kStep, &got) != 0 || got < 0) {
            whole = false;
            break;
        }
        data.append(buffer, static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) < kStep) break;
    }
    close_file(in);
    return whole;
}

}  // namespace

Status copy_file(const std::string& from, const std::string& to, std::string* why) {
    // The whole text is ready before the user's file is touched.
    std::string data;
    if (!read_whole(from, data)) {
        if (why != nullptr) *why = cvn::sys::save_failure_text(to, data.size(), EIO);
        return Status(kFileFailed);
    }
    if (data.size() > static_cast<std::size_t>(INT32_MAX)) {
        if (why != nullptr) *why = cvn::sys::save_failure_text(to, data.size(), EFBIG);
        return Status(kFileFailed);
    }
    std::string reason;
    const int saved = cvn::sys::save_whole_file(to, data, reason, seams::file_write);
    if (saved == cvn::sys::kSaved) {
        // Saved; a record of an earlier save cut short was dropped because
        // the file had been written since: the user is told so.
        tell_save_note(reason);
        return Status();
    }
    // Every failure is the user's to read, in the save's words; the status
    // itself stays 2.
    if (why != nullptr) *why = reason;
    return Status(kFileFailed);
}

}  // namespace cvn::wizard
