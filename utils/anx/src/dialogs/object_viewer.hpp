// Opening a file or URL object for the user. A file object is fetched into
// a folder of the export call's own (made for it alone, 0700), under a name
// made exclusively (0600) and given the extension of the object's path when
// that is letters and digits only; only that fetched file is handed to the
// shell. A URL is handed to the shell only with the scheme http, https, ftp
// or mailto; any other is answered as not recognised. Nothing else is run.
#pragma once

#include <string>

#include "browse_request.hpp"
#include "cvn/winui/framework.hpp"

namespace cvn::anx {

// The private folder of one export call and the files fetched into it;
// everything is removed when it goes.
class FetchFolder {
public:
    FetchFolder() = default;
    ~FetchFolder();
    FetchFolder(const FetchFolder&) = delete;
    FetchFolder& operator=(const FetchFolder&) = delete;

    // Fetches item index of the request into a new file of the folder (made
    // on first use); its path, or empty when anything failed (nothing left).
    std::string fetch(AnxBrowseRequest& request, std::size_t index);
    // Whether path is a file this folder fetched (by resolved path).
    bool holds(const std::string& path) const;
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::vector<std::string> files_;
};

// The URL's scheme is one the shell may be given.
bool url_allowed(std::string_view url);

// View/launch of a file or URL object (the dialog's owner window).
void open_file_object(winui::App& app, AnxBrowseRequest& request, FetchFolder& folder, std::size_t index,
                      winui::Hwnd owner);
void open_url_object(winui::App& app, const CvnAnxDescriptor& desc, winui::Hwnd owner);

}  // namespace cvn::anx
