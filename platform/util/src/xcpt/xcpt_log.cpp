// The exception log writer: finds the failing process's names, opens
// logNNNNN.xcp owner-only under PEVRAPATH, writes the header, the exception,
// the registers and the stack, then the report sections, and reports it.
//
// It runs inside the fault handler: every buffer is static and allocated
// before the fault, the file is written with plain system calls, and the
// core sections take no lock. The report sections call into the rest of
// the library; a watchdog alarm ends the process should one of them block
// on a lock the faulting code held (a fault inside the allocator), so the
// log written so far is kept.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cvnsys.h"
#include "xcpt_reports.hpp"
#include "xcpt_state.hpp"

namespace cvn::util::xcpt {
namespace {

constexpr unsigned kWatchdogSeconds = 20;
constexpr std::size_t kRootBytes = 121;
constexpr std::size_t kPathBytes = 512;
constexpr std::uint32_t kLastLogNumber = 99999;
constexpr int kMaxFrames = 30;
constexpr std::size_t kMaxDumpBytes = 4096;

char g_text[2048];          // one formatted line
char g_path[kPathBytes];    // the log path as the system spells it
char g_mapped[kPathBytes];  // the same as a file system path

struct Name {
    std::uint32_t code;
    const char* text;
};
constexpr Name kNames[] = {
    {0x80000002u, "Data Type Misalignment"},
    {0x80000003u, "Breakpoint"},
    {0x80000004u, "Single Step"},
    {0xC0000005u, "Access Violation"},
    {0xC0000006u, "Page Read Error"},
    {0xC000001Du, "Illegal Instruction"},
    {0xC0000025u, "Noncontinuable Exception"},
    {0xC0000026u, "Invalid Disposition"},
    {0xC000008Cu, "Array Bounds Exceeded"},
    {0xC000008Du, "Float Denormalized Operand"},
    {0xC000008Eu, "Float Divide By Zero"},
    {0xC000008Fu, "Float Inexact Result"},
    {0xC0000090u, "Float Invalid Operation"},
    {0xC0000091u, "Float Overflow"},
    {0xC0000092u, "Float Invalid Stack Operation"},
    {0xC0000093u, "Float Underflow"},
    {0xC0000094u, "Integer Divide By Zero"},
    {0xC0000095u, "Integer Overflow"},
    {0xC0000096u, "Privileged Instruction"},
    {0xC00000FDu, "Bad Stack"},
    {0xC000013Au, "Signal"},
};

const char* exception_name(std::uint32_t code) {
    for (const Name& n : kNames)
        if (n.code == code) return n.text;
    return "Unknown";
}

void write_all(int fd, const char* text, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;  // write errors on the log are ignored
        text += w;
        n -= static_cast<std::size_t>(w);
    }
}

__attribute__((format(printf, 1, 2))) void print_out(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(g_text, sizeof g_text, format, args);
    va_end(args);
    if (n > 0) write_all(STDOUT_FILENO, g_text, std::strlen(g_text));
}

// Appends to a fixed buffer, cutting at its end.
void append(char* buf, std::size_t size, const char* text) {
    const std::size_t have = strnlen(buf, size);
    if (have + 1 >= size) return;
    std::size_t n = std::strlen(text);
    if (n > size - 1 - have) n = size - 1 - have;
    std::memcpy(buf + have, text, n);
    buf[have + n] = '\0';
}

// The system's path spelling as a file system path: "\" becomes "/" and a
// drive prefix is dropped.
void map_path(const char* path, char* out, std::size_t size) {
    if (((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':') path += 2;
    std::size_t i = 0;
    for (; path[i] != '\0' && i + 1 < size; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
    out[i] = '\0';
}

struct Names {
    bool agent = false;
    void* process_state = nullptr;
    void* message_context = nullptr;
    CvnHostRequestContext* request_context = nullptr;
    const char* server = nullptr;
    const char* application = nullptr;
    const char* database = nullptr;
};

const void* read_pointer(const void* at) {
    const void* p = nullptr;
    std::memcpy(&p, at, sizeof p);
    return p;
}

void find_names(State& st, Names& n) {
    n.agent = st.proc.is_agent != 0;
    n.process_state = st.proc.state_var != nullptr ? *st.proc.state_var : nullptr;
    if (n.agent) {
        if (n.process_state != nullptr)
            n.message_context = static_cast<CvnHostAgentState*>(n.process_state)->message_context;
        // Field 25 holds A, A holds B, B holds the record with the server
        // name at offset 13.
        if (const void* a = st.proc.db_info_arg; a != nullptr)
            if (const void* b = read_pointer(a); b != nullptr)
                if (const void* rec = read_pointer(b); rec != nullptr)
                    n.server = static_cast<const char*>(rec) + 13;
        return;
    }
    auto* app = static_cast<CvnHostAppState*>(n.process_state);
    if (app == nullptr) return;
    n.application = app->app_name;
    if (app->slots != nullptr && app->contexts != nullptr) {
        const int entries = app->thread_n + 2;
        for (int i = 0; i < entries; ++i) {
            if (app->slots[i].thread_id != st.thread_id) continue;
            n.request_context = &app->contexts[i];
            n.message_context = n.request_context->message_context;
            if (const CvnHostDatabase* db = n.request_context->database; db != nullptr) n.database = db->name;
            break;
        }
    }
}

// Messages through the host's message function when it and a message
// context exist; else printed.
bool can_message(const State& st, const Names& n) {
    return st.proc.message != nullptr && n.message_context != nullptr;
}

int open_log(const State& st, const Names& n) {
    char root[kRootBytes] = {};
    log_root(root, sizeof root);
    const bool has_app = n.application != nullptr && n.application[0] != '\0';
    const bool has_db = has_app && n.database != nullptr && n.database[0] != '\0';
    for (std::uint32_t number = 1; number <= kLastLogNumber; ++number) {
        g_path[0] = '\0';
        append(g_path, sizeof g_path, root);
        append(g_path, sizeof g_path, "\\");
        if (has_app) {
            append(g_path, sizeof g_path, "app\\");
            append(g_path, sizeof g_path, n.application);
            append(g_path, sizeof g_path, "\\");
            if (has_db) {
                append(g_path, sizeof g_path, n.database);
                append(g_path, sizeof g_path, "\\");
            }
        }
        char name[16];
        std::snprintf(name, sizeof name, "log%5.5ld.xcp", static_cast<long>(number));
        append(g_path, sizeof g_path, name);
        map_path(g_path, g_mapped, sizeof g_mapped);
        // Never through a link: a link planted at the name (by another user,
        // in overwrite mode) would have the log truncate and fill its target.
        // Such a name cannot be opened, and the next number is tried.
        const int mode = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (st.overwrite != 0 ? 0 : O_EXCL);
        const int fd = ::open(g_mapped, mode, 0600);
        if (fd >= 0) {
            // An old log is emptied only when it is the user's own (or
            // root's) regular file of one name: another user's file at the
            // name (he would read this process's log), or a second name of
            // a file elsewhere, is passed over for the next number.
            struct stat old {};
            if (::fstat(fd, &old) != 0 || !S_ISREG(old.st_mode) ||
                (old.st_uid != ::geteuid() && old.st_uid != 0) || old.st_nlink != 1 ||
                ::ftruncate(fd, 0) != 0) {
                ::close(fd);
                continue;
            }
            fchmod(fd, 0600);  // an old log kept its mode through the truncation
            return fd;
        }
        if (errno == ENOENT || errno == ENOTDIR) break;  // no folder: no number can open
    }
    g_path[0] = '\0';
    return -1;
}

void write_header(Sink& out, State& st, const Names& n) {
    char now[256] = {};
    time_text_now(now, sizeof now);
    out.put("\n----- Exception Error Log Begin -----\n\n");
    out.put("Current Date & Time:   %s\n", now);
    out.put(n.agent ? "Process Type:          Server\n" : "Process Type:          Application\n");
    if (n.application != nullptr)
        out.put("Application Name:      %s\n", n.application);
    else
        out.put("Application Name:      \n");
    if (n.database != nullptr)
        out.put("Database Name:         %s\n", n.database);
    else
        out.put("Database Name:         \n");
    out.put("Exception Log File:    %s\n", g_path);
    if (st.thread_id != 0)
        out.put("Current Thread Id:     %ld\n", static_cast<long>(st.thread_id));
    else
        out.put("Current Thread Id:     Not available.\n");
    Assertion& a = st.assertion;
    if (a.id != 0) {
        out.put("\n\nAssertion Failure - id=%lu condition='%s'\n", static_cast<unsigned long>(a.id),
                a.condition != nullptr ? a.condition : "");
        out.put("                  - line %lu in file %s\n", static_cast<unsigned long>(a.line),
                a.file != nullptr ? a.file : "");
        out.put("                  - arguments [%lu] [%lu] [%lu] [%lu]\n\n\n",
                static_cast<unsigned long>(a.args[0]), static_cast<unsigned long>(a.args[1]),
                static_cast<unsigned long>(a.args[2]), static_cast<unsigned long>(a.args[3]));
        a = Assertion{};
    }
}

unsigned low(std::uintptr_t v) {
    return static_cast<unsigned>(static_cast<std::uint32_t>(v));
}

void write_exception(Sink& out, const ExceptionRecord* e) {
    if (e == nullptr) {
        out.put("Exception information not available.\n\n");
        return;
    }
    out.put("Exception Code:        0x%8.8X=%s\n", e->code, exception_name(e->code));
    out.put("Exception Flags:       0x%8.8X=%s\n", e->flags,
            (e->flags & 1) ? "Non-continuable" : "Continuable");
    out.put("Exception Address:     0x%8.8X\n", low(e->address));
    const std::uint32_t count = e->param_count < kMaxParams ? e->param_count : kMaxParams;
    out.put("Exception Parameters:  %ld\n", static_cast<long>(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        const char* note = "";
        if (e->code == kAccessViolation && i == 0)
            note = e->params[0] == 0 ? "=Read Violation " : "=Write Violation ";
        if (e->code == kAccessViolation && i == 1) note = " (Virtual Address)";
        out.put("Exception Parameter %ld: 0x%8.8X%s\n", static_cast<long>(i), low(e->params[i]), note);
    }
}

bool has(const ContextRecord* c, std::uint32_t group) {
    return (c->flags & group) == group;
}

void write_registers(Sink& out, const ContextRecord* c) {
    out.put("\n----- Machine Registers -----\n\n");
    if (c == nullptr) {
        out.put("Machine registers not available.\n\n");
        return;
    }
    if (has(c, kCtxInteger)) {
        out.put("General Registers:\n");
        out.put("   EAX=0x%8.8X  EBX=0x%8.8X  ECX=0x%8.8X\n", c->eax, c->ebx, c->ecx);
        out.put("   EDX=0x%8.8X  ESI=0x%8.8X  EDI=0x%8.8X\n\n", c->edx, c->esi, c->edi);
    } else {
        out.put("General registers not available.\n\n");
    }
    if (has(c, kCtxControl)) {
        out.put("Control Registers:\n");
        out.put("   CS =0x%8.8X  EIP=0x%8.8X  Flg=0x%8.8X\n", c->cs, c->eip, c->eflags);
        out.put("   SS =0x%8.8X  ESP=0x%8.8X  EBP=0x%8.8X\n\n", c->ss, c->esp, c->ebp);
    } else {
        out.put("Control registers not available.\n\n");
    }
    if (has(c, kCtxSegments)) {
        out.put("Segment Registers:\n");
        out.put("   DS =0x%8.8X  ES =0x%8.8X  FS =0x%8.8X\n", c->ds, c->es, c->fs);
        out.put("   GS =0x%8.8X\n\n", c->gs);
    } else {
        out.put("Segment registers not available.\n\n");
    }
    if (has(c, kCtxFloat)) {
        out.put("Floating Point Registers:\n");
        out.put("   CWD=0x%8.8X  SWD=0x%8.8X  TWD=0x%8.8X\n", c->cwd, c->swd, c->twd);
        out.put("   EOF=0x%8.8X  ESL=0x%8.8X  DOF=0x%8.8X\n", c->eof, c->esl, c->dof);
        out.put("   DSL=0x%8.8X  CRS=0x%8.8X\n\n", c->dsl, c->crs);
        out.put("Register Area (Hex):");
        for (int i = 0; i < 80; ++i) {
            if (i % 10 == 0) out.put("\n  ");
            out.put(" %2.2X", c->fp_area[i]);
        }
        out.put("\n\n");
    } else {
        out.put("Floating point registers not available.\n\n");
    }
    if (has(c, kCtxDebug)) {
        out.put("Debug Registers:\n");
        out.put("   DR0=0x%8.8X  DR1=0x%8.8X  DR2=0x%8.8X\n", c->dr0, c->dr1, c->dr2);
        out.put("   DR3=0x%8.8X  DR6=0x%8.8X  DR7=0x%8.8X\n", c->dr3, c->dr6, c->dr7);
    } else {
        out.put("Debug registers not available.\n\n");
    }
}

// The stack is raw memory of other frames: read without the address
// checks (which would report their guard zones) and without alignment
// checks (a stack pointer need not be word-aligned at a fault).
__attribute__((no_sanitize("address", "undefined"))) std::uintptr_t peek_pointer(std::uintptr_t at) {
    return *reinterpret_cast<const volatile std::uintptr_t*>(at);
}
__attribute__((no_sanitize("address", "undefined"))) std::uint32_t peek_word(std::uintptr_t at) {
    return *reinterpret_cast<const volatile std::uint32_t*>(at);
}

void write_stack(Sink& out, const ContextRecord* c) {
    out.put("\n----- Stack -----\n\n");
    std::uintptr_t start = 0, end = 0;
    bool found = false;
    if (c != nullptr && has(c, kCtxControl)) {
        start = c->sp;
        found = readable_private_region(start, &end);
        if (!found) {
            start = c->bp;
            found = readable_private_region(start, &end);
        }
    }
    if (!found) {
        out.put("Stack not available.\n\n");
        return;
    }
    if (end <= start) end = start + kMaxDumpBytes;
    out.put("Stack Trace:\n");
    out.put("   %2ld: 0x%8.8X\n", 0L, c->eip);
    // Frame chain: each frame holds the caller's frame pointer, then the
    // return address.
    constexpr std::uintptr_t kFrameBytes = 2 * sizeof(std::uintptr_t);
    std::uintptr_t frame = c->bp;
    int frames = 0;
    while (start <= frame && end >= kFrameBytes && frame <= end - kFrameBytes && frames < kMaxFrames) {
        ++frames;
        out.put("   %2ld: 0x%8.8X\n", static_cast<long>(frames),
                low(peek_pointer(frame + sizeof(std::uintptr_t))));
        frame = peek_pointer(frame);
    }
    if (frames == kMaxFrames) out.put("\nStack trace truncated - reached maximum trace depth.\n");

    out.put("\nStack Dump (Hex):");
    const std::uintptr_t size = end - start;
    const std::uintptr_t bytes = size < kMaxDumpBytes ? size : kMaxDumpBytes;
    const std::uintptr_t words = bytes / 4;
    for (std::uintptr_t row = 0; row < words; row += 4) {
        char line[128] = {};
        char chars[17] = {};
        const std::uintptr_t at = start + row * 4;
        std::snprintf(line, sizeof line, "\n   0x%8.8X: ", low(at));
        std::size_t nchars = 0;
        for (std::uintptr_t w = 0; w < 4; ++w) {
            char cell[16];
            if (row + w < words) {
                const std::uint32_t word = peek_word(at + w * 4);
                std::snprintf(cell, sizeof cell, " %8.8X", word);
                for (int b = 3; b >= 0; --b) {  // highest address first
                    const unsigned char ch = static_cast<unsigned char>(word >> (8 * b));
                    chars[nchars++] = (ch >= ' ' && ch < 0x7F) ? static_cast<char>(ch) : '.';
                }
            } else {
                std::snprintf(cell, sizeof cell, " %8c", ' ');  // a blank in a word-wide cell
            }
            append(line, sizeof line, cell);
        }
        append(line, sizeof line, "   ");
        append(line, sizeof line, chars);
        out.put("%s", line);
    }
    if (size > kMaxDumpBytes)
        out.put("\n   (Stack dump truncated from %ld to %ld bytes.)\n", static_cast<long>(size),
                static_cast<long>(kMaxDumpBytes));
    out.put("\n");
}

}  // namespace

int32_t xcpt_write_log_line(void* handle, const char* text) {
    if (handle == nullptr) return -1;
    write_all(*static_cast<int*>(handle), text, std::strlen(text));
    return 0;
}

void Sink::put(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_text, sizeof g_text, format, args);
    va_end(args);
    xcpt_write_log_line(&fd, g_text);
}

void write_exception_log(const ExceptionRecord* exception, const ContextRecord* context) {
    State& st = state();
    alarm(kWatchdogSeconds);
    print_out("\n*** Exception occurred ***\n");
    st.thread_id = 0;
    nxThdIdCurGet(&st.thread_id);

    Names names;
    find_names(st, names);
    // An application process whose thread has no message context gets one
    // built here: a copy of the process's session block owned by a blank
    // request context of the process.
    CvnHostRequestContext blank{};
    CvnSessionBlockCopy session_copy{};
    if (!names.agent && names.message_context == nullptr && names.process_state != nullptr) {
        auto* app = static_cast<CvnHostAppState*>(names.process_state);
        if (app->session_block != nullptr) {
            copy_session_block(app->session_block, session_copy, &blank);
            blank.app_state = app;
            blank.message_context = session_copy.bytes;
            names.message_context = session_copy.bytes;
        }
    }
    const bool messages = can_message(st, names);
    if (st.assertion.id != 0) {
        const std::uint32_t id = st.assertion.id;
        if (messages)
            st.proc.message(names.message_context, NXUTIL_XCPT_ASSERT_FAILED, 2, &id, 6, nullptr, 0);
        else
            print_out("Corvane Internal Logic Error [%lu]\n", static_cast<unsigned long>(id));
    }
    Sink out;
    out.fd = open_log(st, names);
    if (out.fd >= 0) {
        if (messages)
            st.proc.message(names.message_context, NXUTIL_XCPT_LOG_CREATING, 2, g_path, 10, nullptr, 0);
        else
            print_out("Exception error log [%s] is being created...\n", g_path);
        write_header(out, st, names);
        write_exception(out, exception);
        write_registers(out, context);
        write_stack(out, context);
        ReportNames report{names.agent,  names.process_state, names.request_context,
                           names.server, names.application,   names.database};
        write_reports(out, st, report);
        out.put("\n----- Exception Error Log End -----\n");
        ::close(out.fd);
    }
    if (messages)
        st.proc.message(names.message_context, NXUTIL_XCPT_LOG_COMPLETED, 2, nullptr, 0, nullptr, 0);
    else
        print_out("Exception error log completed\n");
    std::fflush(nullptr);  // after the log: a stream lock held by the fault cannot cost the log
    alarm(0);
}

}  // namespace cvn::util::xcpt
