// The object manager by date and user (dialog 107): the annexed objects of
// the current database last changed by a user no later than a day,
// previewed in the browse dialog (manage mode) or purged on the server in
// one request.
#pragma once

#include <cstdint>
#include <string>

#include "browse_request.hpp"
#include "cvn/winui/framework.hpp"
#include "object_viewer.hpp"

namespace cvn::anx {

inline constexpr int kDlgObjectManager = 107;
inline constexpr int kIdManagerHelp = 1018;
inline constexpr int kIdPurge = 1019;
inline constexpr int kIdPreview = 1020;
inline constexpr int kIdUsers = 1021;
inline constexpr int kIdDate = 1022;
inline constexpr int kIdByDate = 1023;
inline constexpr int kIdByUser = 1024;

inline constexpr std::uint32_t kHelpObjectManager = 56003;
// The access level the object manager needs (database designer).
inline constexpr std::uint16_t kDesignerAccess = 311;
// The cut-off that excludes nothing: the latest time a descriptor holds.
inline constexpr std::uint32_t kNoDateLimit = 0x7FFF'FFFF;

// Puts dialog 107's template into the library's module.
void add_object_manager_template(winui::Module& module);

// The cut-off for the day chosen (day, month 1 to 12, year with century):
// the end of that day in local time, the second before local midnight of
// the next day (the server purges and lists objects changed no later than
// the cut-off).
std::uint32_t cutoff_time(int day, int month, int year);

// The message after a purge of count objects.
std::string purge_message(const winui::App& app, std::uint32_t count);

class AnxObjectManagerDlg : public winui::Dialog {
public:
    // Files opened from the preview's browse dialogs are fetched into folder.
    AnxObjectManagerDlg(winui::App& app, AnxBrowseRequest& request, FetchFolder& folder, winui::Hwnd parent);

protected:
    bool on_init_dialog() override;

private:
    void list_users();
    // The user name (empty with by-user off) and the cut-off of the dialog.
    void criteria(char (&user)[32], std::uint32_t& cutoff);
    void preview();
    void purge();
    AnxBrowseRequest& request_;
    FetchFolder& folder_;
};

}  // namespace cvn::anx
