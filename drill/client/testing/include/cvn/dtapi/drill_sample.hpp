// What the drill-through tests share about the sample service: its user,
// password and host, the service options with that password, and the check
// that no text the client shows holds a secret.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cvn/drillsvc/service.hpp"

namespace cvn::dtapi::test {

inline constexpr const char* kPassword = "Drill-secret-7";
inline constexpr const char* kHost = "127.0.0.1";
inline constexpr const char* kUser = "drill";

inline drillsvc::ServiceOptions sample_options() {
    drillsvc::ServiceOptions o;
    o.sample_password = kPassword;
    return o;
}

// What no text the client shows may hold: the password, a connection
// text's entries, or a password entry with its value (a host given as a
// whole text is shown with "PWD=***").
inline void expect_no_secret(const std::string& text) {
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
    for (const char* part : {"DSN=", "UID=", "@@SYS"}) EXPECT_EQ(text.find(part), std::string::npos) << text;
    for (std::size_t at = text.find("PWD="); at != std::string::npos; at = text.find("PWD=", at + 4))
        EXPECT_EQ(text.compare(at + 4, 3, "***"), 0) << text;
}

}  // namespace cvn::dtapi::test
