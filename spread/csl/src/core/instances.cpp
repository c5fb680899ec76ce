// Layer instances: cslInit and cslTerminate, instance numbering, the record
// that starts each instance's client-API instance, the instance lookup and
// the unload step that ends every instance left.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "export_guard.hpp"
#include "cell_blocks.hpp"
#include "neighbours.hpp"
#include "sheet_testing.hpp"
#include "cvn/status.hpp"
#include "cvn/sys_paths.hpp"
#include "cvn/winui/window.hpp"
#include "cvnapi.h"
#include "instance_hooks.hpp"
#include "layer_state.hpp"
#include "memory.hpp"
#include "text_util.hpp"
#include "timers.hpp"

namespace cvn::sheet {

namespace {

// The process-wide counter: instances are numbered 1, 2, 3 ... in order of
// creation; once it has wrapped to 0 the smallest free number is taken.
// Guarded by the instance-list lock.
std::uint16_t g_counter = 1;

bool number_in_use(std::uint16_t n) {
    for (const CslInstance* i = global_state()->first_instance; i != nullptr; i = i->next)
        if (i->number == n) return true;
    return false;
}

// Requires the instance-list lock. 0 when every number is in use.
std::uint16_t next_number() {
    if (g_counter != 0) return g_counter++;
    for (std::uint32_t n = 1; n <= 0xFFFF; ++n)
        if (!number_in_use(static_cast<std::uint16_t>(n))) return static_cast<std::uint16_t>(n);
    return 0;
}

// The client API's allocator form over the layer's memory services.
std::int32_t api_alloc(std::uint32_t size, void** block) {
    if (size > INT32_MAX) {
        if (block != nullptr) *block = nullptr;
        return CSL_NO_MEMORY;
    }
    return CSLAlloc(static_cast<std::int32_t>(size), block);
}
std::int32_t api_realloc(std::uint32_t size, void** block) {
    if (size > INT32_MAX) return CSL_NO_MEMORY;
    return CSLRealloc(static_cast<std::int32_t>(size), block);
}
std::int32_t api_free(void* block) {
    return CSLFree(block);
}

CvnInitRec build_api_init(const CslInstance& inst) {
    CvnInitRec r{};
    r.api_version = CVNAPI_VERSION;
    // The user context names the instance by its number: the record's
    // field is 32 bits wide, an instance context's address is not.
    r.user_context = inst.number;
    r.max_contexts = 250;
    r.max_buffer_size = 0xFFFFFFFFu;
    r.local_path = nullptr;
    // The message database beside the layer when it is there; otherwise, or
    // when the environment names one, none: the client API then finds it as
    // for any program (PEVRAMSGPATH, PEVRAPATH, the copy installed with the
    // libraries), so an installed layout opens without settings.
    const GlobalState* g = global_state();
    const bool env_names_it = std::getenv("PEVRAMSGPATH") != nullptr || std::getenv("PEVRAPATH") != nullptr;
    struct stat st {};
    const bool beside = g != nullptr && g->msgdb_path != nullptr &&
                        ::stat(sys::map_path(g->msgdb_path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    r.message_db_path = !env_names_it && beside ? g->msgdb_path : nullptr;
    r.alloc_fn = &api_alloc;
    r.realloc_fn = &api_realloc;
    r.free_fn = &api_free;
    r.message_fn = &CSLErrorFunc;
    r.help_file = inst.help_file;
    r.reserved = nullptr;
    return r;
}

void unlink_instance(CslInstance* inst) {
    // Packed records: links are read and written by value, never through
    // a pointer to the field.
    CVN_ASSERT(instance_lock().held_by_me());
    GlobalState* g = global_state();
    if (g->first_instance == inst) {
        g->first_instance = inst->next;
        return;
    }
    for (CslInstance* p = g->first_instance; p != nullptr; p = p->next) {
        if (p->next == inst) {
            p->next = inst->next;
            return;
        }
    }
    CVN_ASSERT(!"an instance being removed is on the list");
}

}  // namespace

CslInstance* find_instance(std::uint16_t number) noexcept {
    GlobalState* g = global_state();
    if (g == nullptr) return nullptr;
    InstanceListHold hold;
    CslInstance* found = nullptr;
    for (CslInstance* i = g->first_instance; i != nullptr; i = i->next) {
        if (i->number == number) {
            found = i;
            g->current_api_instance = i->api_instance;
            break;
        }
    }
    return found;
}

void end_instance(CslInstance& inst, std::int32_t host_gone) {
    // Connected sheets log out; then the concerns give back what they hold
    // for the instance: the add-in hooks are removed after the logouts, then
    // the sheet and database records go (the instance would otherwise leave
    // them behind), and the request builder with any buffer.
    end_cell_session(inst);
    for (CslSheetConnection* s = inst.first_sheet; s != nullptr; s = s->next) {
        stop_sheet_timers(*s);
        if (s->context != nullptr) {
            (void)CvnLogout(s->context);
            s->context = nullptr;
            s->connected = 0;
        }
    }
    run_instance_hooks(InstanceEvent::Ending, &inst, host_gone);
    run_instance_hooks(InstanceEvent::Freeing, &inst, host_gone);
    if (inst.api_instance != nullptr) {
        (void)CvnTerm(inst.api_instance);
        inst.api_instance = nullptr;
    }
}

namespace {

// Ends a listed instance, takes it off the list and frees its block; the
// instance leaves the list even when ending it fails part way.
void remove_instance(CslInstance* inst) {
    struct Unlist {
        CslInstance* inst;
        CVN_HINSTANCE api;
        ~Unlist() {
            GlobalState* g = global_state();
            const CslBlockPtr<CslInstance> owned(inst);
            std::lock_guard guard(instance_lock());
            unlink_instance(inst);
            --g->instance_count;
            if (g->current_api_instance == api) g->current_api_instance = nullptr;
        }
    } unlist{inst, inst->api_instance};
    end_instance(*inst, 0);
}

}  // namespace

void layer_detach() {
    GlobalState* g = global_state();
    if (g == nullptr) return;
    // No message box while the process ends.
    g->options.message_level = 4;
    g->options.message_threshold = 9;
    std::lock_guard hold(instance_lock());
    while (CslInstance* inst = g->first_instance) {
        g->first_instance = inst->next;
        const CslBlockPtr<CslInstance> owned(inst);
        --g->instance_count;
        end_instance(*inst, 1);
    }
}

namespace testing {
void seed_instance_counter(std::uint16_t value) noexcept {
    std::lock_guard guard(instance_lock());
    g_counter = value;
}
void detach() noexcept {
    layer_detach();
}
CslInstance* instance(std::uint16_t number) noexcept {
    return find_instance(number);
}
CvnInitRec api_init_record(const CslInstance& instance) noexcept {
    return build_api_init(instance);
}
}  // namespace testing

}  // namespace cvn::sheet

using namespace cvn::sheet;

CVNSHEET_API int32_t cslInit(const CslInitRecord* init, uint16_t* number) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        GlobalState* g = global_state();
        if (g == nullptr) return CSL_NO_GLOBAL_STATE;
        if (init == nullptr || number == nullptr) return CSL_BAD_ITEM;
        const bool interactive = init->adapterMode == CSL_MODE_INTERACTIVE;
        if (interactive && g->options.display_banner != 0)
            run_instance_hooks(InstanceEvent::Opening, nullptr);
        {
            // The neighbour libraries are bound once in the process, under
            // the lock, before any instance calls them.
            std::lock_guard bind(instance_lock());
            bind_neighbours();
        }
        std::uint32_t select_message = 0;
        if (interactive) {
            neighbours().mlbInitialize();
            select_message = cvn::winui::register_window_message("cVNMemberSelect");
        }

