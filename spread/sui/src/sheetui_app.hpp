// The library's application object: its resources (string table, the
// option pages' templates, the add-in manager's template), the help file
// chosen by the host version, the 3-D look registration, the start page
// of the options sheet and the dialogs that are open.
#pragma once

#include <cstdint>
#include <string>

#include "cvn/winui/framework.hpp"
#include "cvnsheetui.h"

namespace cvn::sheetui {

// The module the resources are found by.
inline constexpr const char* kModuleName = "CVNSHEETUI.DLL";

// Strings.
inline constexpr std::uint32_t kStrOptionsCaption = 1;
inline constexpr std::uint32_t kStrCascadeCaption = 2;
inline constexpr std::uint32_t kStrFirstLevel = 117;      // 117..123: the cascade levels 0..6
inline constexpr std::uint32_t kStrFirstLinkKind = 124;   // 124..126: link kinds 1..3
inline constexpr std::uint32_t kStrAppDbSeparator = 127;  // between application and database
inline constexpr std::uint32_t kStrFirstColor = 100;      // 100..116: the colour list
inline constexpr std::uint32_t kStrParent = 128;          // 128..132: the member kinds
inline constexpr std::uint32_t kStrReadOnly = 133;
inline constexpr std::uint32_t kStrReadWrite = 134;
inline constexpr std::uint32_t kStrAnnexed = 135;
inline constexpr std::uint32_t kStrNoTimeDimension = 136;
inline constexpr std::uint32_t kStrLotusHelp = 137;
inline constexpr std::uint32_t kStrExcelHelp = 138;
inline constexpr std::uint32_t kStrDrillThrough = 139;

// Dialog templates.
inline constexpr int kModePage = 229;
inline constexpr int kDisplayPage = 230;
inline constexpr int kZoomPage = 231;
inline constexpr int kGlobalPage = 232;
inline constexpr int kStylePage = 233;
inline constexpr const char* kAddinTemplate = "ADD_IN_DLG";
inline constexpr int kCascadeInfoPage = 235;
inline constexpr int kDestinationPage = 236;
inline constexpr int kFormatPage = 237;
inline constexpr int kLinkedObjectsDialog = 240;
inline constexpr int kRegionLoginDialog = 241;
inline constexpr const char* kBrowseTemplate = "CSCMBRBROWSE";

// Bitmaps of the style check lists.
inline constexpr int kBitmapChecked = 1300;
inline constexpr int kBitmapUnchecked = 1301;

// Help context of the options sheet.
inline constexpr std::uint32_t kOptionsHelp = 50005;
// Help context of the cascade sheet and its browse dialog.
inline constexpr std::uint32_t kCascadeHelp = 50002;

// Page indices of the options sheet (the start page remembers one).
enum OptionsPageIndex {
    kDisplayIndex = 0,
    kZoomIndex = 1,
    kModeIndex = 2,
    kStyleIndex = 3,
    kGlobalIndex = 4
};

// The add-in manager: (module holding "ADD_IN_DLG", help file path).
using AddinManagerFn = std::int32_t (*)(void* module, const char* help_path);

class CVNSHEETUI_EXPORT CSheetUiApp : public winui::App {
public:
    // The one application object, made on first use.
    static CSheetUiApp& get();

    // Index of the options page active last (0 at load).
    int start_page = 0;
    // 1 when the system draws 3-D dialogs itself (always on this platform);
    // tests force 0 to reach the registration.
    int native_3d = 1;
    // The 3-D control library as found by name, and the last registration's result.
    std::string ctl3d_library = "CTL3D32.DLL";
    void* ctl3d_module = nullptr;
    std::int32_t ctl3d_registered = 0;
    // The dialogs while they run.
    winui::PropertySheet* options_sheet = nullptr;
    void* cascade_sheet = nullptr;
    void* linked_objects_dialog = nullptr;
    void* login_dialog = nullptr;
    // The options block of the running options sheet.
    CslOptionsDialogRecord* options_block = nullptr;
    // The add-in manager; null until first looked up in cvnaddin.
    AddinManagerFn addin_manager = nullptr;

    // Chooses the help file by host version (4, 5, 7, 8: string 138; 10,
    // 11: string 137; any other leaves the name as it is).
    void choose_help_file(int host_version);
    // Before a sheet or dialog runs: loads the 3-D control library by
    // name and registers this module when the native flag is 0. The
    // registration's result; 0 when nothing was called.
    std::int32_t prepare_3d_look();
    // From each page's initialisation: subclasses the dialog's controls
    // when the library is loaded. Its result; 0 when nothing was called.
    std::int32_t subclass_3d(winui::Hwnd dlg);
    // After a dialog, when the native flag is 0: unregisters this module
    // when the 3-D control library answers that it is enabled. The
    // unregistration's result; 0 when it was not called.
    std::int32_t release_3d_look();
    // Runs the add-in manager with this module and the help path; the
    // stand-in while cvnaddin cannot be loaded says so.
    std::int32_t run_addin_manager(const char* help_path);
    // What stands for the add-in manager while cvnaddin cannot be loaded:
    // the layer's message that an add-in cannot be loaded, naming the
    // library, and the manager's failure result (-14).
    static std::int32_t addin_manager_missing(void* module, const char* help_path);

private:
    CSheetUiApp();
    // An entry point of the 3-D control library by name, null when missing.
    void* ctl3d_entry(const char* name) const;
};

}  // namespace cvn::sheetui
