// The fault handler of the exception log: installed with sigaction for the
// synchronous faults, it turns the signal and its machine context into an
// exception record and a context record and runs the unhandled filter.
// Also the C signal handler calls, the assertion parameters and the test aids.
#include <sys/syscall.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <ucontext.h>
#include <unistd.h>

#include "assertion.hpp"
#include "xcpt_state.hpp"

namespace cvn::util::xcpt {

State& state() {
    static State s;
    return s;
}

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];

struct sigaction g_previous[kSignalCount];
bool g_installed = false;

// The console interrupt (SIGINT) reaches the filter only while a host's
// interrupt callback is set; otherwise it keeps the process's own
// disposition, saved here while ours is in place.
struct sigaction g_previous_interrupt;
bool g_interrupt_installed = false;

// The thread that runs the filter (0 while none has) and whether it is
// done. Only the first fault is logged: a fault of another thread waits
// until that log is written and then gets the default handling.
std::atomic<long> g_filter_thread{0};
std::atomic<bool> g_filter_done{false};

// The handler runs on its own stack so that a stack overflow can still be
// logged (for the thread that installed it).
alignas(16) char g_alt_stack[64 * 1024];

void on_fault(int sig, siginfo_t* info, void* uc);

void set_default(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
}

void remove_filter() {
    for (std::size_t i = 0; i < kSignalCount; ++i) set_default(kFaultSignals[i]);
    cvn::util::set_assertion_hook(nullptr);
    g_installed = false;
    // The filter sets SIGINT's handling itself while it runs.
    g_interrupt_installed = false;
}

// True when the calling thread is to run the filter: the first to come.
// Any other thread waits (without taking a lock, inside a signal handler)
// until the first has finished its log, then answers false; the first
// thread coming back (a fault inside its own log) answers false at once.
bool claim_filter() {
    const long me = ::syscall(SYS_gettid);
    long first = 0;
    if (g_filter_thread.compare_exchange_strong(first, me)) return true;
    if (first != me) {
        const timespec pause{0, 1000000};  // 1 ms
        while (!g_filter_done.load()) ::nanosleep(&pause, nullptr);
    }
    return false;
}

std::uint32_t code_of(int sig, const siginfo_t* info) {
    const int sc = info != nullptr ? info->si_code : 0;
    switch (sig) {
        case SIGSEGV:
            return kAccessViolation;
        case SIGBUS:
            return sc == BUS_ADRALN ? 0x80000002u : 0xC0000006u;  // misalignment / page read error
        case SIGILL:
            return sc == ILL_PRVOPC || sc == ILL_PRVREG ? 0xC0000096u : 0xC000001Du;
        case SIGFPE:
            switch (sc) {
                case FPE_INTDIV:
                    return 0xC0000094u;
                case FPE_INTOVF:
                    return 0xC0000095u;
                case FPE_FLTDIV:
                    return 0xC000008Eu;
                case FPE_FLTOVF:
                    return 0xC0000091u;
                case FPE_FLTUND:
                    return 0xC0000093u;
                case FPE_FLTRES:
                    return 0xC000008Fu;
                case FPE_FLTINV:
                    return 0xC0000090u;
                case FPE_FLTSUB:
                    return 0xC000008Cu;
                default:
                    return 0xC0000094u;
            }
        case SIGABRT:
            return 0x80000003u;  // an abort is the assertion exit's breakpoint
        default:
            return 0;
    }
}

// The log's register slots are 32 bits wide: each takes the low half of
// the 64-bit register; the stack walk keeps the full pointers.
void fill_context(const ucontext_t* uc, ContextRecord& c) {
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    auto low = [](greg_t v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)); };
    c.flags = kCtxInteger | kCtxControl | kCtxSegments;
    c.eax = low(g[REG_RAX]);
    c.ebx = low(g[REG_RBX]);
    c.ecx = low(g[REG_RCX]);
    c.edx = low(g[REG_RDX]);
    c.esi = low(g[REG_RSI]);
    c.edi = low(g[REG_RDI]);
    c.eip = low(g[REG_RIP]);
    c.eflags = low(g[REG_EFL]);
    c.esp = low(g[REG_RSP]);
    c.ebp = low(g[REG_RBP]);
    const std::uint64_t csgsfs = static_cast<std::uint64_t>(g[REG_CSGSFS]);  // cs, gs, fs, ss words
    c.cs = static_cast<std::uint16_t>(csgsfs);
    c.gs = static_cast<std::uint16_t>(csgsfs >> 16);
    c.fs = static_cast<std::uint16_t>(csgsfs >> 32);
    c.ss = static_cast<std::uint16_t>(csgsfs >> 48);
    c.sp = static_cast<std::uintptr_t>(g[REG_RSP]);
    c.bp = static_cast<std::uintptr_t>(g[REG_RBP]);
    c.ip = static_cast<std::uintptr_t>(g[REG_RIP]);
    if (const auto* fp = uc->uc_mcontext.fpregs; fp != nullptr) {
        c.flags |= kCtxFloat;
        c.cwd = fp->cwd;
        c.swd = fp->swd;
        c.twd = fp->ftw;
        c.eof = static_cast<std::uint32_t>(fp->rip);
        c.esl = static_cast<std::uint32_t>(fp->rip >> 32);
        c.dof = static_cast<std::uint32_t>(fp->rdp);
        c.dsl = static_cast<std::uint32_t>(fp->rdp >> 32);
        c.crs = fp->mxcsr;
        for (int r = 0; r < 8; ++r) std::memcpy(c.fp_area + 10 * r, &fp->_st[r], 10);
    }
    // Debug registers are not visible to a process: that group stays absent.
