// CvbAutoLogin: the direct login with its texts written back, and the login
// dialog, whose answers are copied back no longer than the caller's strings.
#include <gtest/gtest.h>

#include "basic_world.hpp"
#include "cvn/winui/driver.hpp"
#include "cvn/winui/window.hpp"
#include "cvnapi_autologin.h"
#include "pending_slot.hpp"

namespace cvn::basic::test {
namespace {

namespace ui = cvn::winui;

TEST(BasicAutoLogin, DirectLoginWritesBackItsTextsAndGetsASlot) {
    BasicWorld w;
    w.server();
    const std::int32_t h = w.start();
    BasicString server("127.0.0.1 ");
    BasicString user("admin");
    BasicString password(kAdminPassword);
    BasicString app("Acme  ");
    BasicString db("Plan");
    std::int16_t access = -1;
    std::int32_t ctx = 0;
    ASSERT_EQ(w.basic.call(CvbAutoLogin, Long{h}, server, user, password, app, db,
                           Integer{CVN_AUTOLOGIN_NO_DIALOG}, &access, &ctx),
              0);
    EXPECT_EQ(access, kAdminAccess);
    ASSERT_NE(BasicWorld::context(ctx), nullptr);
    EXPECT_NE(slot_of(*BasicWorld::context(ctx)), nullptr);
    EXPECT_EQ(server.text(), "127.0.0.1");
    EXPECT_EQ(user.text(), "Admin") << "the client API title-cases the user";
    EXPECT_EQ(app.text(), "Acme");
    EXPECT_EQ(db.text(), "Plan");
    EXPECT_EQ(w.basic.call(CvbLogout, Long{ctx}), 0);

    // Cancelled or refused: nothing written.
    BasicString none("");
    std::int32_t ctx2 = -1;
    EXPECT_EQ(w.basic.call(CvbAutoLogin, Long{h}, none, none, none, none, none,
                           Integer{CVN_AUTOLOGIN_NO_DIALOG}, &access, &ctx2),
              CVNAPI_LOGIN_INCOMPLETE);
    EXPECT_EQ(ctx2, -1);
}

TEST(BasicAutoLogin, DialogAnswersAreCopiedBackNoLongerThanTheCallersStrings) {
    BasicWorld w;
    w.server();
    const std::int32_t h = w.start();
    ui::Driver d;
    d.when("LOGIN_DLG")
        .set_text(101, "127.0.0.1")
        .set_text(102, "admin")
        .set_text(103, kAdminPassword)
        .press(ui::IDOK)  // logs in and lists the pairs
        .press(998)
        .press(ui::IDOK);  // makes the selected pair active
    // Short Basic strings: the dialog's answers are longer than they are.
    BasicString server("");
    BasicString user("ab");
    BasicString password("");
    BasicString app("A");
    BasicString db("");
    std::int16_t access = -1;
    std::int32_t ctx = 0;
    ASSERT_EQ(w.basic.call(CvbAutoLogin, Long{h}, server, user, password, app, db, Integer{0}, &access, &ctx),
              0);
    EXPECT_EQ(access, kAdminAccess);
    ASSERT_NE(BasicWorld::context(ctx), nullptr);
    EXPECT_EQ(server.whole(), "");
    EXPECT_EQ(user.whole(), "ad");
    EXPECT_EQ(app.whole(), "A");
    EXPECT_EQ(w.basic.call(CvbLogout, Long{ctx}), 0);
}

}  // namespace
}  // namespace cvn::basic::test
