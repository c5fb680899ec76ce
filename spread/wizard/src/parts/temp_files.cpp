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
    if (CvnSdFileOpen(&st, path.c_str(), CVNSD_O_RDONLY | CVNSD_O_BINARY, 0, &fd) != 0) return Status(kFileFailed);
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

}  // namespace cvn::wizard
