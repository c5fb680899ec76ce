// The seven CvnDT exports: thin shells over the drill-through session with
// one guard each, so that no exception crosses the boundary, and the export
// table with its ordinals.
#include <cstdint>
#include <memory>
#include <new>

#include "cvn/export_guard.hpp"
#include "cvn/live_handles.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvndt.h"
#include "drill_session.hpp"
#include "dt_app.hpp"

namespace {

using cvn::dt::DrillSession;

// The sessions made by CvnDTInit and not yet ended by CvnDTExit, by handle:
// a handle ended is refused for good, even when a later session gets the
// same address (cvn/live_handles.hpp).
cvn::LiveHandles<DrillSession>& live_sessions() {
    static cvn::LiveHandles<DrillSession> sessions;
    return sessions;
}

std::uintptr_t number_of(CVNDT_SESSION h) {
    return reinterpret_cast<std::uintptr_t>(h);
}

DrillSession* session_of(CVNDT_SESSION h) {
    return live_sessions().find(number_of(h));
}

// Anything thrown out of a session's work answers 900004.
constexpr cvn::GuardCodes kUnexpected{CVNDT_UNEXPECTED, CVNDT_UNEXPECTED};

// Runs `body` on a live session; an unexpected failure shows `caught` (when
// given) and gives 900004.
template <class Body>
std::int32_t guarded(CVNDT_SESSION h, std::int32_t null_result, const char* caught, Body body) noexcept {
    return cvn::guard(
        kUnexpected,
        [&] {
            DrillSession* s = session_of(h);
            if (s == nullptr) return null_result;
            return body(*s);
        },
        [caught](std::int32_t code) noexcept {
            // The fault's status is the answer; a message box that cannot
            // be shown does not change it.
            if (caught != nullptr) {
                (void)cvn::guard(kUnexpected, [caught] {
                    (void)cvn::dt::CDTApp::get().message_box(nullptr, caught,
                                                             cvn::winui::MB_OK | cvn::winui::MB_ICONERROR);
                    return cvn::Status();
                });
            }
            return code;
        });
}

// The out arguments of the three readers: required, emptied first.
template <class T>
std::int32_t reader(CVNDT_SESSION h, T** out, std::int32_t* count, const char* caught,
                    std::int32_t (DrillSession::*read)(T**, std::int32_t*)) noexcept {
    return guarded(h, CVNDT_NULL_ARGUMENT, caught, [&](DrillSession& s) {
        if (out == nullptr || count == nullptr) return static_cast<std::int32_t>(CVNDT_NULL_ARGUMENT);
        *out = nullptr;
        *count = 0;
        return (s.*read)(out, count);
    });
}

}  // namespace

namespace cvn::dt {

DrillSession* live_session(CVNDT_SESSION session) {
    return session_of(session);
}

}  // namespace cvn::dt

CVNDT_API int32_t CvnDTClose(CVNDT_SESSION session) {
    return guarded(session, 0, nullptr, [](DrillSession& s) { return s.close(); });
}

CVNDT_API int32_t CvnDTExit(CVNDT_SESSION session) {
    return guarded(session, 0, nullptr, [&](DrillSession&) {
        // Ended before it goes: its end closes what it still holds.
        live_sessions().take(number_of(session)).reset();
        return 0;
    });
}

CVNDT_API int32_t CvnDTGetData(CVNDT_SESSION session, CvnDTDataCell** cells, int32_t* count) {
    return reader(session, cells, count, "Caught unknown exception in CvnDTGetData()", &DrillSession::data);
}

CVNDT_API int32_t CvnDTGetHeader(CVNDT_SESSION session, CvnDTDataCell** cells, int32_t* count) {
    return reader(session, cells, count, "Caught unknown exception in CvnDTGetHeader()",
                  &DrillSession::header);
}

CVNDT_API int32_t CvnDTGetHeaderInfo(CVNDT_SESSION session, CvnDTColumn** columns, int32_t* count) {
    return reader(session, columns, count, "Caught unknown exception in CvnDTGetHeaderInfo()",
                  &DrillSession::header_info);
}

CVNDT_API int32_t CvnDTInit(int32_t reserved, CVNDT_SESSION* session) {
    if (session == nullptr) return CVNDT_NULL_ARGUMENT;
    *session = nullptr;
    return cvn::guard(kUnexpected, [&]() -> std::int32_t {
        // A session whose memory cannot be had answers as a missing one.
        std::unique_ptr<DrillSession> s(new (std::nothrow) DrillSession(reserved));
        if (!s) return CVNDT_NULL_ARGUMENT;
        *session = reinterpret_cast<CVNDT_SESSION>(live_sessions().enter(std::move(s)));
        return 0;
    });
}

CVNDT_API int32_t CvnDTOpen(CVNDT_SESSION session, int32_t count, const char* const* members,
                            const char* connection) {
    return guarded(session, CVNDT_NULL_ARGUMENT, nullptr,
                   [&](DrillSession& s) { return s.open(count, members, connection); });
}

namespace {

template <class F>
void (*address(F f))(void) {
    return reinterpret_cast<void (*)(void)>(f);
}

}  // namespace

CVNDT_API const CvnDTOrdinalEntry* CvnDTSessionOrdinalEntry(uint16_t ordinal) {
    static const CvnDTOrdinalEntry table[] = {
        {1, "CvnDTClose", address(&CvnDTClose)},
        {2, "CvnDTExit", address(&CvnDTExit)},
        {3, "CvnDTGetData", address(&CvnDTGetData)},
        {4, "CvnDTGetHeader", address(&CvnDTGetHeader)},
        {5, "CvnDTGetHeaderInfo", address(&CvnDTGetHeaderInfo)},
        {6, "CvnDTInit", address(&CvnDTInit)},
        {7, "CvnDTOpen", address(&CvnDTOpen)},
    };
    return ordinal >= 1 && ordinal <= 7 ? &table[ordinal - 1] : nullptr;
}