#else
    (void)uc;
    (void)c;
#endif
}

void fill_exception(int sig, const siginfo_t* info, const ucontext_t* uc, ExceptionRecord& e) {
    e.code = code_of(sig, info);
    e.flags = 0;
#if defined(__x86_64__)
    e.address = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#endif
    if (e.code == kAccessViolation) {
        // Parameter 0: 1 for a write, 0 for a read (bit 1 of the page fault
        // error code); parameter 1: the address touched.
        std::uintptr_t write = 0;
#if defined(__x86_64__)
        write = (static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_ERR]) & 0x2) != 0 ? 1 : 0;
#endif
        e.param_count = 2;
        e.params[0] = write;
        e.params[1] = reinterpret_cast<std::uintptr_t>(info->si_addr);
    }
}

void on_fault(int sig, siginfo_t* info, void* raw) {
    const auto* uc = static_cast<const ucontext_t*>(raw);
    ExceptionRecord exception;
    ContextRecord context;
    fill_exception(sig, info, uc, exception);
    fill_context(uc, context);
    const int32_t answer = unhandled_filter(exception, &context);
    if (answer != 0) return;  // the host lets the thread continue
    // End the process by the same signal under its default handling: a
    // fault comes back when the instruction is retried; a sent signal is
    // sent again and delivered once this handler returns.
    set_default(sig);
    if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) raise(sig);
}

// SIGINT while a host's interrupt callback is set: the console interrupt
// exception, which the filter hands to that callback. Answer 0 ends the
// process by the signal under its default handling.
void on_interrupt_signal(int sig, siginfo_t*, void* raw) {
    const auto* uc = static_cast<const ucontext_t*>(raw);
    ExceptionRecord exception;
    exception.code = kConsoleInterrupt;
    ContextRecord context;
    fill_context(uc, context);
#if defined(__x86_64__)
    exception.address = context.ip;
#endif
    if (unhandled_filter(exception, &context) != 0) return;
    set_default(sig);
    raise(sig);  // delivered once this handler returns
}

// Puts our SIGINT handler in place while the filter is installed and the
// host has an interrupt callback; else gives SIGINT back its own handling.
void update_interrupt_handler() {
    const bool wanted = g_installed && state().proc.on_interrupt != nullptr;
    if (wanted && !g_interrupt_installed) {
        struct sigaction sa {};
        sa.sa_sigaction = on_interrupt_signal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        if (sigaction(SIGINT, &sa, &g_previous_interrupt) == 0) g_interrupt_installed = true;
    } else if (!wanted && g_interrupt_installed) {
        sigaction(SIGINT, &g_previous_interrupt, nullptr);
        g_interrupt_installed = false;
    }
}

// A failed assertion of the utility layer: its parameters and a
// breakpoint exception at the point of the call go to the log.
void on_assertion(const cvn::util::AssertionParams& p) {
    nxXcptAssertParamsSet(p.id, p.args[0], p.args[1], p.args[2], p.args[3], p.condition, p.file, p.line);
    ExceptionRecord exception;
    exception.code = 0x80000003u;
    ContextRecord context;
    ucontext_t uc;
    if (getcontext(&uc) == 0) {
        fill_context(&uc, context);
        exception.address = context.ip;
    }
    unhandled_filter(exception, &context);
}

}  // namespace

