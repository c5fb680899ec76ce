// The drill-through dialog library's application object: its resource
// module (the dialog templates in code, the English string table) and its
// help file, with the help contexts of its dialogs.
#pragma once

#include <cstdint>

#include <string_view>

#include "cvn/winui/framework.hpp"
#include "cvndtapi.h"

namespace cvn::dt {

// The module the resources are found by.
inline constexpr const char* kModuleName = "CVNDT.DLL";
inline constexpr const char* kHelpFile = "duradero.hlp";

// Strings.
inline constexpr std::uint32_t kStrSocketsFailed = 101;

// Dialog templates.
inline constexpr int kLoginDialog = 129;
inline constexpr int kColumnPage = 130;
inline constexpr int kSortPage = 132;
inline constexpr int kFilterPage = 133;
inline constexpr int kFilterSheetPage = 134;
inline constexpr int kValueListDialog = 136;
inline constexpr int kReportChoiceDialog = 138;
inline constexpr int kInfoPage = 139;
inline constexpr int kInfoBitmap = 140;
inline constexpr int kChoiceDialog = 141;

// Help contexts.
inline constexpr std::uint32_t kHelpLogin = 36;
inline constexpr std::uint32_t kHelpReportChoice = 15;
inline constexpr std::uint32_t kHelpInfoPage = 14;
inline constexpr std::uint32_t kHelpColumnPage = 19;
inline constexpr std::uint32_t kHelpSortPage = 26;
inline constexpr std::uint32_t kHelpFilterPage = 30;
inline constexpr std::uint32_t kHelpChoice = 52;
inline constexpr std::uint32_t kHelpFilterSheet = 51;
inline constexpr std::uint32_t kHelpValueList = 12;

class CDTApp : public winui::App {
public:
    // The one application object, made on first use.
    static CDTApp& get();
    // Shows a failure of the report context in a message box: the given
    // text, else the context's last error (failure_text).
    void show_failure(winui::Hwnd owner, CVNDT_HANDLE context, std::string_view given = {}) const;

private:
    CDTApp();
};

}  // namespace cvn::dt