        std::unique_lock hold(instance_lock());
        // The system draws the three-dimensional look itself: no library to
        // hold. The process's fields change under the lock, and only when
        // they differ, since other instances' threads read them meanwhile.
        if (g->builtin_look != 1) g->builtin_look = 1;
        if (g->look_library != nullptr) g->look_library = nullptr;
        if (interactive) {
            if (g->look_set_up != 1) g->look_set_up = 1;
            if (g->member_select_message != select_message) g->member_select_message = select_message;
        }
        void* block = nullptr;
        if (CSLAlloc(static_cast<std::int32_t>(sizeof(CslInstance)), &block) != 0) return CSL_NO_MEMORY;
        // Freed on every way out until the instance joins the list.
        CslBlockPtr<CslInstance> inst(static_cast<CslInstance*>(block));
        inst->number = next_number();
        // Failed numbering keeps no instance, in either mode.
        if (inst->number == 0) return CSL_NO_FREE_INSTANCE;
        copy_cut(
            inst->help_file, sizeof inst->help_file,
            std::string_view(init->helpFilePath, strnlen(init->helpFilePath, sizeof init->helpFilePath)));
        inst->adapterMode = init->adapterMode;
        inst->messageUserData = init->messageUserData;
        inst->callbacks = init->callbacks;
        inst->reserved372 = init->reserved348;
        inst->reserved376 = init->reserved352;
        inst->reserved388 = init->reserved372;
        inst->maxRows = init->maxRows;
        inst->maxColumns = init->maxColumns;
        std::memcpy(inst->file_extension, init->fileExtension, sizeof inst->file_extension);
        inst->file_extension[sizeof inst->file_extension - 1] = '\0';
        inst->hostVersion = init->hostVersion;

        const CvnInitRec api = build_api_init(*inst);
        CVN_HINSTANCE api_instance = nullptr;  // the packed field is not aligned for a pointer store
        const std::int32_t rc = CvnInit(&api, &api_instance);
        inst->api_instance = api_instance;
        // A client-API start that delivers a working instance with its
        // warning (the client id file could not be made) is kept in
        // interactive mode: the user has been told, and the spreadsheet goes
        // on. Without a user interface, and for every start that delivers
        // no instance, the start fails and keeps nothing.
        if (rc != 0 && !(interactive && api_instance != nullptr)) {
            if (api_instance != nullptr) (void)CvnTerm(api_instance);
            return rc;
        }
        // The list owns the instance from here; cslTerminate ends it.
        CslInstance* const listed = inst.release();
        ++g->instance_count;
        if (g->first_instance == nullptr) {
            g->first_instance = listed;
        } else {
            CslInstance* last = g->first_instance;
            while (last->next != nullptr) last = last->next;
            last->next = listed;
        }
        g->current_api_instance = listed->api_instance;
        hold.unlock();
        // The instance is ended at the process's end if the host does not.
        arrange_process_end();
        try {
            run_instance_hooks(InstanceEvent::Started, listed);
            if (interactive) run_instance_hooks(InstanceEvent::StartedInteractive, listed);
        } catch (...) {
            // A start that cannot finish keeps no instance.
            remove_instance(listed);
            throw;
        }
        *number = listed->number;
        return 0;
    });
}

CVNSHEET_API int32_t cslTerminate(uint16_t number) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        CslInstance* inst = find_instance(number);
        if (inst == nullptr) return CSL_UNKNOWN_INSTANCE_TERM;
        remove_instance(inst);
        // The idle table chunks give their pages back at the end.
        release_idle_cell_blocks();
        return 0;
    });
}
