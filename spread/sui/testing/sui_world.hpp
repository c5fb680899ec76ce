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

#include "cvn/test/support.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi.h"
#include "cvnclues.h"
#include "cvnsheetui.h"

namespace cvn::sheetui::test {

// A packed record's field by value (gtest binds references).
template <class T>
T val(T v) {
    return v;
}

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

class SuiWorld {
public:
    // connected: the options block carries the context and the database
    // record; the style set is read from profile (none when empty).
    explicit SuiWorld(bool connected = true, const std::string& profile = {});
    ~SuiWorld();
    SuiWorld(const SuiWorld&) = delete;
    SuiWorld& operator=(const SuiWorld&) = delete;

    // Runs the options sheet on the block.
    std::int32_t run() { return suiOptionsDialog(&block, instance, nullptr); }

    // The database record's style set; reads it from CORVANE.INI.
    VicStyleSet* set() const { return static_cast<VicStyleSet*>(db.styles); }
    std::int32_t read_styles();
    // The dimensions of Acme/Plan, replaced by these names in this order.
    void set_dimensions(const std::vector<std::string>& names);
    std::string profile() const;
    void write_profile(const std::string& text) const;

    cvn::testserver::Server& server() { return *server_; }
    // The requests of a code the server has seen.
    std::size_t requests(std::uint16_t code) const { return server_->requests(code).size(); }

    CVN_HINSTANCE instance = nullptr;
    CVN_HCTX context = nullptr;
    CslSheetOptions options{};
    CslGlobalOptions global{};
    CslInstance host{};
    CslDatabaseRecord db{};
    CslOptionsDialogRecord block{};

private:
    std::unique_ptr<cvn::test::Sandbox> sandbox_;
    std::unique_ptr<cvn::test::ScopedEnv> msgdb_;
    std::unique_ptr<cvn::testserver::Server> server_;
    std::unique_ptr<CslSheetConnection> sheet_;
};

}  // namespace cvn::sheetui::test
