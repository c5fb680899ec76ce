// The option dialog tests' world: a sandbox (its Windows directory holds
// CORVANE.INI), the test server on loopback with the sample database
// Acme/Plan active for an admin login (request log on), and the option
// records, instance context and database record of a sheet on it, as the
// layer hands them to suiOptionsDialog.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clues_world.hpp"
#include "cvn/test/support.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi.h"
#include "cvnclues.h"
#include "cvnsheetui.h"

namespace cvn::sheetui::test {

using cvn::clues::test::val;

// The window manager's and the shell's recorded state, cleared before the
// world's session starts.
struct FreshWindows {
    FreshWindows();
};

// A record's fixed text field: written (cut to fit, the rest zeroed) and read.
template <std::size_t N>
void put(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}
template <std::size_t N>
std::string text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

class SuiWorld : private FreshWindows, public cvn::clues::test::StoreSession {
public:
    // connected: the options block carries the context and the database
    // record; the style set is read from profile (none when empty).
    explicit SuiWorld(bool connected = true, const std::string& profile = {});
    ~SuiWorld();
    SuiWorld(const SuiWorld&) = delete;
    SuiWorld& operator=(const SuiWorld&) = delete;

    // Runs the options sheet on the block.
    std::int32_t run() { return suiOptionsDialog(&block, instance, nullptr); }

    // Reads the database record's style set from CORVANE.INI.
    std::int32_t read_styles();

    cvn::testserver::Server& server() { return *server_; }
    // The requests of a code the server has seen.
    std::size_t requests(std::uint16_t code) const { return server_->requests(code).size(); }

    CslSheetOptions options{};
    CslGlobalOptions global{};
    CslInstance host{};
    CslOptionsDialogRecord block{};
};

}  // namespace cvn::sheetui::test
