// The flat member selection interface: each export checks its handle and
// arguments, calls one operation of the object and returns its status.
// Nothing but a status leaves: an exception stops here as status 1.
#include <cstring>
#include <new>

#include "cvn/export_guard.hpp"
#include "cvnmbrsel.h"
#include "handle_registry.hpp"
#include "msl_app.hpp"
#include "record_text.hpp"

using cvn::Status;
using cvn::msl::CMemberSelect5;

namespace {

// Turns flat C calls into calls on a CMemberSelect5 and gives the outcome back as an integer
// status. mslCreate puts the object into the registry, guarded finds it there for the later calls
// and runs their body under cvn::guard, and mslDestroy takes it out again. An unknown handle gives
// MSL_BAD_ARGUMENT before the body runs, so it wins over a fault in the other arguments. An
// argument check that fails inside a body returns before a setter is called or an output written,
// and a default Status stands for success.
template <class Body>
std::int32_t guarded(MSL_HANDLE handle, Body&& body) noexcept {
    CMemberSelect5* object = cvn::msl::find_object(handle);
    if (object == nullptr) return MSL_BAD_ARGUMENT;
    return cvn::guard({MSL_FAILURE, MSL_FAILURE}, [&] { return body(*object); });
}

// Only the low byte of a flag argument counts.
int low_byte(std::int32_t flag) {
    return flag & 0xFF;
}

}  // namespace

// No object exists yet, so this cannot go through guarded and catches exceptions itself. The
// output is set to null first; a non-null *handle after a failure status is a live handle, which
// the caller still has to pass to mslDestroy.
CVNMBRSEL_API int32_t mslCreate(CVN_HINSTANCE instance, CVN_HCTX context, MSL_HANDLE* handle) {
    if (handle == nullptr) return MSL_BAD_ARGUMENT;
    *handle = nullptr;
    try {
        auto object = std::make_unique<CMemberSelect5>();
        object->SetInstance(instance);
        // Taken before the move, which leaves object empty. From registration on the registry
        // holds the object, and raw serves just for the SetContext call.
        CMemberSelect5* raw = object.get();
        *handle = cvn::msl::register_object(std::move(object));
        // The handle stands even when the outline cannot be read.
        return raw->SetContext(context).code();
    } catch (...) {
        // Memory ran out: before registration no handle was given out;
        // during the outline read the handle stands, as for any failed read.
        return MSL_FAILURE;
    }
}

// The result of take_object is ignored, so an unknown handle gives MSL_OK here, while the calls
// that go through guarded answer it with MSL_BAD_ARGUMENT.
CVNMBRSEL_API int32_t mslDestroy(MSL_HANDLE handle) {
    (void)cvn::msl::take_object(handle);
    return MSL_OK;
}

CVNMBRSEL_API int32_t mslDisplayDialog(MSL_HANDLE handle, void* parent, uint32_t version, int32_t* result) {
    return guarded(handle, [&](CMemberSelect5& o) {
        // F1 help is there only while the dialog runs.
        cvn::msl::install_help_hook();
        // The destructor takes the hook out on a normal return and also when DisplayDialog throws,
        // before cvn::guard turns the exception into a status. Because the hook has no use count,
        // two dialogs must not overlap.
        struct HookOff {
            ~HookOff() { cvn::msl::remove_help_hook(); }
        } hook_off;
        return o.DisplayDialog(parent, version, result);
    });
}

CVNMBRSEL_API int32_t mslSetVersion(MSL_HANDLE handle, uint32_t version) {
    return guarded(handle, [&](CMemberSelect5& o) {
        o.SetVersion(version);
        return Status();
    });
}

CVNMBRSEL_API int32_t mslSetDefaultDim(MSL_HANDLE handle, const char* dimension) {
    return guarded(handle, [&](CMemberSelect5& o) {
        if (dimension == nullptr) return Status(MSL_BAD_ARGUMENT);
        return o.SetDefaultDim(dimension);
    });
}

