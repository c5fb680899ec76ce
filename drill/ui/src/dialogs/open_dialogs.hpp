// The dialogs of a session's open flow: the login dialog (129), filled and
// made editable by the link's prompt flags, and the report choice dialog
// (138).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cvn/winui/framework.hpp"
#include "cvndtapi.h"

namespace cvn::dt {

class LoginDialog : public winui::Dialog {
public:
    // The fields from the info record; the password only when prompt bit 1
    // is off (the context never hands one out).
    LoginDialog(const CvnDTInfo& info, winui::Hwnd parent);
    ~LoginDialog() override;
    std::string host, source, user, password;

protected:
    bool on_init_dialog() override;
    void on_ok() override;

private:
    std::uint16_t prompt_;
};

class ReportChoiceDialog : public winui::Dialog {
public:
    ReportChoiceDialog(std::vector<CvnDTReport> reports, winui::Hwnd parent);
    // After IDOK: the chosen report and whether Customize ended the dialog.
    int chosen = 0;
    bool customise = false;

protected:
    bool on_init_dialog() override;

private:
    void follow_selection();
    std::vector<CvnDTReport> reports_;
};

}  // namespace cvn::dt