int32_t unhandled_filter(const ExceptionRecord& exception, const ContextRecord* context) {
    // A second fault while the first is handled gets the default handling,
    // once the first thread's log is whole.
    if (!claim_filter()) return 0;
    // The process's own end requests wait until the log is written.
    // (The console break signal has no counterpart here.)
    constexpr int kQuiet[] = {SIGABRT, SIGINT, SIGTERM};
    for (int s : kQuiet) std::signal(s, SIG_IGN);
    // The filter is out of use from here on (claimed); the fault signals
    // keep this handler until the log is written, so that another thread's
    // fault waits for it instead of ending the process under the writer.
    cvn::util::set_assertion_hook(nullptr);
    State& st = state();
    void* process_state = st.proc.state_var != nullptr ? *st.proc.state_var : nullptr;
    int32_t answer = 0;
    if (exception.code == kConsoleInterrupt) {
        if (st.proc.on_interrupt != nullptr) answer = st.proc.on_interrupt(process_state);
    } else {
        write_exception_log(&exception, context);
        if (st.proc.after_log != nullptr) answer = st.proc.after_log(process_state);
    }
    remove_filter();
    for (int s : kQuiet) std::signal(s, SIG_DFL);
    g_filter_done = true;
    return answer;
}

}  // namespace cvn::util::xcpt

using namespace cvn::util::xcpt;

CVNUTIL_API void nxXcptSetXcptProc(const CvnXcptProc* proc) {
    if (proc == nullptr) return;
    std::memcpy(&state().proc, proc, sizeof *proc);
    update_interrupt_handler();
}

CVNUTIL_API uint8_t nxXcptSetOverwrite(uint8_t overwrite) {
    state().overwrite = overwrite;
    return overwrite;
}

CVNUTIL_API void nxXcptRegisterHandlerDiagProc(void) {
    State& st = state();
    if (st.once != 0) return;
    st.once = 1;
    // Only the value "1" itself keeps the handler out (a debugger wants the
    // fault).
    const char* debug = std::getenv("DEBUG_ASSERT");
    if (debug != nullptr && debug[0] == '1' && debug[1] == '\0') return;
    stack_t alt{};
    alt.ss_sp = g_alt_stack;
    alt.ss_size = sizeof g_alt_stack;
    sigaltstack(&alt, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = on_fault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < kSignalCount; ++i) sigaction(kFaultSignals[i], &sa, &g_previous[i]);
    cvn::util::set_assertion_hook(on_assertion);
    g_installed = true;
    update_interrupt_handler();
}

CVNUTIL_API void* nxXcptDeregisterHandlerDiagProc(void) {
    if (!g_installed) return nullptr;
    for (std::size_t i = 0; i < kSignalCount; ++i) sigaction(kFaultSignals[i], &g_previous[i], nullptr);
    cvn::util::set_assertion_hook(nullptr);
    g_installed = false;
    update_interrupt_handler();
    return reinterpret_cast<void*>(&on_fault);
}

CVNUTIL_API void nxXcptRegisterHandlerDiag(void*) {}
CVNUTIL_API void nxXcptDeregisterHandlerDiag(void) {}

CVNUTIL_API CvnSignalHandler nxXcptRegisterHandler(int32_t signal_number, CvnSignalHandler handler) {
    CvnSignalHandler before = std::signal(signal_number, handler);
    if (before == SIG_ERR) std::printf("Failed to set signal=%ld.\n", static_cast<long>(signal_number));
    return before;
}

CVNUTIL_API CvnSignalHandler nxXcptDeregisterHandler(int32_t signal_number) {
    return std::signal(signal_number, SIG_DFL);
}

CVNUTIL_API void nxXcptAssertParamsSet(uint32_t id, uint32_t arg1, uint32_t arg2, uint32_t arg3,
                                       uint32_t arg4, const char* condition, const char* file,
                                       uint32_t line) {
    state().assertion = Assertion{id, {arg1, arg2, arg3, arg4}, condition, file, line};
}

CVNUTIL_API uint16_t nxXcptOpCode(const char* name) {
    if (name == nullptr) return 0;
    if (strncasecmp(name, "access", 6) == 0) return 4;
    if (strncasecmp(name, "zero", 4) == 0) return 5;
    return 0;
}

// A real write to address 0, hidden from the compiler and from the
// sanitizers (which would report it before the fault happens). The address
// is read back through a volatile pointer, so the compiler cannot see that
// it is null and make a trap of the store; the object written is volatile
// too, so the store cannot be dropped as dead either (with only the pointer
// volatile, an optimizing build removes the write and nothing faults).
CVNUTIL_API __attribute__((noinline, no_sanitize("address", "undefined"))) void nxXcptTestAccess(void) {
    volatile int* volatile target = nullptr;
    *target = 0;
}

CVNUTIL_API void nxXcptTestZero(void) {
    const double a = 5, b = 0, c = 0;
    std::printf("nxXcptTestZero: %f/%f=%f\n", a, b, c);
}