// The mask goes through with all 32 bits, so bits above the low byte count here.
CVNMBRSEL_API int32_t mslDisallowMode(MSL_HANDLE handle, uint32_t bits) {
    return guarded(handle, [&](CMemberSelect5& o) {
        o.DisallowMode(bits);
        return Status();
    });
}

CVNMBRSEL_API int32_t mslDisallowSubset(MSL_HANDLE handle, uint32_t bits) {
    return guarded(handle, [&](CMemberSelect5& o) {
        o.DisallowSubset(bits);
        return Status();
    });
}

CVNMBRSEL_API int32_t mslSetSSMode(MSL_HANDLE handle, int32_t flag) {
    return guarded(handle, [&](CMemberSelect5& o) {
        o.SetSSMode(low_byte(flag));
        return Status();
    });
}

CVNMBRSEL_API int32_t mslSetChangeDims(MSL_HANDLE handle, int32_t flag) {
    return guarded(handle, [&](CMemberSelect5& o) {
        o.SetChangeDims(low_byte(flag));
        return Status();
    });
}

CVNMBRSEL_API int32_t mslSetMultipleSelect(MSL_HANDLE handle, int32_t flag) {
    return guarded(handle, [&](CMemberSelect5& o) {
        o.SetMultipleSelect(low_byte(flag));
        return Status();
    });
}

CVNMBRSEL_API int32_t mslSetStartMode(MSL_HANDLE handle, uint32_t mode) {
    return guarded(handle, [&](CMemberSelect5& o) {
        o.SetStartMode(mode);
        return Status();
    });
}

CVNMBRSEL_API int32_t mslSetSSAcross(MSL_HANDLE handle, int32_t flag) {
    return guarded(handle, [&](CMemberSelect5& o) {
        o.SetSSAcross(static_cast<std::uint8_t>(low_byte(flag)));
        return Status();
    });
}

CVNMBRSEL_API int32_t mslSetSSInsert(MSL_HANDLE handle, int32_t flag) {
    return guarded(handle, [&](CMemberSelect5& o) {
        o.SetSSInsert(static_cast<std::uint8_t>(low_byte(flag)));
        return Status();
    });
}

CVNMBRSEL_API int32_t mslGetSSAcross(MSL_HANDLE handle, uint8_t* flag) {
    return guarded(handle, [&](CMemberSelect5& o) {
        if (flag == nullptr) return Status(MSL_BAD_ARGUMENT);
        *flag = o.GetSSAcross();
        return Status();
    });
}

CVNMBRSEL_API int32_t mslGetSSInsert(MSL_HANDLE handle, uint8_t* flag) {
    return guarded(handle, [&](CMemberSelect5& o) {
        if (flag == nullptr) return Status(MSL_BAD_ARGUMENT);
        *flag = o.GetSSInsert();
        return Status();
    });
}

CVNMBRSEL_API int32_t mslGetNumDimensions(MSL_HANDLE handle, uint32_t* count) {
    return guarded(handle, [&](CMemberSelect5& o) {
        if (count == nullptr) return Status(MSL_BAD_ARGUMENT);
        *count = o.GetNumDimensions();
        return Status();
    });
}

// A null name is accepted and gives success with nothing written. No buffer size is passed, so the
// caller has to provide room for the name and its terminator.
CVNMBRSEL_API int32_t mslGetActiveDim(MSL_HANDLE handle, char* name) {
    return guarded(handle, [&](CMemberSelect5& o) {
        if (name != nullptr) cvn::msl::copy_out(name, o.GetActiveDim());
        return Status();
    });
}

CVNMBRSEL_API int32_t mslGetDimension(MSL_HANDLE handle, uint32_t index, char* name) {
    return guarded(handle, [&](CMemberSelect5& o) {
        // The index is checked before the buffer: an index without a dimension gives
        // MSL_NO_DIMENSION even with a null name, and a null name with a valid index gives
        // MSL_BAD_ARGUMENT.
        const std::string* dim = o.GetDimension(index);
        if (dim == nullptr) return Status(MSL_NO_DIMENSION);
        if (name == nullptr) return Status(MSL_BAD_ARGUMENT);
        cvn::msl::copy_out(name, *dim);
        return Status();
    });
}

