// Internal view of an instance: its lifetime, its process-wide helpers
// (random numbers, the sleep of the client id file's retries) and the
// making and freeing of the contexts in its table.
#pragma once

#include <cstdint>

#include "cvn/status.hpp"
#include "cvnapi_base.h"

namespace cvn::api {

// Makes an instance; see CvnInit.
Status init_instance(const CvnInitRec* init, CvnInstanceRec** out);

// Ends a live instance; see CvnTerm.
void term_instance(CvnInstanceRec* instance) noexcept;

// The process's default session block: NULL before the first CvnInit of
// the process, else the block every CvnInit clears and sets up again.
CvnSessionBlock* default_session_block() noexcept;

// The arguments of GCSetLocale and GCGetLocale: the locale CVNLANG names,
// else the system's.
struct LocaleChoice {
    const char* name;
    std::int32_t mode;
};
LocaleChoice locale_choice() noexcept;

// The next value of the library's pseudo-random generator (15 bits).
std::uint32_t next_random() noexcept;
// Seeds the generator.
void seed_random(std::uint32_t seed) noexcept;

// Sleeps ms milliseconds, through the hook tests install.
void sleep_ms(std::uint32_t ms) noexcept;

// Called before each allocation of the instance's own records (instance
// record, session block template, status pair), which CvnInit makes with
// the built-in allocator before the caller's is in place: an answer other
// than 0 fails that allocation with it. NULL removes the hook.
// Process-wide; for tests.
using BuiltinAllocHook = std::int32_t (*)(std::uint32_t size);
void set_builtin_alloc_hook(BuiltinAllocHook hook) noexcept;

// Makes a context in the first free slot of the instance's table: record and
// session block from the built-in allocator, the session block a copy of the
// template (session node cleared) owned by the record, the context id, the
// locale handle, the local flag; registered as live. A full table reports
// 1030006 at level 4 through the template. A server context gets its
// transport session (nxNetNewSession) as well.
Status make_context(CvnInstanceRec& instance, bool local, CvnContextRec** out);

// Unregisters the context, clears its slot when the slot still points to it,
// frees its transport session, session block and record.
void free_context(CvnContextRec* context) noexcept;

// The table slot a context's id names.
inline std::uint16_t context_slot(const CvnContextRec& context) noexcept {
    return static_cast<std::uint16_t>(context.context_id & 0xFF);
}

}  // namespace cvn::api
