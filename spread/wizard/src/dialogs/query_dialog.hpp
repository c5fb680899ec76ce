// The open/save dialog (1209): the user picks where a query is opened from
// or saved to, on the server, in the local object store or in a file.
#pragma once

#include <cstdint>
#include <string>

#include "cvn/winui/framework.hpp"
#include "cvnapi.h"
#include "query_location.hpp"

namespace cvn::wizard {

inline constexpr int kQueryFileDialog = 1209;

// The dialog's template into the module.
void add_dialog_templates(winui::Module& m);

class CQueryFileDialog : public winui::Dialog {
public:
    // loc: the location edited in place (the caller's); open_mode: open
    // (true) or save; option: the caller's flag (lock on open, or report
    // script on save), updated on OK; login: the caller's login context.
    CQueryFileDialog(QueryLocation* loc, bool open_mode, std::int32_t* option, CVN_HCTX login,
                     winui::Hwnd parent = nullptr);
    ~CQueryFileDialog() override;

protected:
    bool on_init_dialog() override;
    void on_ok() override;
    void on_cancel() override;
    void do_data_exchange(winui::DataExchange& dx) override;

private:
    void centre();
    void to_server();
    bool to_client();
    // The dialog's one local context, made on first need.
    bool local_context();
    void drop_local_context();
    // Ends the dialog as Cancel (a failing listing, or the user); the
    // local context goes.
    void cancel_run();
    bool fill_applications();
    bool application_changed();
    bool fill_objects();
    void object_picked();
    void file_system();
    void warn(std::uint32_t message, int focus, std::uint32_t caption = 0);
    std::string combo_text(int id) const;
    bool select_in_combo(int id, const std::string& text);

    QueryLocation* loc_;
    bool open_mode_;
    std::int32_t* option_address_;
    int option_ = 0;
    int place_ = 0;  // 0 server, 1 client
    std::string name_;
    CVN_HCTX login_;
    CvnActiveLogin active_{};
    CVN_HCTX local_ = nullptr;
    bool ending_ = false;
};

}  // namespace cvn::wizard
