// Temporary files and the few file calls of the system layer the wizard
// makes.
#include "temp_files.hpp"

#include "cvn/util/temp_names.hpp"
#include "cvnsys_file.h"

namespace cvn::wizard {

namespace {
// The numbers of temporary names run from 0 to this one (99,999 tries).
constexpr int kLastTempNumber = 99998;
}  // namespace

Status make_temp_file(std::string& path) {
    path.clear();
    std::string dir;
    if (!cvn::util::client_temp_folder(dir)) return Status(kNoTempName);
    if (cvn::util::reserve_temp_file_in(dir, kLastTempNumber, path) != 0) return Status(kNoTempName);
    return Status();
}

Status open_for_reading(const std::string& path, std::int32_t& fd) {
    CvnSdStatus st{};
    fd = -1;
    if (CvnSdFileOpen(&st, path.c_str(), CVNSD_O_RDONLY | CVNSD_O_BINARY, 0, &fd) != 0)
        return Status(kFileFailed);
    return Status();
}

Status open_for_writing(const std::string& path, std::int32_t& fd) {
    CvnSdStatus st{};
    fd = -1;
    if (CvnSdFileOpen(&st, path.c_str(), CVNSD_O_RDWR | CVNSD_O_CREAT | CVNSD_O_TRUNC | CVNSD_O_BINARY,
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

Status copy_file(const std::string& from, const std::string& to) {
    constexpr std::size_t kStep = 256;
    std::int32_t in = -1;
    if (Status s = open_for_reading(from, in); !s.ok()) return s;
    std::int32_t out = -1;
    if (Status s = open_for_writing(to, out); !s.ok()) {
        close_file(in);
        return s;
    }
    Status result;
    char buffer[kStep];
    for (;;) {
        CvnSdStatus st{};
        std::int32_t got = 0;
        if (CvnSdFileRead(&st, in, buffer, kStep, &got) != 0 || got < 0) {
            result = Status(kFileFailed);
            break;
        }
        std::int32_t put = 0;
        if (got > 0 &&
            (CvnSdFileWrite(&st, out, buffer, static_cast<std::uint32_t>(got), &put) != 0 || put != got)) {
            result = Status(kFileFailed);
            break;
        }
        if (static_cast<std::size_t>(got) < kStep) break;
    }
    close_file(in);
    close_file(out);
    return result;
}

}  // namespace cvn::wizard
