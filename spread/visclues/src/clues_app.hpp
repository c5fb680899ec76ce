// The library's application object: its resources (string table, dialog
// 103), the help file (string 117) and profile file (string 118) names,
// and the silver dialog background.
#pragma once

#include <string>

#include "cvn/winui/framework.hpp"

namespace cvn::clues {

inline constexpr std::uint32_t kStrHelpFile = 117;
inline constexpr std::uint32_t kStrProfileFile = 118;
inline constexpr std::uint32_t kStrFirstColor = 100;  // 100..116: the colour list
inline constexpr int kStyleDialog = 103;
inline constexpr std::uint32_t kHelpContext = 60008;
// The module name the resources are found by.
inline constexpr const char* kModuleName = "libcvnclues.so";

class CluesApp : public winui::App {
public:
    CluesApp();
    const std::string& profile_file() const { return profile_; }

private:
    std::string profile_;
};

// The one application object, made on first use.
CluesApp& app();

}  // namespace cvn::clues