CVNMBRSEL_API int32_t mslSetAliasTable(MSL_HANDLE handle, const char* table) {
    return guarded(handle, [&](CMemberSelect5& o) {
        if (table == nullptr) return Status(MSL_BAD_ARGUMENT);
        // strnlen stops after MSL_ALIAS_TABLE_MAX + 1 bytes, enough to recognise a name that is
        // too long without reading on. A name of exactly MSL_ALIAS_TABLE_MAX bytes passes; a
        // longer one is refused, not cut, and the earlier table stays set.
        if (::strnlen(table, MSL_ALIAS_TABLE_MAX + 1) > MSL_ALIAS_TABLE_MAX) return Status(MSL_FAILURE);
        o.SetAliasTable(table);
        return Status();
    });
}

CVNMBRSEL_API int32_t mslSetUseAliases(MSL_HANDLE handle, int32_t flag) {
    return guarded(handle, [&](CMemberSelect5& o) {
        o.SetUseAliases(low_byte(flag));
        return Status();
    });
}

CVNMBRSEL_API int32_t mslSetSuppressShared(MSL_HANDLE handle, int32_t flag) {
    return guarded(handle, [&](CMemberSelect5& o) {
        o.SetSupShared(low_byte(flag));
        return Status();
    });
}

CVNMBRSEL_API int32_t mslGetAliasTable(MSL_HANDLE handle, char* table) {
    return guarded(handle, [&](CMemberSelect5& o) {
        if (table == nullptr) return Status(MSL_BAD_ARGUMENT);
        cvn::msl::copy_out(table, o.GetAliasTable());
        return Status();
    });
}

CVNMBRSEL_API int32_t mslGetUseAliases(MSL_HANDLE handle, uint8_t* flag) {
    return guarded(handle, [&](CMemberSelect5& o) {
        if (flag == nullptr) return Status(MSL_BAD_ARGUMENT);
        *flag = static_cast<std::uint8_t>(o.GetUseAliases());
        return Status();
    });
}

CVNMBRSEL_API int32_t mslGetSuppressShared(MSL_HANDLE handle, uint8_t* flag) {
    return guarded(handle, [&](CMemberSelect5& o) {
        if (flag == nullptr) return Status(MSL_BAD_ARGUMENT);
        *flag = static_cast<std::uint8_t>(o.GetSupShared());
        return Status();
    });
}

CVNMBRSEL_API int32_t mslGetSelectedMember(MSL_HANDLE handle, char* name) {
    return guarded(handle, [&](CMemberSelect5& o) {
        // With no selected member the call succeeds and leaves the buffer untouched, so a caller
        // has to put an empty string there first to recognise this case.
        if (name != nullptr && !o.GetSelectedMember().empty())
            cvn::msl::copy_out(name, o.GetSelectedMember());
        return Status();
    });
}

CVNMBRSEL_API int32_t mslSetSelectedMember(MSL_HANDLE handle, const char* name) {
    return guarded(handle, [&](CMemberSelect5& o) {
        if (name == nullptr) return Status(MSL_BAD_ARGUMENT);
        // A name that does not fit is refused with MSL_FAILURE, and the member set before stays in
        // place. MSL_BAD_ARGUMENT is kept for the null pointer.
        if (!cvn::msl::fits_name(name)) return Status(MSL_FAILURE);
        o.SetSelectedMember(name);
        return Status();
    });
}

CVNMBRSEL_API int32_t mslSetListFromDim(MSL_HANDLE handle, const char* dimension, const char* const* names,
                                        uint32_t count) {
    // Just the handle is checked here; null arguments and a zero count are for SetList to judge,
    // and its status goes back to the caller.
    return guarded(handle, [&](CMemberSelect5& o) { return o.SetList(dimension, names, count); });
}

