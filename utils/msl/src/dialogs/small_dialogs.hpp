// The small modal dialogs of member selection: find (115), pattern (109),
// preview (111), last formula (106), member information (114) and latest
// period (112). Each is made on the caller's stack with the values it
// needs, run with do_modal(), and read afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/winui/framework.hpp"
#include "cvnmbrsel.h"
#include "cvnoutline.h"

namespace cvn::msl {

// Dialog templates (the library's module holds them).
inline constexpr int kLastFormulaDialog = 106;
inline constexpr int kPatternDialog = 109;
inline constexpr int kPreviewDialog = 111;
inline constexpr int kLatestPeriodDialog = 112;
inline constexpr int kSelObjectDialog = 113;
inline constexpr int kMemberInfoDialog = 114;
inline constexpr int kFindDialog = 115;

// Sent by the find dialog to its parent for each member found: wParam 0,
// lParam the address of a std::string holding the member's name.
inline constexpr std::uint32_t kMsgSelectFoundMember = winui::WM_USER + 110;

// The Help button of the dialogs.
inline constexpr int kHelpButton = 1079;

// Adds the templates of these dialogs to the library's module.
void add_dialog_templates(winui::Module& module);
// A template with the style of the library's modal dialogs.
winui::DialogTemplate library_dialog(int id, std::string caption, int cx, int cy,
                                     std::vector<winui::ItemTemplate> items);

class CFindMemberDlg : public winui::Dialog {
public:
    explicit CFindMemberDlg(winui::Hwnd parent);

    CVN_HOUTLINE outline = nullptr;
    CVN_HINSTANCE instance = nullptr;
    std::string dimension;
    std::uint32_t alias_flag = 0;  // 1: search the aliases
    std::string search;

protected:
    bool on_init_dialog() override;
    void on_cancel() override;
    void do_data_exchange(winui::DataExchange& dx) override;

private:
    void find();
    void find_next();
    // Sends the next found name to the parent and sets Find next.
    void send_next();

    std::vector<std::string> found_;
    std::size_t next_ = 0;
};

// The string that refuses a typed pattern for its first character that the
// report-script and calculation-script texts cannot hold between their
// quotes (a double quote, a carriage return, a line feed), or 0 when the
// pattern can be taken.
std::uint32_t refused_pattern(std::string_view pattern);

class CPatternDlg : public winui::Dialog {
public:
    explicit CPatternDlg(winui::Hwnd parent);
    std::string pattern;

protected:
    void do_data_exchange(winui::DataExchange& dx) override;
};

class CPreviewDlg : public winui::Dialog {
public:
    explicit CPreviewDlg(winui::Hwnd parent);
    // The caller's names, shown and counted.
    const char* const* names = nullptr;
    std::uint32_t count = 0;

protected:
    bool on_init_dialog() override;
    void do_data_exchange(winui::DataExchange& dx) override;

private:
    std::string count_line_;
};

class CLastFormulaDlg : public winui::Dialog {
public:
    CLastFormulaDlg(const std::string& member, winui::Hwnd parent);
    std::string formula;
    const std::string& label() const { return label_; }

protected:
    void do_data_exchange(winui::DataExchange& dx) override;

private:
    std::string label_;
};

class CMemberInfoDlg : public winui::Dialog {
public:
    CMemberInfoDlg(CVN_HINSTANCE instance, CVN_HOUTLINE outline, CVN_HMEMBER member, const std::string& name,
                   const std::string& dimension, winui::Hwnd parent);

protected:
    bool on_init_dialog() override;
    void do_data_exchange(winui::DataExchange& dx) override;

private:
    // Reads the member's properties; false (the user told) when a call
    // fails.
    bool read_member();

    std::string dimension_, formula_, generation_, level_, storage_, heading_;
    CVN_HINSTANCE instance_;
    CVN_HOUTLINE outline_;
    CVN_HMEMBER member_;
    std::string comment_, attributes_;
};

class CLatestPeriodDlg : public winui::Dialog {
public:
    CLatestPeriodDlg(CVN_HINSTANCE instance, CVN_HOUTLINE outline, const std::string& dimension,
                     winui::Hwnd parent);
    // Preset before the run; the choice after OK.
    std::string member;

protected:
    bool on_init_dialog() override;
    void on_ok() override;

private:
    CVN_HINSTANCE instance_;
    CVN_HOUTLINE outline_;
    std::string dimension_;
};

// The selection object dialog: the user names a selection object on the
// server, in the local store or a file, to open (open_mode 1) or to save
// (0). It edits the caller's definition and lock flag in place. After OK at
// the client location or through the file system the definition holds a
// local context, which the caller deletes when its open or save is over;
// after Cancel, or OK at the server location, it holds the server context
// again and no local context is left.
class CSelObjectDlg : public winui::Dialog {
public:
    CSelObjectDlg(CVN_HINSTANCE instance, const std::string& user, cvn_objdefex_t* def, int open_mode,
                  std::int32_t* lock_flag, winui::Hwnd parent);
    ~CSelObjectDlg() override;

    int merge() const { return merge_; }

protected:
    bool on_init_dialog() override;
    void on_ok() override;
    void on_cancel() override;
    void do_data_exchange(winui::DataExchange& dx) override;

private:
    void to_server();
    // False when the local context cannot be made.
    bool to_client();
    bool local_context();
    void drop_local_context();
    // Ends the run as Cancel: a failing list call, or the user.
    void cancel_run();
    void fill_applications();
    void application_changed();
    void fill_objects();
    void object_picked();
    void file_system();
    void warn(std::uint32_t message, int focus);
    std::string combo_text(int id) const;

    int lock_ = 0;
    std::int32_t* lock_address_;
    int open_mode_;
    int initialised_ = 0;
    int location_ = -1;
    std::string object_, server_, application_, database_;
    std::string user_;
    cvn_objdefex_t* def_;
    CVN_HINSTANCE instance_;
    CVN_HCTX server_context_;
    CVN_HCTX local_ = nullptr;
    int merge_ = 0;
};

}  // namespace cvn::msl
