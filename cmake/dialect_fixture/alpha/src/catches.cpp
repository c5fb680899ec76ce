// The dialect check's fixture: two silent catch-alls among catches that
// answer or rethrow.
#include <cstdint>

#include "cvn/status.hpp"

namespace alpha {

void swallows_all(void (*work)()) noexcept {
    try {
        work();
    } catch (...) {
    }
}

void notes_and_goes_on(void (*work)(), int& note) noexcept {
    try {
        work();
    } catch (...) {
        // A comment that says return is not an answer.
        note = 1;
    }
}

cvn::Status answers_by_status(void (*work)()) noexcept {
    try {
        work();
    } catch (...) {
        return 7;
    }
    return 0;
}

void rethrows_it(void (*work)(), int& note) {
    try {
        work();
    } catch (...) {
        note = 2;
        throw;
    }
}

}  // namespace alpha
