// The API instance: CvnInit's steps (init record checks, allocator and
// message callback, locale, context table, paths, transport, client id file,
// live count, instance id) and CvnTerm's, the process's default session
// block, the library's pseudo-random generator and its sleep.
#include "instance.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "api_guard.hpp"
#include "client_id.hpp"
#include "context_hooks.hpp"
#include "call_checks.hpp"
#include "cvn/api/sleep_hook.hpp"
#include "cvn/api_testing.hpp"
#include "cvn/install_layout.hpp"
#include "cvn/session.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnnet_status.h"
#include "cvnnet_transport.h"
#include "cvnsys_file.h"
#include "cvnsys_mem.h"
#include "glob_data.hpp"
#include "handle_registry.hpp"
#include "mbtext32.h"

namespace cvn::api {

namespace {

constexpr std::uint16_t kMaxContexts = 255;
constexpr std::uint32_t kNoLimit = 0xFFFFFFFFu;
constexpr std::size_t kPathMax = 121;
constexpr const char* kDefaultLocalPath = "\\pevra32\\client\\";

// ---- process-wide: default session block, random numbers, sleep ----------

// The default session block serves for messages CvnInit reports before the
// instance's template is ready, and GetDefaultContext hands out its address.
// Its lock guards its reset. Instances may be made on several threads at
// once, so CvnInit never reports through the shared block itself: it takes a
// copy under the lock, and the shared block is only written when its bytes
// differ from the set-up state (a caller changed them), so a reader of the
// address never sees it cleared under its feet.
std::mutex g_default_lock;
CvnSessionBlock g_default_session{};
std::atomic<bool> g_default_made{false};

std::mutex g_random_lock;
std::uint32_t g_random_state = 1;

std::atomic<SleepHook> g_sleep_hook{nullptr};

// Clears the default session block and sets it up (built-in allocator,
// default message callback, no status pair); answers a copy of it, taken
// under the lock, for the caller's own messages.
CvnSessionBlock reset_default_session() noexcept {
    CvnSessionBlock fresh{};
    cvn::net::use_builtin_allocator(fresh);
    fresh.message_fn = &default_message_callback;
    std::lock_guard<std::mutex> hold(g_default_lock);
    if (std::memcmp(&g_default_session, &fresh, sizeof fresh) != 0) g_default_session = fresh;
    g_default_made.store(true);
    return fresh;
}

// The instance's own three records come from the built-in allocator; tests
// may watch (and fail) each of those allocations.
std::atomic<BuiltinAllocHook> g_builtin_alloc_hook{nullptr};

Status builtin_block(std::uint32_t size, void** out) noexcept {
    if (BuiltinAllocHook hook = g_builtin_alloc_hook.load(); hook != nullptr) {
        if (const Status refused(hook(size)); !refused.ok()) return refused;
    }
    return Status(CvnSdMemAlloc(nullptr, 0, size, out));
}

const char* env(const char* name) noexcept {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? v : nullptr;
}

bool ends_with_backslash(std::string_view s) noexcept {
    return !s.empty() && s.back() == '\\';
}

// The folder of the locale files: PEVRAPATH\locale (or \PEVRA\\locale);
// when no such folder exists, the folder of this library.
std::string locale_directory() {
    const char* pevra = env("PEVRAPATH");
    std::string dir = std::string(pevra != nullptr ? pevra : "\\PEVRA\\") + "\\" + "locale";
    CvnSdStatus st{};
    CvnSdFindRec rec{};
    if (CvnSdFileFindFirst(&st, dir.c_str(), CVNSD_ATTR_DIRECTORY, &rec) == CVNSD_FIND_FIRST) {
        Dl_info info{};
        std::string module;
        if (dladdr(reinterpret_cast<void*>(&locale_directory), &info) != 0 && info.dli_fname != nullptr) {
            module = std::string(info.dli_fname).substr(0, kPathMax);
        }
        const std::size_t cut = module.find_last_of("\\/");
        dir = cut == std::string::npos ? std::string() : module.substr(0, cut);
    } else {
        (void)CvnSdFileFindClose(&st, &rec);
    }
    return dir;
}

bool gc_ok(std::int32_t rc) noexcept {
    return rc == GC_OK || rc == GC_ALREADY;
}

// Copies text into a block from the template's allocator with `extra` spare
// bytes past its NUL.
Status copy_text(const CvnSessionBlock& tmpl, std::string_view text, std::size_t extra, char** out) {
    void* block = nullptr;
    if (Status s = cvn::net::session_alloc(tmpl, static_cast<std::uint32_t>(text.size() + 1 + extra), &block);
        !s.ok()) {
        return s;
    }
    auto* p = static_cast<char*>(block);
    std::memcpy(p, text.data(), text.size());
    std::memset(p + text.size(), 0, 1 + extra);
    *out = p;
    return Status();
}

// Everything CvnInit has made so far; undone in reverse unless released.
struct Building {
    CvnInstanceRec* instance = nullptr;
    CvnSessionBlock* tmpl = nullptr;
    CvnSdStatus* pair = nullptr;
    bool glob_attached = false;
    bool gc_started = false;
    bool net_started = false;
    bool counted = false;
    bool released = false;

