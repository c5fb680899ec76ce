// The cascade property sheet: the member list with the cascade level of
// each member (changed in the caller's nodes at once), where and how the
// results are written, and how they are formatted. Page members start at
// their defaults; OK writes them into the cascade record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cvn/winui/framework.hpp"
#include "cvnsheetui.h"

namespace cvn::sheetui {

class CCascadeSheet;

// Page 235: one line per member node, "name\tlevel text"; the level radios
// change the selected node's level code at once.
class CCascadeInfoPage : public winui::PropertyPage {
public:
    CCascadeInfoPage(CCascadeSheet& sheet, CslCascadeMember* first);

    int level = 0;  // radio position of the selected node's level

protected:
    bool on_init_dialog() override;
    void do_data_exchange(winui::DataExchange& dx) override;

private:
    std::string line_of(const CslCascadeMember& node) const;
    void selection_changed();
    void set_level(int code);

    std::vector<CslCascadeMember*> nodes_;
};

// Page 236: the destination folder, the naming texts, the two file checks
// and the destination type, whose radios switch the controls they concern.
class CDestinationPage : public winui::PropertyPage {
public:
    explicit CDestinationPage(CCascadeSheet& sheet);

    std::string directory, prefix, suffix, workbook;
    int open_files = 0;   // 1105: close created files is its inverse
    int overwrite = 1;    // 1106
    int destination = 0;  // radio position: destination type - 1

protected:
    bool on_init_dialog() override;
    void do_data_exchange(winui::DataExchange& dx) override;

private:
    void apply_rules();
    void browse();
    void print_setup();

    CCascadeSheet& sheet_;
};

// Page 237: copy formatting, header and footer, suppress missing rows and
// the table of contents.
class CFormatPage : public winui::PropertyPage {
public:
    CFormatPage();

    int copy_formatting = 0, suppress_missing = 0, contents = 0;
    std::string header, footer;

protected:
    bool on_init_dialog() override;
    void do_data_exchange(winui::DataExchange& dx) override;
};

class CCascadeSheet : public winui::PropertySheet {
public:
    CCascadeSheet(CslCascadeRecord& record, CslCascadeMember* first, winui::Hwnd parent);

    CslCascadeRecord& record() const { return record_; }
    // Writes the pages' members into the record.
    void write_record() const;

    CCascadeInfoPage info;
    CDestinationPage destination;
    CFormatPage format;

private:
    CslCascadeRecord& record_;
};

// The hook of the browse dialog over the cascade record.
std::uintptr_t BrowseHookProc(winui::Hwnd dlg, std::uint32_t msg, winui::WParam wp, winui::LParam lp);

}  // namespace cvn::sheetui
