// What a wizard run offers its step pages: the library's message boxes,
// the 3-D look binding and the query location's context.
#include "wizard_run.hpp"

#include "cvn/winui/common_dialogs.hpp"
#include "wizard_strings.hpp"

namespace cvn::wizard {

WizardRun::WizardRun(std::string title) : winui::App(kModuleName, std::move(title)) {}

WizardRun::~WizardRun() = default;

int WizardRun::message(winui::Hwnd owner, std::uint32_t text_id, std::uint32_t caption_id,
                       std::uint32_t style) const {
    return message_text(owner, load_string(text_id), caption_id, style);
}

int WizardRun::message_text(winui::Hwnd owner, const std::string& text, std::uint32_t caption_id,
                            std::uint32_t style) const {
    return winui::message_box(owner, text, load_string(caption_id), style);
}

std::int32_t WizardRun::ctl3d_subclass(winui::Hwnd /*page*/, std::uint32_t /*flags*/) const {
    // No 3-D library is loaded on these shells: nothing to call.
    return 0;
}

void WizardRun::drop_local_context(CVN_HCTX context) {
    // Any context of the location other than the caller's was made by the
    // open/save dialog for the local store.
    if (context == nullptr || context == call_.context) return;
    if (context == model.location.context || context == model.locked.context) return;
    (void)CvnDeleteLocalContext(context);
}

void WizardRun::point_location_at(CVN_HCTX context) {
    const CVN_HCTX old = model.location.context;
    model.location.context = context;
    if (old != context) drop_local_context(old);
}

}  // namespace cvn::wizard