    ~Building() {
        if (released) return;
        if (counted) remove_live_instance();
        if (instance != nullptr) {
            if (tmpl != nullptr) {
                (void)cvn::net::session_free(*tmpl, instance->contexts);
                (void)cvn::net::session_free(*tmpl, instance->local_path);
                (void)cvn::net::session_free(*tmpl, instance->help_file);
                if (net_started) (void)nxNetTerm(tmpl);
            }
            if (instance->locale_handle != 0) (void)GCReleaseLocale(instance->locale_handle, 0);
        }
        if (gc_started) (void)GCTerm(0);
        (void)CvnSdMemFree(nullptr, pair);
        (void)CvnSdMemFree(nullptr, tmpl);
        (void)CvnSdMemFree(nullptr, instance);
        if (glob_attached) detach_glob_data();
    }
};

// Frees a block of the built-in allocator with its status pair.
struct SdBlockFree {
    CvnSdStatus* pair = nullptr;
    void operator()(void* block) const noexcept { (void)CvnSdMemFree(pair, block); }
};
template <class T>
using SdBlockPtr = std::unique_ptr<T, SdBlockFree>;

// Frees the transport node of a session block that is not yet listed.
struct FreeNetSession {
    void operator()(CvnSessionBlock* session) const noexcept { (void)nxNetFreeSession(session); }
};

template <class T>
Status builtin_alloc(T** out) noexcept {
    void* block = nullptr;
    if (const Status s = builtin_block(sizeof(T), &block); !s.ok()) return s;
    std::memset(block, 0, sizeof(T));
    *out = static_cast<T*>(block);
    return Status();
}

// The agreed marker and check value in the caller-identification record.
bool privileged_caller(const void* record) noexcept {
    if (record == nullptr) return false;
    std::uint16_t marker = 0;
    std::uint32_t check = 0;
    std::memcpy(&marker, record, sizeof marker);
    std::memcpy(&check, static_cast<const std::uint8_t*>(record) + 10, sizeof check);
    const CallerPair pair = caller_pair();
    return marker == pair.marker && check == pair.check;
}

// The message database an instance opens and what named it (for the line
// that tells a user why it cannot be read).
struct MessageDbChoice {
    std::string path;
    const char* source = "the init record";
};

// The message database by the init record's rules: the record's path, else
// PEVRAMSGPATH, else PEVRAPATH\bin\corvane.mdb when that file is there, else
// the copy installed with the libraries, else the PEVRAPATH path (whose open
// then reports the missing file). False when nothing names one.
bool choose_message_db(const CvnInitRec& rec, MessageDbChoice& out) {
    if (rec.message_db_path != nullptr && *rec.message_db_path != '\0') {
        out.path = rec.message_db_path;
        return true;
    }
    if (const char* whole = env("PEVRAMSGPATH"); whole != nullptr) {
        out.path = whole;
        out.source = "PEVRAMSGPATH";
        return true;
    }
    const char* pevra = env("PEVRAPATH");
    const std::string installed = cvn::sys::installed_data_file("corvane.mdb");
    if (pevra != nullptr) {
        out.path = pevra;
        if (!ends_with_backslash(out.path)) out.path += '\\';
        out.path += "bin\\corvane.mdb";
        out.source = "PEVRAPATH";
        struct stat st {};
        if (!installed.empty() && ::stat(cvn::sys::map_path(out.path).c_str(), &st) != 0) {
            out.path = installed;
            out.source = "the libraries' installed copy";
        }
        return true;
    }
    if (installed.empty()) return false;
    out.path = installed;
    out.source = "the libraries' installed copy";
    return true;
}

// A failure of CvnInit before its transport starts (the locale steps) is
// reported through the default session block. Its text comes from the
// message database the instance would have opened, started for this one
// report, so that the user reads what failed and not a missing text.
Status report_before_transport(CvnSessionBlock& fallback, const CvnInitRec& rec, std::uint32_t number,
                               const char* detail = nullptr) {
    const std::uint16_t type = detail != nullptr ? CVN_ARG_STRING : 0;
    MessageDbChoice db;
    if (choose_message_db(rec, db)) {
        CvnSessionBlock texts = fallback;
        CvnSdStatus pair{};
        texts.status_pair = &pair;
        if (nxNetInit(&texts, db.path.c_str()) == 0) {
            const Status s = report(texts, number, CVN_MSG_ERROR, detail, type);
            (void)nxNetTerm(&texts);
            return s;
        }
    }
    return report(fallback, number, CVN_MSG_ERROR, detail, type);
}

// What is wrong with the locale CVNLANG names, and what would do instead.
std::string locale_problem(const LocaleChoice& choice) {
    if (choice.name == nullptr) return "the system's locale (LC_ALL, LC_CTYPE, LANG) cannot be used";
    return std::string("the variable CVNLANG names [") + choice.name +
           "], which is no locale installed here (locale -a lists them); unset CVNLANG for the system's "
           "locale";
}

}  // namespace

LocaleChoice locale_choice() noexcept {
    // An empty CVNLANG names no locale: it is taken as unset.
    const char* lang = std::getenv("CVNLANG");
    if (lang != nullptr && *lang != '\0') return {lang, GC_LOCALE_NAMED};
    return {nullptr, GC_LOCALE_SYSTEM | GC_LOCALE_NAMED};
}

void set_builtin_alloc_hook(BuiltinAllocHook hook) noexcept {
    g_builtin_alloc_hook.store(hook);
}

CvnSessionBlock* default_session_block() noexcept {
    return g_default_made.load() ? &g_default_session : nullptr;
}

void set_sleep_hook(SleepHook hook) noexcept {
    g_sleep_hook.store(hook);
}

void sleep_ms(std::uint32_t ms) noexcept {
    if (SleepHook hook = g_sleep_hook.load(); hook != nullptr) {
        hook(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void seed_random(std::uint32_t seed) noexcept {
    std::lock_guard<std::mutex> hold(g_random_lock);
    g_random_state = seed;
}

std::uint32_t next_random() noexcept {
    std::lock_guard<std::mutex> hold(g_random_lock);
    g_random_state = g_random_state * 214013u + 2531011u;
    return (g_random_state >> 16) & 0x7FFFu;
}

Status init_instance(const CvnInitRec* init, CvnInstanceRec** out) {
    *out = nullptr;
    CvnSessionBlock fallback = reset_default_session();
    if (init == nullptr) return Status(CVNAPI_NO_INIT_RECORD);
    // The record is packed: read its fields by value.
    const CvnInitRec rec = *init;
    if (rec.api_version > CVNAPI_VERSION) return Status(CVNAPI_BAD_VERSION);

    Building b;
    if (Status s = attach_glob_data(); !s.ok()) return s;
    b.glob_attached = true;
    if (live_instance_count() == 0) seed_random(static_cast<std::uint32_t>(std::time(nullptr)) & 0xFFFFu);

    if (Status s = builtin_alloc(&b.instance); !s.ok()) return s;
    if (Status s = builtin_alloc(&b.tmpl); !s.ok()) return s;
    if (Status s = builtin_alloc(&b.pair); !s.ok()) return s;
    CvnInstanceRec& inst = *b.instance;
    CvnSessionBlock& tmpl = *b.tmpl;
    tmpl.status_pair = b.pair;
    inst.session_template = b.tmpl;

    // Locale library: started by every instance, ended by every CvnTerm.
    const std::string locale_dir = locale_directory();
    if (!gc_ok(GCInit(locale_dir.c_str(), 0, 0, 0, 0)))
        return report_before_transport(fallback, rec, CVNAPI_LOCALE_START);
    b.gc_started = true;
    const LocaleChoice choice = locale_choice();
    if (!gc_ok(GCSetLocale(choice.name, choice.mode)))
        return report_before_transport(fallback, rec, CVNAPI_LOCALE_SET, locale_problem(choice).c_str());
    inst.locale_handle = GCGetLocale(choice.name, choice.mode, nullptr);
    if (inst.locale_handle == 0) return report_before_transport(fallback, rec, CVNAPI_LOCALE_HANDLE);

    // The template every context copies.
    tmpl.owner = &inst;
    tmpl.user_context = rec.user_context;
    tmpl.api_version = rec.api_version;
    tmpl.alloc_style = tmpl.realloc_style = tmpl.free_style = CVN_ALLOC_CALLER;
    if (rec.alloc_fn != nullptr) {
        tmpl.alloc_fn.caller = rec.alloc_fn;
    } else {
        tmpl.alloc_fn.builtin = &CvnSdMemAlloc;
        tmpl.alloc_style = CVN_ALLOC_BUILTIN;
    }
    if (rec.realloc_fn != nullptr) {
        tmpl.realloc_fn.caller = rec.realloc_fn;
    } else {
        tmpl.realloc_fn.builtin = &CvnSdMemRealloc;
        tmpl.realloc_style = CVN_ALLOC_BUILTIN;
    }
    if (rec.free_fn != nullptr) {
        tmpl.free_fn.caller = rec.free_fn;
    } else {
        tmpl.free_fn.builtin = &CvnSdMemFree;
        tmpl.free_style = CVN_ALLOC_BUILTIN;
    }
    tmpl.message_fn = rec.message_fn != nullptr ? rec.message_fn : &default_message_callback;

    inst.max_buffer_size = rec.max_buffer_size == 0 ? kNoLimit : rec.max_buffer_size;
    inst.max_contexts =
        (rec.max_contexts == 0 || rec.max_contexts > kMaxContexts) ? kMaxContexts : rec.max_contexts;

    {
        void* table = nullptr;
        const std::size_t bytes = std::size_t{inst.max_contexts} * sizeof(CvnContextRec*);
        if (Status s = cvn::net::session_alloc(tmpl, static_cast<std::uint32_t>(bytes), &table); !s.ok())
            return s;
        std::memset(table, 0, bytes);
        inst.contexts = static_cast<CvnContextRec**>(table);
    }

    // Local path, always ending in "\".
    {
        const char* pevra = env("PEVRAPATH");
        std::string path = (rec.local_path != nullptr && *rec.local_path != '\0') ? rec.local_path
                           : pevra != nullptr                                     ? pevra
                                                                                  : kDefaultLocalPath;
        if (!ends_with_backslash(path)) path += '\\';
        char* text = nullptr;
        if (Status s = copy_text(tmpl, path, 0, &text); !s.ok()) return s;
        inst.local_path = text;
    }

    // Help file and message database.
    {
        const char* pevra = env("PEVRAPATH");
        std::string help;
        if (rec.help_file != nullptr && *rec.help_file != '\0') {
            help = std::string(rec.help_file).substr(0, kPathMax);
        } else if (pevra != nullptr) {
            help = pevra;
            if (!ends_with_backslash(help)) help += '\\';
            help += "bin\\cvnapiw.hlp";
        }
        char* text = nullptr;
        if (Status s = copy_text(tmpl, help, 0, &text); !s.ok()) return s;
        inst.help_file = text;
    }
    MessageDbChoice db;
    if (!choose_message_db(rec, db)) {
        if (rec.message_fn == nullptr)
            std::fprintf(stderr,
                         "No message database: set PEVRAMSGPATH to the corvane.mdb file, or PEVRAPATH "
                         "to the folder whose bin holds it (status %d)\n",
                         static_cast<int>(CVNAPI_NO_MSGDB_PATH));
        return Status(CVNAPI_NO_MSGDB_PATH);
    }
    const std::string& msgdb = db.path;
    const char* msgdb_source = db.source;

    if (const std::int32_t rc = nxNetInit(&tmpl, msgdb.c_str()); rc != 0) {
        // Without a message database no later text can be read: the default
        // output says which file was tried and what named it.
        if (rec.message_fn == nullptr && rc >= CVNNET_NO_MSGDB_NAME && rc <= CVNNET_MSGDB_GROUP)
            std::fprintf(stderr, "Cannot read the message database [%s], named by %s (status %ld)\n",
                         cvn::sys::map_path(msgdb).c_str(), msgdb_source, static_cast<long>(rc));
        return Status(rc);
    }
    b.net_started = true;
    // Named objects the user's programs share could not be had: say which,
    // where and why, and go on with this process's own.
    (void)report_segments_not_made(tmpl);

    Status result;
    const bool existed = ensure_client_id_file(tmpl, &result);
    if (existed && live_instance_count() == 0) clear_login_flag();

    const std::uint16_t count = add_live_instance();
    b.counted = true;
    // The count fills the low byte only: a machine-wide count of 256 or more
    // (many live instances, or counts left behind by crashed processes)
    // must never reach the privileged bit 0x100.
    inst.instance_id = static_cast<std::uint16_t>((next_random() & 0x7E00u) | (count & 0xFFu));
    if (privileged_caller(rec.reserved))
        inst.instance_id = static_cast<std::uint16_t>(inst.instance_id | 0x100u);

    register_instance(&inst);
    b.released = true;
    *out = &inst;
    return result;
}

void term_instance(CvnInstanceRec* instance) noexcept {
    CvnInstanceRec& inst = *instance;
    CvnSessionBlock* tmpl = inst.session_template;
    // Busy contexts first lose their open exchange; local ones are deleted;
    // the others are logged out and freed whatever the server answers.
    for (std::uint16_t slot = 0; slot < inst.max_contexts; ++slot) {
        CvnContextRec* ctx = inst.contexts[slot];
        if (ctx == nullptr) continue;
        if (ctx->pending != CVN_PENDING_IDLE) {
            if (ctx->session->session_node != nullptr) (void)nxNetAsyncDisconnect(ctx->session);
            ctx->pending = CVN_PENDING_IDLE;
        }
        run_context_hooks(ContextEvent::Ending, *ctx);
        free_context(ctx);
    }
    unregister_instance(&inst);
    if (inst.locale_handle != 0) (void)GCReleaseLocale(inst.locale_handle, 0);
    (void)GCTerm(0);
    (void)nxNetTerm(tmpl);
    (void)cvn::net::session_free(*tmpl, inst.contexts);
    (void)cvn::net::session_free(*tmpl, inst.local_path);
    (void)cvn::net::session_free(*tmpl, inst.help_file);
    CvnSdStatus* pair = tmpl->status_pair;
    (void)CvnSdMemFree(nullptr, pair);
    (void)CvnSdMemFree(nullptr, tmpl);
    (void)CvnSdMemFree(nullptr, instance);
    remove_live_instance();
    detach_glob_data();
}

Status make_context(CvnInstanceRec& inst, bool local, CvnContextRec** out) {
    *out = nullptr;
    CvnSessionBlock& tmpl = *inst.session_template;
    std::uint16_t slot = 0;
    while (slot < inst.max_contexts && inst.contexts[slot] != nullptr) ++slot;
    if (slot == inst.max_contexts) {
        const std::uint16_t max = inst.max_contexts;
        return report(tmpl, CVNAPI_NO_FREE_CONTEXT, CVN_MSG_ERROR, &max, CVN_ARG_UINT16);
    }
    CvnSdStatus* pair = tmpl.status_pair;
    // Each block is freed on every way out until the context is listed.
    void* block = nullptr;
    if (const std::int32_t rc = CvnSdMemAlloc(pair, 0, sizeof(CvnContextRec), &block); rc != 0)
        return Status(rc);
    SdBlockPtr<CvnContextRec> ctx(static_cast<CvnContextRec*>(block), SdBlockFree{pair});
    if (const std::int32_t rc = CvnSdMemAlloc(pair, 0, sizeof(CvnSessionBlock), &block); rc != 0)
        return Status(rc);
    SdBlockPtr<CvnSessionBlock> sb(static_cast<CvnSessionBlock*>(block), SdBlockFree{pair});
    std::memset(ctx.get(), 0, sizeof *ctx);
    std::memset(sb.get(), 0, sizeof *sb);
    cvn::net::copy_session_block(tmpl, *sb);
    sb->owner = ctx.get();
    sb->locale_handle = inst.locale_handle;
    ctx->instance = &inst;
    ctx->session = sb.get();
    ctx->context_id =
        static_cast<std::uint16_t>((next_random() & 0x7E00u) | (inst.instance_id & 0x100u) | slot);
    ctx->local = local ? 1 : 0;
    ctx->locale_handle = inst.locale_handle;
    // Declared last, so the node goes before the session block it hangs on.
    std::unique_ptr<CvnSessionBlock, FreeNetSession> node;
    if (!local) {
        if (const std::int32_t rc = nxNetNewSession(sb.get()); rc != 0) return Status(rc);
        node.reset(sb.get());
    }
    register_context(&inst, ctx.get());
    // Listed: the instance's table owns the context and its session from here.
    (void)node.release();
    (void)sb.release();
    CvnContextRec* const made = ctx.release();
    inst.contexts[slot] = made;
    *out = made;
    return Status();
}

void free_context(CvnContextRec* ctx) noexcept {
    // What the families keep for the context goes with it, through its
    // session's allocator while the session is still there.
    if (ctx->session != nullptr) run_context_hooks(ContextEvent::Freeing, *ctx);
    unregister_context(ctx);
    CvnInstanceRec* inst = ctx->instance;
    const std::uint16_t slot = context_slot(*ctx);
    if (inst != nullptr && slot < inst->max_contexts && inst->contexts[slot] == ctx)
        inst->contexts[slot] = nullptr;
    CvnSessionBlock* sb = ctx->session;
    CvnSdStatus* pair = sb != nullptr ? sb->status_pair : nullptr;
    if (sb != nullptr && sb->session_node != nullptr) (void)nxNetFreeSession(sb);
    ctx->instance = nullptr;
    (void)CvnSdMemFree(pair, sb);
    (void)CvnSdMemFree(pair, ctx);
}

}  // namespace cvn::api
