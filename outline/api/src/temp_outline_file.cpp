// The temporary outline file: the client's temporary folder (as every
// temporary file of the client libraries), the name reserved through
// cvnutil's helper, which creates it exclusively so that no other process
// takes the same name between the choice and the fetch that fills it.
#include "temp_outline_file.hpp"

#include <cerrno>
#include <cstring>
#include <new>

#include "cvn/sys_paths.hpp"
#include "cvn/util/temp_names.hpp"
#include "cvnnet_msg.h"
#include "cvnoutshr.h"
#include "cvnsys_file.h"
#include "cvnutil_base.h"

namespace cvn::otlapi {

namespace {

// The system's words for a reservation's error number.
std::string failure_words(int err) {
    if (err == EEXIST) return "every temporary file name is taken";
    char buffer[256];
    return std::string(::strerror_r(err, buffer, sizeof buffer)) + " (set TEMP to a folder you can write to)";
}

}  // namespace

Status reserve_temp_outline_file(std::string& path, CvnSessionBlock* report_to) noexcept {
    path.clear();
    try {
        std::string folder;
        (void)cvn::util::client_temp_folder(folder);
        if (report_to != nullptr) {
            // Where temporary files go when the installation's folder is not
            // this user's: told once a process, as a warning.
            if (const std::string notice = cvn::util::take_temp_folder_notice(); !notice.empty())
                (void)nxNetLocalMessage(report_to, NXUTIL_TEMP_ELSEWHERE, CVN_MSG_WARNING, notice.c_str(),
                                        CVN_ARG_STRING, nullptr, 0);
        }
        if (const int err = cvn::util::reserve_temp_file_in(folder, cvn::util::kLastTempNumber, path);
            err != 0) {
            path.clear();
            if (report_to == nullptr) return CVNOTL_NO_TEMP_NAME;
            const std::string shown = cvn::sys::map_path(folder);
            const std::string words = failure_words(err);
            return Status(nxNetLocalMessage(report_to, CVNOTL_NO_TEMP_NAME, CVN_MSG_ERROR, shown.c_str(),
                                            CVN_ARG_STRING, words.c_str(), CVN_ARG_STRING));
        }
    } catch (const std::bad_alloc&) {
        path.clear();
        return CVNSD_NO_MEMORY;
    }
    return 0;
}

void remove_temp_file(const std::string& path) noexcept {
    if (!path.empty()) (void)CvnSdFileRemove(nullptr, path.c_str());
}

}  // namespace cvn::otlapi
