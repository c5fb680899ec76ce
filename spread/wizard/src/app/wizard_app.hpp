// The library's application object and one wizard run: the help key hook,
// the "Panel" window class, the five step pages and the page loop, and the
// wind-up that hands the script to the caller. What the pages see of the
// run (its call, login and model) is its WizardRun.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "cvn/status.hpp"
#include "page_loop.hpp"
#include "wizard_run.hpp"

namespace cvn::wizard {

class CWizardPage;

class CWizardApp : public WizardRun {
public:
    CWizardApp();
    ~CWizardApp() override;

    // One run of the wizard (CvnDataWizard): 0 finished, 1 cancelled, no
    // login, the panel class not registered or a run already going on;
    // else mslCreate's failure.
    Status run(const WizardCall& call);
    bool running() const { return running_; }

private:
    std::int32_t show_page(Step step);
    void make_pages();
    // Gives back what the pages left in the model: the open lock, the
    // dimension data and the open/save dialog's local contexts.
    void release_model();

    std::array<std::unique_ptr<CWizardPage>, 5> pages_;
    bool running_ = false;
};

// The library's one application object (made on first use).
CWizardApp& wizard();

}  // namespace cvn::wizard
