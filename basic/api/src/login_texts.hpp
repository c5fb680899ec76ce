// The texts of the login exports. A login text goes to the client API in a
// cleared buffer of its C width: empty for a NULL text or one that starts
// with a blank, else the caller's text trimmed in place and cut to the width
// less one. Server, user, application and database names and passwords
// are never cut: a longer one goes whole, in a buffer of its own length,
// and the client API refuses it or sends it whole (cut, a name could name
// another machine, user or database, and a password would be another
// one). After a successful login the buffer (which the client API may
// have trimmed, cased or, through its dialog, replaced) is copied back into
// the caller's text. A copied text (CvbLoginSetPassword) is trimmed in its
// buffer and leaves the caller's text as it was.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace cvn::basic {

// C widths of the login texts.
inline constexpr std::size_t kServerWidth = 31;
inline constexpr std::size_t kUserWidth = 31;
inline constexpr std::size_t kPasswordWidth = 101;
inline constexpr std::size_t kAppWidth = 9;
inline constexpr std::size_t kDbWidth = 9;

class LoginText {
public:
    enum class Mode { InPlace, Copied };
    enum class Cut { ToWidth, Never };
    LoginText(char* caller, std::size_t width, Mode mode = Mode::InPlace, Cut cut = Cut::ToWidth);
    // The buffer may hold a password: it is wiped when the text goes.
    ~LoginText();
    LoginText(const LoginText&) = delete;
    LoginText& operator=(const LoginText&) = delete;

    char* sent() noexcept { return whole_.empty() ? buffer_.data() : whole_.data(); }
    // Copies the sent text back into the caller's text, never more bytes
    // than the caller's text held when the call began (a Basic string's
    // buffer is no longer than that), cut at a character boundary.
    void write_back() noexcept;

private:
    char* caller_;
    std::size_t room_ = 0;  // characters the caller's text held
    std::array<char, kPasswordWidth> buffer_{};
    std::string whole_;  // a text longer than its width that is never cut, else empty
};

}  // namespace cvn::basic
