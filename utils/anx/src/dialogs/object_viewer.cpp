// Fetching file objects into the export call's own folder and opening
// files and URLs through the shell.
#include "object_viewer.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>

#include "cvn/w32/shell_result.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvnapi_annex.h"
#include "strings.hpp"
#include "wait_cursor.hpp"

namespace cvn::anx {

namespace {

// Hands a browse request's file and URL objects to the shell. open_file_object has
// FetchFolder::fetch write the object to a private file, asks holds whether the path is the
// folder's own, and only then calls the shell; open_url_object fetches nothing and goes by the
// scheme instead. The folder's file list ties the steps together: it numbers new names, answers
// holds and tells the destructor what to remove.
constexpr std::uint32_t kStrNoAssociation = 32;
constexpr std::uint32_t kStrUrlNotRecognised = 37;
constexpr std::uint32_t kStrCheckLocation = 38;
constexpr int kShowNormal = 1;

// realpath succeeds only for an existing path; failure comes back as an empty string, so test for
// empty before comparing two results.
std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

// The extension of the path's final component when it is letters and
// digits only; empty otherwise.
std::string safe_extension(std::string_view path) {
    // Backslash and colon end a directory part as well as the slash, so "C:\docs\plan.xls" leaves
    // "plan.xls" and then "xls".
    const std::size_t leaf = path.find_last_of("\\/:");
    const std::string_view name = leaf == std::string_view::npos ? path : path.substr(leaf + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
    const std::string_view ext = name.substr(dot + 1);
    // One other character refuses the whole extension: "x-y" gives empty, not "x". The cast is
    // needed because isalnum is undefined for negative char values.
    for (char c : ext)
        if (!std::isalnum(static_cast<unsigned char>(c))) return {};
    return std::string(ext);
}

}  // namespace

FetchFolder::~FetchFolder() {
    // rmdir removes only an empty directory, so the files have to go first.
    for (const std::string& f : files_) ::unlink(f.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
}

std::string FetchFolder::fetch(AnxBrowseRequest& request, std::size_t index) {
    if (request.context() == nullptr || index >= request.items().size()) return {};
    if (folder_.empty()) {
        std::error_code ec;
        const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
        if (ec) return {};
        // mkdtemp replaces the six X in place, hence the writable string. folder_ is set only on
        // success, so the next fetch tries again after a failure.
        std::string pattern = (tmp / "anxXXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return {};  // made 0700, for this call alone
        folder_ = pattern;
    }
    // The number is the count of files fetched so far: ~anx0, then ~anx1. A failed fetch removes
    // its file and does not count, so its number is used again.
    const std::string base = folder_ + "/~anx" + std::to_string(files_.size());
    // O_EXCL refuses an existing name, symbolic links included. The empty file only reserves the
    // name with mode 0600 until CvnGetANX is given it.
    const int fd = ::open(base.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    ::close(fd);
    const CvnAnxDescriptor& d = *request.items()[index]->desc();
    const std::string ext = safe_extension(field_text(text_area(d), kPathField));
    std::string name = base;
    if (!ext.empty()) {
        name = base + "." + ext;
        // The new name must not exist: link it exclusively, then drop the old one.
        if (::link(base.c_str(), name.c_str()) != 0) {
            ::unlink(base.c_str());
            return {};
        }
        ::unlink(base.c_str());
    }
    const auto* address = reinterpret_cast<const CvnCellAddress*>(request.items()[index]->address_bytes());
    if (CvnGetANX(request.context(), name.c_str(), address) != 0) {
        ::unlink(name.c_str());
        return {};
    }
    // Reached only after success, so files_ lists no file that a failed fetch has already removed.
    files_.push_back(name);
    request.add_temporary_file(name);
    return name;
}

bool FetchFolder::holds(const std::string& path) const {
    const std::string real = resolved(path);
    if (real.empty() || folder_.empty()) return false;
    for (const std::string& f : files_)
        if (resolved(f) == real) return true;
    return false;
}

bool url_allowed(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mailto";
}

void open_file_object(winui::App& app, AnxBrowseRequest& request, FetchFolder& folder, std::size_t index,
                      winui::Hwnd owner) {
    // Declared outside the block so that the wait cursor ends before the shell or a message box
    // comes up.
    std::string name;
    {
        WaitCursor wait;
        name = folder.fetch(request, index);
    }
    if (name.empty() || !folder.holds(name)) return;
    const std::intptr_t result =
        w32::shell_execute_result(reinterpret_cast<std::uintptr_t>(owner), "", name, "", "C:\\", kShowNormal);
    // No program for the type is the one failure worth telling; the others are silent.
    if (result == w32::kShellNoAssociation)
        app.message_box(owner, app.load_string(kStrNoAssociation), winui::MB_OK | winui::MB_ICONERROR,
                        app.load_string(kStrCaption));
}

void open_url_object(winui::App& app, const CvnAnxDescriptor& desc, winui::Hwnd owner) {
    // A refused scheme and the shell's own "not found" end in the same message; other shell
    // failures stay silent.
    const std::string url(field_text(text_area(desc), kPathField));
    // A scheme that may not be opened is answered as a location the shell did not recognise.
    const std::intptr_t result = url_allowed(url)
                                     ? w32::shell_execute_result(reinterpret_cast<std::uintptr_t>(owner), "",
                                                                 url, "", "C:\\", kShowNormal)
                                     : w32::kShellNotFound;
    if (result == w32::kShellNotFound)
        app.message_box(
            owner,
            app.load_string(kStrUrlNotRecognised) + "\n" + url + "\n\n" + app.load_string(kStrCheckLocation),
            winui::MB_OK | winui::MB_ICONERROR, app.load_string(kStrCaption));
}

}  // namespace cvn::anx
