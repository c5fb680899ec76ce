// The style store tests' world: a sandbox (its Windows directory holds
// CORVANE.INI), the test server on loopback with the sample database
// Acme/Plan active for an admin login, and a database record and sheet
// connection record on that context. The option dialogs' tests, built on
// the store, share the session under it.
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

// A sandbox with the build's message database, the test server on loopback
// whose admin has `password` (its request log kept when asked), an instance
// whose blocks come from the C heap (so that CSLFree, the layer's or the
// test allocator's, frees them as the store and the dialogs do), logged in
// as admin with Acme/Plan active, and a database record of `application`
// with a sheet connection record on that context.
class StoreSession {
public:
    StoreSession(const char* password, bool request_log, const char* application);
    ~StoreSession();
    StoreSession(const StoreSession&) = delete;
    StoreSession& operator=(const StoreSession&) = delete;

    // The dimensions of Acme/Plan, replaced by these names in this order.
    void set_dimensions(const std::vector<std::string>& names);
    std::vector<std::string> dimensions();

    // CORVANE.INI as it stands ("" when missing), and written whole.
    std::string profile() const;
    void write_profile(const std::string& text) const;

    // The style set of the database record.
    VicStyleSet* set() const { return static_cast<VicStyleSet*>(db.styles); }

    CVN_HINSTANCE instance = nullptr;
    CVN_HCTX context = nullptr;
    CslDatabaseRecord db{};
    std::unique_ptr<CslSheetConnection> sheet;

protected:
    std::unique_ptr<cvn::test::Sandbox> sandbox_;
    std::unique_ptr<cvn::test::ScopedEnv> msgdb_;
    std::unique_ptr<cvn::testserver::Server> server_;
};

class CluesWorld : public StoreSession {
public:
    CluesWorld();

    // vicReadStyles of the sheet.
    std::int32_t read() { return vicReadStyles(sheet.get()); }
};

}  // namespace cvn::clues::test
