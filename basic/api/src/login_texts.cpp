// The login texts of CvbLogin, CvbAutoLogin, CvbShutdownServer and the
// copied texts of CvbLoginSetPassword.
#include "login_texts.hpp"

#include <cstring>
#include <string.h>

#include "conventions.hpp"
#include "cvn/utf8_cut.hpp"

namespace cvn::basic {

LoginText::LoginText(char* caller, std::size_t width, Mode mode, Cut cut) : caller_(caller) {
    if (caller == nullptr) return;
    room_ = std::strlen(caller);
    if (caller[0] == ' ') return;  // sent empty
    if (mode == Mode::InPlace) trim_name(caller);
    const std::size_t length = std::strlen(caller);
    if (cut == Cut::Never && length >= width) {
        whole_.assign(caller, length);
        // At least the width stays writable: the client API may write a
        // name of that width back.
        if (mode == Mode::Copied) trim_name(whole_.data());
        return;
    }
    const std::size_t n = std::min(length, width - 1);
    std::memcpy(buffer_.data(), caller, n);
    if (mode == Mode::Copied) trim_name(buffer_.data());
}

LoginText::~LoginText() {
    explicit_bzero(buffer_.data(), buffer_.size());
    if (!whole_.empty()) explicit_bzero(whole_.data(), whole_.size());
}

void LoginText::write_back() noexcept {
    if (caller_ == nullptr) return;
    const std::string_view text = cvn::cut_at_character(sent(), room_);
    std::memcpy(caller_, text.data(), text.size());
    caller_[text.size()] = '\0';
}

}  // namespace cvn::basic
