// The dialogs that collect one annexed object's content for the browse
// dialog: the assign dialog (a new cell note, file or URL), the note
// dialog (edit or view), the URL dialog, and the two file-open dialogs
// (pick a file to attach, or one to re-assign a file object). Each works
// on a descriptor it is handed and writes into it only when it ends with
// OK after every check of the chosen kind passed; storing is the browse
// dialog's. A path or URL is kept as typed: nothing is opened or run here.
#pragma once

#include <cstdint>
#include <string>

#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/framework.hpp"
#include "link_items.hpp"

namespace cvn::anx {

// Dialog templates and their controls.
inline constexpr int kDlgNoteEdit = 105;
inline constexpr int kDlgAssign = 106;
inline constexpr int kDlgNoteView = 108;
inline constexpr int kDlgReassignFile = 1536;
inline constexpr int kDlgUrl = 1537;

inline constexpr int kIdNoteEdit = 1005;
inline constexpr int kIdBrowse = 1007;
inline constexpr int kIdPathEdit = 1010;
inline constexpr int kIdRadioNote = 1013;
inline constexpr int kIdRadioFile = 1014;
inline constexpr int kIdCombination = 1015;
inline constexpr int kIdPathLabel = 1018;
inline constexpr int kIdFileDescriptionLabel = 1019;
inline constexpr int kIdAssignHelp = 1025;
inline constexpr int kIdNoteHelp = 1026;
inline constexpr int kIdFileDescription = 1027;
inline constexpr int kIdUrlDescription = 1028;
inline constexpr int kIdRadioUrl = 1033;
inline constexpr int kIdUrlEdit = 1034;
inline constexpr int kIdUrlHelp = 1035;
inline constexpr int kIdNoteLabel = 1036;
inline constexpr int kIdUrlLabel = 1037;
inline constexpr int kIdUrlDescriptionLabel = 1038;

// Help contexts.
inline constexpr std::uint32_t kHelpAssign = 55003;
inline constexpr std::uint32_t kHelpNoteEdit = 57001;
inline constexpr std::uint32_t kHelpNoteView = 57002;
inline constexpr std::uint32_t kHelpUrl = 57003;

// Puts the templates of these dialogs into the library's module.
void add_attach_templates(winui::Module& module);

// The file dialogs' filter list: string 42 with every "|" made a NUL, so
// that it is a list of NUL-ended names and patterns ended by an empty text.
std::string filter_list(const winui::Module& module);

// The assign dialog: kind radios showing only their kind's controls.
class AnxAssignDlg : public winui::Dialog {
public:
    // desc: a zero-filled descriptor that receives the new object on OK.
    AnxAssignDlg(winui::App& app, std::string combination, CvnAnxDescriptor* desc, winui::Hwnd parent);

    int kind = 0;  // 0 note, 1 file, 2 URL
    std::string path, note, file_description, url, url_description, combination;

protected:
    bool on_init_dialog() override;
    void on_ok() override;
    void do_data_exchange(winui::DataExchange& dx) override;

private:
    void show_kind();
    void browse();
    CvnAnxDescriptor* desc_;
};

// The note dialog: 105 edits a note, 108 shows it (read-only edit).
class AnxNoteDlg : public winui::Dialog {
public:
    // desc: a copy of the object's descriptor; none ends the dialog at once.
    AnxNoteDlg(winui::App& app, CvnAnxDescriptor* desc, bool view, winui::Hwnd parent);
    std::string note, combination;

protected:
    bool on_init_dialog() override;
    void on_ok() override;
    void do_data_exchange(winui::DataExchange& dx) override;

private:
    CvnAnxDescriptor* desc_;
};

// The URL dialog (1537).
class AnxUrlDlg : public winui::Dialog {
public:
    // desc: a copy of the object's descriptor; none ends the dialog at once.
    AnxUrlDlg(winui::App& app, CvnAnxDescriptor* desc, winui::Hwnd parent);
    std::string url, description, combination;

protected:
    bool on_init_dialog() override;
    void on_ok() override;
    void do_data_exchange(winui::DataExchange& dx) override;

private:
    CvnAnxDescriptor* desc_;
};

// The open dialog behind the assign dialog's Browse button. Its filter
// index is kept process-wide between openings (from 1).
class AnxDlgFileOpen {
public:
    explicit AnxDlgFileOpen(winui::App& app, winui::Hwnd owner) : app_(app), owner_(owner) {}
    // True with path() the chosen file's full path.
    bool run();
    const std::string& path() const { return path_; }
    static int& filter_index();

private:
    winui::App& app_;
    winui::Hwnd owner_;
    std::string path_;
};

// The re-assign dialog of a file object: the old-style open template 1536
// with the description edit 1027. Its filter index is kept process-wide
// between openings (from 1), apart from the Browse dialog's.
class AnxExtDlgFileOpen {
public:
    AnxExtDlgFileOpen(winui::App& app, const CvnAnxDescriptor& desc, winui::Hwnd owner);
    // True with path() and description() the user's choice.
    bool run();
    const std::string& path() const { return path_; }
    const std::string& description() const { return description_; }
    static int& filter_index();

private:
    static std::uintptr_t hook(winui::Hwnd dlg, std::uint32_t msg, winui::WParam wp, winui::LParam lp);
    winui::App& app_;
    winui::Hwnd owner_;
    std::string initial_name_;
    std::string path_;
    std::string description_;
};

}  // namespace cvn::anx
