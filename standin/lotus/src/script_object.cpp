// The host script's object for tests that call the add-in's menu methods
// themselves.
#include "app_impl.hpp"
#include "cvn/lotus/app.hpp"

namespace cvn::lotus {

LsxObjectRef Lotus123::script_object() const {
    return impl_->hand_out({ProductKind::Script});
}

}  // namespace cvn::lotus
