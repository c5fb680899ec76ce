// Why SLXInstall refused the library it was given, kept for the add-in
// manager's message without changing SLXInstall's interface.
#pragma once

#include <string>

namespace cvn::addin {

// The loader's or the trust rule's words on why the last library SLXInstall
// opened on this thread was refused; "" when it loaded, when no library was
// opened, or before any install on this thread. Each SLXInstall clears it.
const std::string& last_library_refusal() noexcept;

}  // namespace cvn::addin