CVNMBRSEL_API int32_t mslSetSelectionFromDim(MSL_HANDLE handle, const char* dimension,
                                             const msl_data5_t* first) {
    return guarded(handle, [&](CMemberSelect5& o) { return o.SetSelection(dimension, first); });
}

CVNMBRSEL_API int32_t mslGetSelectionFromDim(MSL_HANDLE handle, const char* dimension, msl_data5_t** first) {
    return guarded(handle, [&](CMemberSelect5& o) {
        if (first == nullptr) return Status(MSL_BAD_ARGUMENT);
        return o.GetSelection(dimension, first);
    });
}

// The release needs a live handle: once the object is gone the call stops at the handle check and
// frees nothing, so selections have to be freed before mslDestroy.
CVNMBRSEL_API int32_t mslFreeSelection(MSL_HANDLE handle, msl_data5_t* first) {
    return guarded(handle, [&](CMemberSelect5& o) {
        o.FreeSelection(first);
        return Status();
    });
}

CVNMBRSEL_API int32_t mslSetSavePrompt(MSL_HANDLE handle, int32_t flag) {
    return guarded(handle, [&](CMemberSelect5& o) {
        // The flag is passed on unmasked: 256 arrives as 256 here, where low_byte would make it 0.
        // mslSetNot does the same.
        o.SetSavePrompt(flag);
        return Status();
    });
}

CVNMBRSEL_API int32_t mslSetNot(MSL_HANDLE handle, int32_t flag) {
    return guarded(handle, [&](CMemberSelect5& o) {
        o.SetNot(flag);
        return Status();
    });
}

CVNMBRSEL_API int32_t mslSetLatestDTSMbr(MSL_HANDLE handle, const char* member) {
    return guarded(handle, [&](CMemberSelect5& o) {
        if (member == nullptr) return Status(MSL_BAD_ARGUMENT);
        if (!cvn::msl::fits_name(member)) return Status(MSL_FAILURE);
        o.SetLatestDTSMbr(member);
        return Status();
    });
}

CVNMBRSEL_API int32_t mslGetListFromDim(MSL_HANDLE handle, const char* dimension, char*** names,
                                        uint32_t* count) {
    return guarded(handle, [&](CMemberSelect5& o) {
        // Either pointer missing stops the call, so GetList5 is not run with half of its outputs.
        if (names == nullptr || count == nullptr) return Status(MSL_BAD_ARGUMENT);
        return o.GetList5(dimension, names, count);
    });
}

CVNMBRSEL_API int32_t mslGetReportSpecFromDim(MSL_HANDLE handle, const char* dimension, char** text) {
    return guarded(handle, [&](CMemberSelect5& o) {
        if (text == nullptr) return Status(MSL_BAD_ARGUMENT);
        return o.GetReportSpec(dimension, text);
    });
}

CVNMBRSEL_API int32_t mslGetCalcScriptFromDim(MSL_HANDLE handle, const char* dimension, char** text) {
    return guarded(handle, [&](CMemberSelect5& o) {
        if (text == nullptr) return Status(MSL_BAD_ARGUMENT);
        return o.GetCalcScript(dimension, text);
    });
}

// The file number comes before the handle in this call and in mslWriteSelRecord, unlike the other
// exports. It goes to the object unchecked.
CVNMBRSEL_API int32_t mslReadSelRecord(int32_t file, MSL_HANDLE handle, const char* dimension,
                                       msl_data5_t** first) {
    return guarded(handle, [&](CMemberSelect5& o) {
        if (first == nullptr) return Status(MSL_BAD_ARGUMENT);
        return o.ReadSelRecord(file, dimension, first);
    });
}

CVNMBRSEL_API int32_t mslWriteSelRecord(int32_t file, MSL_HANDLE handle, const char* dimension,
                                        const msl_data5_t* first) {
    // A null first is not refused here but left to WriteSelRecord, while mslReadSelRecord refuses
    // it because it needs the pointer for its result.
    return guarded(handle, [&](CMemberSelect5& o) { return o.WriteSelRecord(file, dimension, first); });
}
