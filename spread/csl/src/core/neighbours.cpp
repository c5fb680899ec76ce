// The neighbour-services table: defaults that answer "not available", and
// the binding of the neighbour libraries found in the layer's own folder.
#include "neighbours.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <string_view>

#include "cvn/status.hpp"
#include "layer_state.hpp"

namespace cvn::sheet {

namespace {

// Left undefined on purpose of the specialisations below: a slot that is not a plain function
// pointer does not compile.
template <class F>
struct NotAvailable;
template <class R, class... A>
struct NotAvailable<R (*)(A...)> {
    static R call(A...) { return CSL_DIALOG_FAILED; }
};
// A void service has no status to return, so its default just does nothing.
template <class... A>
struct NotAvailable<void (*)(A...)> {
    static void call(A...) {}
};
// The function's address also serves as a mark: the bind functions compare a slot with it to see
// whether it is still unbound.
template <class F>
void set_default(F& slot) {
    slot = &NotAvailable<F>::call;
}

// The style store's defaults: no styles exist without it.
std::int32_t no_read_styles(CslSheetConnection*) {
    return 0;
}
std::int32_t no_apply_styles(std::uint32_t, void*, void*, CslCellStyle** out) {
    // The output is cleared so that a caller who reads it after the 0 status finds no style rather
    // than an old value.
    if (out != nullptr) *out = nullptr;
    return 0;
}
std::int32_t no_dim_style(const char*, void*, void** entry) {
    // Unlike the two defaults above, this one returns 1, and it clears the entry as well.
    if (entry != nullptr) *entry = nullptr;
    return 1;
}
// Style records come from CSLAlloc; without the store none has inner blocks.
std::int32_t free_cell_style(CslCellStyle** style) {
    if (style != nullptr) {
        // The caller's pointer is nulled after the free, so CSLFreeSSInfo writes null back into
        // the cell and a second call frees nothing.
        CSLFree(*style);
        *style = nullptr;
    }
    return 0;
}
std::int32_t free_styles(void** set) {
    if (set != nullptr) {
        CSLFree(*set);
        *set = nullptr;
    }
    return 0;
}

// The table starts zeroed, and a slot without a line here would stay null and crash its caller, so
// a new service needs its default added. The five style slots set by hand need outputs or results
// that the general default does not give.
Neighbours make_defaults() {
    Neighbours n{};
    set_default(n.mlbInitialize);
    set_default(n.mslCreate);
    set_default(n.mslDestroy);
    set_default(n.mslGetDimension);
    set_default(n.mslSetDefaultDim);
    set_default(n.mslSetSSMode);
    set_default(n.mslSetSSAcross);
    set_default(n.mslSetUseAliases);
    set_default(n.mslSetAliasTable);
    set_default(n.mslSetSavePrompt);
    set_default(n.mslSetLatestDTSMbr);
    set_default(n.mslSetVersion);
    set_default(n.mslDisplayDialog);
    set_default(n.mslGetActiveDim);
    set_default(n.mslGetListFromDim);
    set_default(n.mslGetSSAcross);
    set_default(n.mslGetSSInsert);
    set_default(n.suiOptionsDialog);
    set_default(n.suiCascadeDialog);
    set_default(n.suiLRegLoginDlg);
    n.vicReadStyles = &no_read_styles;
    n.vicApplyStyles = &no_apply_styles;
    n.vicFindDimStyle = &no_dim_style;
    n.vicFreeCellStyle = &free_cell_style;
    n.vicFreeStyles = &free_styles;
    set_default(n.vicSetStyleOption);
    set_default(n.vicGetStyleOption);
    set_default(n.PerformV2XQuery);
    set_default(n.CvnDataWizard);
    set_default(n.anxObjectManager);
    set_default(n.CvnDTInit);
    set_default(n.CvnDTOpen);
    set_default(n.CvnDTGetHeaderInfo);
    set_default(n.CvnDTGetData);
    set_default(n.CvnDTClose);
    set_default(n.CvnDTExit);
    return n;
}

// The layer's file name is its SONAME; its neighbours' are alike.
static_assert(std::string_view(CSL_MODULE_FILE) == "libcvnsheet" CVN_SONAME_SUFFIX);

// A library of the layer's own folder by its SONAME (lib<name>.so.<major>),
// loaded by absolute path; null when the file is not there or does not
// load. Libraries stay loaded.
void* open_neighbour(const char* name) {
    // For "cvnanx" this gives the layer's folder, then "/libcvnanx", then the suffix. The absolute
    // path keeps the loader from searching its usual directories.
    const std::string path = own_folder() + "/lib" + name + CVN_SONAME_SUFFIX;
    // An absent library is an ordinary case and ends here without a loader call.
    if (::access(path.c_str(), F_OK) != 0) return nullptr;
    // RTLD_NOW makes a library with unresolved functions fail here, where the defaults can remain,
    // and not at a later call. RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded
    // afterwards.
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

template <class F>
void bind_name(void* lib, F& slot, const char* name, F default_slot) {
    if (lib == nullptr || slot != default_slot) return;  // a fake installed by a test stays
    // A name the library does not export leaves the default in place, so a table can be partly
    // bound. The cast checks nothing: the slot's type must match the exported function.
    if (void* sym = ::dlsym(lib, name)) slot = reinterpret_cast<F>(sym);
}
// For slots whose default is the general one; a slot with its own default must name it in the
// longer form.
template <class F>
void bind_name(void* lib, F& slot, const char* name) {
    bind_name(lib, slot, name, &NotAvailable<F>::call);
}

// cvnsheetui and cvnclues export their ordinal tables through
// suiOrdinalEntry and vicOrdinalEntry, which answer a CslOrdinalEntry.
using OrdinalLookup = const CslOrdinalEntry* (*)(std::uint16_t);
template <class F>
void bind_ordinal(OrdinalLookup lookup, F& slot, std::uint16_t ordinal, F default_slot) {
    // The lookup is null when the library does not export its entry function; each slot then keeps
    // its default.
    if (lookup == nullptr || slot != default_slot) return;
    const CslOrdinalEntry* e = lookup(ordinal);
    // An unknown ordinal and an entry without an address are treated alike: the slot is not
    // changed.
    if (e != nullptr && e->address != nullptr) slot = reinterpret_cast<F>(e->address);
}
template <class F>
void bind_ordinal(OrdinalLookup lookup, F& slot, std::uint16_t ordinal) {
    bind_ordinal(lookup, slot, ordinal, &NotAvailable<F>::call);
}

// Whether the table has been bound since the defaults were put in; under
// the instance-list lock.
bool g_bound = false;

}  // namespace

// Built on first use, so it is ready even for a caller running during static initialisation. The
// reference is to the one live table, and writing a slot through it changes the service for the
// whole process.
Neighbours& neighbours() noexcept {
    static Neighbours n = make_defaults();
    return n;
}

// The hold works whether or not this thread already has the lock, and the table and g_bound change
// under it together. Libraries already loaded are not closed, so a later bind opens them again.
void restore_default_neighbours() noexcept {
    InstanceListHold hold;
    neighbours() = make_defaults();
    g_bound = false;  // the next instance binds them again
}

void bind_neighbours() {
    // The caller takes the lock; this function does not, as the lock is not re-entrant.
    CVN_ASSERT(instance_lock().held_by_me());
    if (g_bound) return;
    // Set before the work, so a library that is missing or fails to load is not tried again for
    // each new instance.
    g_bound = true;
    Neighbours& n = neighbours();
    if (void* lib = open_neighbour("cvnmbrlist")) bind_name(lib, n.mlbInitialize, "mlbInitialize");
    if (void* lib = open_neighbour("cvnmbrsel")) {
        bind_name(lib, n.mslCreate, "mslCreate");
        bind_name(lib, n.mslDestroy, "mslDestroy");
        bind_name(lib, n.mslGetDimension, "mslGetDimension");
        bind_name(lib, n.mslSetDefaultDim, "mslSetDefaultDim");
        bind_name(lib, n.mslSetSSMode, "mslSetSSMode");
        bind_name(lib, n.mslSetSSAcross, "mslSetSSAcross");
        bind_name(lib, n.mslSetUseAliases, "mslSetUseAliases");
        bind_name(lib, n.mslSetAliasTable, "mslSetAliasTable");
        bind_name(lib, n.mslSetSavePrompt, "mslSetSavePrompt");
        bind_name(lib, n.mslSetLatestDTSMbr, "mslSetLatestDTSMbr");
        bind_name(lib, n.mslSetVersion, "mslSetVersion");
        bind_name(lib, n.mslDisplayDialog, "mslDisplayDialog");
        bind_name(lib, n.mslGetActiveDim, "mslGetActiveDim");
        bind_name(lib, n.mslGetListFromDim, "mslGetListFromDim");
        bind_name(lib, n.mslGetSSAcross, "mslGetSSAcross");
        bind_name(lib, n.mslGetSSInsert, "mslGetSSInsert");
    }
    if (void* lib = open_neighbour("cvnsheetui")) {
        auto lookup = reinterpret_cast<OrdinalLookup>(::dlsym(lib, "suiOrdinalEntry"));
        bind_ordinal(lookup, n.suiOptionsDialog, 101);
        bind_ordinal(lookup, n.suiCascadeDialog, 102);
        bind_ordinal(lookup, n.suiLRegLoginDlg, 104);
    }
    if (void* lib = open_neighbour("cvnclues")) {
        auto lookup = reinterpret_cast<OrdinalLookup>(::dlsym(lib, "vicOrdinalEntry"));
        // These five pass their own defaults. With the shorter form the comparison would be
        // against the general default, would never match, and the slots would stay unbound.
        bind_ordinal(lookup, n.vicReadStyles, 2, &no_read_styles);
        bind_ordinal(lookup, n.vicApplyStyles, 4, &no_apply_styles);
        bind_ordinal(lookup, n.vicFindDimStyle, 5, &no_dim_style);
        bind_ordinal(lookup, n.vicFreeCellStyle, 6, &free_cell_style);
        bind_ordinal(lookup, n.vicFreeStyles, 8, &free_styles);
        bind_ordinal(lookup, n.vicSetStyleOption, 10);
        bind_ordinal(lookup, n.vicGetStyleOption, 11);
    }
    if (void* lib = open_neighbour("cvnv2compat")) bind_name(lib, n.PerformV2XQuery, "PerformV2XQuery");
    if (void* lib = open_neighbour("cvnwizard")) bind_name(lib, n.CvnDataWizard, "CvnDataWizard");
    if (void* lib = open_neighbour("cvnanx")) bind_name(lib, n.anxObjectManager, "anxObjectManager");
    // The order matters: a slot filled from cvndt no longer equals its default, so cvndtapi
    // supplies just the names that cvndt did not.
    for (const char* name : {"cvndt", "cvndtapi"}) {
        if (void* lib = open_neighbour(name)) {
            bind_name(lib, n.CvnDTInit, "CvnDTInit");
            bind_name(lib, n.CvnDTOpen, "CvnDTOpen");
            bind_name(lib, n.CvnDTGetHeaderInfo, "CvnDTGetHeaderInfo");
            bind_name(lib, n.CvnDTGetData, "CvnDTGetData");
            bind_name(lib, n.CvnDTClose, "CvnDTClose");
            bind_name(lib, n.CvnDTExit, "CvnDTExit");
        }
    }
}

}  // namespace cvn::sheet
