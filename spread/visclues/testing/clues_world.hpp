// The style store tests' world: a sandbox (its Windows directory holds
// CORVANE.INI), the test server on loopback with the sample database
// Acme/Plan active for an admin login, and a database record and sheet
// connection record on that context.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cvn/test/support.hpp"
#include "cvn/testserver/server.hpp"
#include "cvnapi.h"
#include "cvnclues.h"

namespace cvn::clues::test {

// A packed record's field by value (gtest binds references).
template <class T>
T val(T v) {
    return v;
}

class CluesWorld {
public:
    CluesWorld();
    ~CluesWorld();
    CluesWorld(const CluesWorld&) = delete;
    CluesWorld& operator=(const CluesWorld&) = delete;

    // The dimensions of Acme/Plan, replaced by these names in this order.
    void set_dimensions(const std::vector<std::string>& names);
    std::vector<std::string> dimensions();

    // CORVANE.INI as it stands ("" when missing), and written whole.
    std::string profile() const;
    void write_profile(const std::string& text) const;

    // The style set of the database record.
    VicStyleSet* set() const { return static_cast<VicStyleSet*>(db.styles); }
    // vicReadStyles of the sheet.
    std::int32_t read() { return vicReadStyles(sheet.get()); }

    CVN_HCTX context = nullptr;
    CslDatabaseRecord db{};
    std::unique_ptr<CslSheetConnection> sheet;

private:
    std::unique_ptr<cvn::test::Sandbox> sandbox_;
    std::unique_ptr<cvn::test::ScopedEnv> msgdb_;
    std::unique_ptr<cvn::testserver::Server> server_;
    CVN_HINSTANCE instance_ = nullptr;
};

}  // namespace cvn::clues::test
