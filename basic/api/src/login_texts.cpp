// The login texts of CvbLogin, CvbAutoLogin, CvbShutdownServer and the
// copied texts of CvbLoginSetPassword.
#include "login_texts.hpp"

#include <cstring>
#include <string.h>

#include "conventions.hpp"

namespace cvn::basic {

LoginText::LoginText(char* caller, std::size_t width, Mode mode) noexcept : caller_(caller) {
    if (caller == nullptr) return;
    room_ = std::strlen(caller);
    if (caller[0] == ' ') return;  // sent empty
    if (mode == Mode::InPlace) trim_name(caller);
    const std::size_t n = std::min(std::strlen(caller), width - 1);
    std::memcpy(buffer_.data(), caller, n);
    if (mode == Mode::Copied) trim_name(buffer_.data());
}

LoginText::~LoginText() {
    explicit_bzero(buffer_.data(), buffer_.size());
}

void LoginText::write_back() noexcept {
    if (caller_ == nullptr) return;
    const std::size_t n = std::min(std::strlen(buffer_.data()), room_);
    std::memcpy(caller_, buffer_.data(), n);
    caller_[n] = '\0';
}

}  // namespace cvn::basic
