// Where the hook list lives: keys ADDIN1 to ADDIN9 of [ADDINS] in
// Corvane.ini (a name without a path: the Windows directory's file).
#pragma once

#include <string>

namespace cvn::addin {

inline constexpr const char* kProfile = "Corvane.ini";
inline constexpr const char* kSection = "ADDINS";
inline constexpr int kKeys = 9;

// Why the last SLXInstall on this thread answered -30 though a key was
// free: the list could not be written (the file and what is in the way);
// "" when the nine keys were taken, or before any install on this thread.
// Each SLXInstall clears it.
const std::string& last_list_refusal() noexcept;

// "ADDIN" and the key's number.
inline std::string key_name(int n) {
    return "ADDIN" + std::to_string(n);
}

}  // namespace cvn::addin
