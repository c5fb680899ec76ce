// The option dialog tests' world: the style store's session with the
// option records of a sheet on it.
#include "sui_world.hpp"

#include "cvn/w32/shell.hpp"
#include "cvn/winui/window.hpp"

namespace cvn::sheetui::test {

FreshWindows::FreshWindows() {
    cvn::winui::reset();
    cvn::w32::clear_requests();
}

SuiWorld::SuiWorld(bool connected, const std::string& profile)
    : StoreSession("Pw-sheetui-admin-3", true, "Acme") {
    if (!profile.empty()) {
        write_profile(profile);
        EXPECT_EQ(read_styles(), 0);
    }

    put(host.help_file, "C:\\CORVANE\\BIN\\CVNEXCEL.HLP");
    host.hostVersion = 8;
    options.owner = &host;
    global.dialog_instance = &host;
    block.context = connected ? context : nullptr;
    block.sheet_options = &options;
    block.global_options = &global;
    block.database = connected ? &db : nullptr;
    block.instance = &host;
    server_->clear_request_log();
}

SuiWorld::~SuiWorld() {
    cvn::winui::reset();
}

std::int32_t SuiWorld::read_styles() {
    return vicReadStyles(sheet.get());
}

}  // namespace cvn::sheetui::test
