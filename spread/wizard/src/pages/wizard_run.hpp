// One wizard run as its step pages see it: the call's arguments, the login
// it works on, the member selection handle, the query model the pages
// fill, the page result and help context the pages write, and the
// library's message boxes. The application object that runs the pages
// (app/) is one.
#pragma once

#include <cstdint>
#include <string>

#include "cvn/winui/framework.hpp"
#include "cvn/winui/memory_file.hpp"
#include "cvnapi.h"
#include "cvnmbrsel.h"
#include "cvnsheet_outline.h"
#include "cvnsheet_records.h"
#include "cvnwizard.h"
#include "page_result.hpp"
#include "query_model.hpp"

namespace cvn::wizard {

// The window class of the layout page's dimension areas.
inline constexpr const char* kPanelClass = "Panel";

// The arguments of CvnDataWizard as the run keeps them.
struct WizardCall {
    CVN_HCTX context = nullptr;
    winui::Hwnd parent = nullptr;
    const CvnWizardQuery* query = nullptr;
    const char* alias_table = nullptr;
    CslWizardState* state = nullptr;
    std::int32_t reserved = 0;
    CslWizardOutput* output = nullptr;
    winui::MemoryFile* memory_file = nullptr;
};

class WizardRun : public winui::App {
public:
    // The login's context, a step page's owner and the caller's records.
    const WizardCall& call() const { return call_; }
    // The state record: the caller's, or a zeroed one of the run's own.
    const CslWizardState& state() const { return *call_.state; }
    // Whether the caller's state record came with a reader state.
    bool existing_query() const { return existing_query_ != 0; }

    // The page result the step pages' buttons write.
    std::int32_t page_result = 0;
    // The help context the F1 key and the help button ask for.
    std::uint32_t help_context = 0;
    QueryModel model;

    // The login of the run, as CvnGetActiveEx answered it.
    std::string server, application, database, user;
    CVN_HINSTANCE instance = nullptr;
    MSL_HANDLE msl = nullptr;

    // The 3-D look: every shell here is a new one, so no 3-D library is
    // loaded and its binding calls nothing and answers 0.
    bool new_shell = true;
    // Ctl3dSubclassDlgEx of the loaded library with the page and flags.
    std::int32_t ctl3d_subclass(winui::Hwnd page, std::uint32_t flags) const;

    // Points the query location at `context` (the caller's, before the
    // open/save dialog runs): a local context the dialog left in the
    // location is deleted once nothing refers to it any more.
    void point_location_at(CVN_HCTX context);

    // Message boxes of the library: text and caption from the string
    // table, or a text given as it is with a caption from the table.
    int message(winui::Hwnd owner, std::uint32_t text_id, std::uint32_t caption_id,
                std::uint32_t style) const;
    int message_text(winui::Hwnd owner, const std::string& text, std::uint32_t caption_id,
                     std::uint32_t style) const;

protected:
    // The library's module (kModuleName) with its title.
    explicit WizardRun(std::string title);
    ~WizardRun() override;

    // Deletes a local context the open/save dialog made once neither the
    // caller nor the model refers to it.
    void drop_local_context(CVN_HCTX context);

    WizardCall call_;
    CslWizardState own_state_{};
    std::uint8_t existing_query_ = 0;
};

}  // namespace cvn::wizard
