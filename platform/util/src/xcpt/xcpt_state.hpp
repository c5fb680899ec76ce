// The exception handler's process-wide state and the records the log
// writer prints: the exception (code, flags, address, parameters) and the
// machine context taken from the signal.
#pragma once

#include <cstdint>

#include "assertion.hpp"
#include "cvnutil_xcpt.h"

namespace cvn::util::xcpt {

// Exception codes and the context groups of the log.
constexpr std::uint32_t kAccessViolation = 0xC0000005u;
constexpr std::uint32_t kConsoleInterrupt = 0xC000013Au;
constexpr std::uint32_t kCtxControl = 0x10001u;
constexpr std::uint32_t kCtxInteger = 0x10002u;
constexpr std::uint32_t kCtxSegments = 0x10004u;
constexpr std::uint32_t kCtxFloat = 0x10008u;
constexpr std::uint32_t kCtxDebug = 0x10010u;
constexpr std::uint32_t kMaxParams = 15;

struct ExceptionRecord {
    std::uint32_t code = 0;
    std::uint32_t flags = 0;     // bit 0: non-continuable
    std::uintptr_t address = 0;  // where it happened
    std::uint32_t param_count = 0;
    std::uintptr_t params[kMaxParams] = {};
};

// Registers as the log prints them: 32-bit slots (the low half of a 64-bit
// register), plus the full-width stack, frame and instruction pointers for
// the stack walk.
struct ContextRecord {
    std::uint32_t flags = 0;  // which groups are present (kCtx*)
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
    std::uint32_t cs = 0, eip = 0, eflags = 0, ss = 0, esp = 0, ebp = 0;
    std::uint32_t ds = 0, es = 0, fs = 0, gs = 0;
    std::uint32_t cwd = 0, swd = 0, twd = 0, eof = 0, esl = 0, dof = 0, dsl = 0, crs = 0;
    std::uint8_t fp_area[80] = {};
    std::uint32_t dr0 = 0, dr1 = 0, dr2 = 0, dr3 = 0, dr6 = 0, dr7 = 0;
    std::uintptr_t sp = 0, bp = 0, ip = 0;
};

// The assertion parameters the host sets before a failure is logged.
using Assertion = AssertionParams;

// Process-wide and unguarded: set up by the host before its threads run,
// read by the handler on the faulting thread.
struct State {
    CvnXcptProc proc{};
    std::uint8_t overwrite = 1;
    std::uint8_t once = 0;
    std::uint32_t thread_id = 0;
    Assertion assertion{};
};
State& state();

// Writes the exception log and reports it (the whole log writer).
void write_exception_log(const ExceptionRecord* exception, const ContextRecord* context);

// The unhandled-fault filter: logs (or asks the interrupt callback) and
// answers non-zero to continue, 0 to end the process.
int32_t unhandled_filter(const ExceptionRecord& exception, const ContextRecord* context);

}  // namespace cvn::util::xcpt
