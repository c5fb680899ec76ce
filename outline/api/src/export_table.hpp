// The outline API's table of exports and the prologue it drives: each
// export's name (the name its messages give) and the positions of its
// pointer arguments that must not be NULL; `forward` runs the prologue of
// an export whose first argument is an outline and hands the call to the
// engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "cvn/api_checks.hpp"
#include "cvn/export_guard.hpp"
#include "cvn/status.hpp"
#include "cvnoutline.h"

namespace cvn::otlapi {

// Every export of the library, in the order of the table.
enum class Otl : std::uint8_t {
    NewOutline,
    CloseOutline,
    GetOutlineInfo,
    SetOutlineInfo,
    AddMember,
    AddDimension,
    DeleteMember,
    DeleteDimension,
    RenameMember,
    MoveMember,
    FindMember,
    FindAlias,
    GetMemberInfo,
    SetMemberInfo,
    GetFirstMember,
    GetChild,
    GetParent,
    GetNextSibling,
    GetPrevSibling,
    GetNextSharedMember,
    GetMemberCommentEx,
    SetMemberCommentEx,
    GetMemberFormula,
    GetMemberLastFormula,
    SetMemberFormula,
    DeleteMemberFormula,
    GetMemberAlias,
    SetMemberAlias,
    DeleteMemberAlias,
    AddAliasCombination,
    DeleteAliasCombination,
    GetNextAliasCombination,
    CreateAliasTable,
    CopyAliasTable,
    RenameAliasTable,
    ClearAliasTable,
    DeleteAliasTable,
    GenerateCurrencyOutline,
    SetGenName,
    GetGenName,
    GetGenNames,
    DeleteGenName,
    SetLevelName,
    GetLevelName,
    GetLevelNames,
    DeleteLevelName,
    GetDimensionUserAttributes,
    SortChildren,
    GetUserAttributes,
    SetUserAttribute,
    DeleteUserAttribute,
    VerifyOutline,
    OpenOutline,
    WriteOutline,
    Restructure,
    EnableDTSMember,
    GetEnabledDTSMembers,
    GetDTSMemberAlias,
    SetDTSMemberAlias,
    DeleteDTSMemberAlias,
    GetMemberField,
    OpenOutlineQuery,
    QueryMembers,
    QueryMembersByName,
    QueryMembersEx,
    FreeMembers,
    FreeMember,
};

inline constexpr std::size_t kExportCount = static_cast<std::size_t>(Otl::FreeMember) + 1;

// What the first argument of an export is.
enum class Lead : std::uint8_t { Outline, Context };

// One export: its name and the positions (1 the first argument) tested for
// NULL, in ascending order, as a bit set (bit p: position p).
struct ExportRow {
    const char* name;
    Lead lead;
    std::uint8_t checked;
};

// The row of an export.
const ExportRow& export_row(Otl e) noexcept;

// Positions as a bit set.
template <class... P>
constexpr std::uint8_t positions(P... p) noexcept {
    return static_cast<std::uint8_t>((0u | ... | (1u << p)));
}

// The outline's context, checked as every export on an outline checks it
// (any pending state, local contexts allowed, the export's name): 1060000
// for a NULL outline, else the check's refusal.
Status outline_context(Otl e, CVN_HOUTLINE outline, CvnContextRec** context) noexcept;

// Tests the listed positions of the export among `values` (values[i] is the
// argument at position first + i, NULL when it is a NULL pointer): the
// first NULL one is reported through the context's session block (1060001,
// level 4, the position and the export's name) and answered 1060001.
Status check_arguments(Otl e, CvnContextRec& context, const void* const* values, std::size_t count,
                       std::uint16_t first) noexcept;

// An argument as check_arguments sees it: a pointer as itself, anything
// else as present.
template <class T>
const void* presence(const T& value) noexcept {
    static constexpr char kPresent = 0;
    if constexpr (std::is_pointer_v<T>) {
        if constexpr (std::is_function_v<std::remove_pointer_t<T>>) {
            return value != nullptr ? &kPresent : nullptr;
        } else {
            return static_cast<const void*>(value);
        }
    } else {
        return &kPresent;
    }
}

// The prologue of an export whose first argument is an outline; the
// arguments after the outline stand at positions 2, 3 ...
template <class... A>
Status outline_prologue(Otl e, CVN_HOUTLINE outline, CvnContextRec** context, const A&... args) noexcept {
    if (Status s = outline_context(e, outline, context); !s.ok()) return s;
    const void* values[] = {presence(args)..., nullptr};
    return check_arguments(e, **context, values, sizeof...(A), 2);
}

// The prologue, then the engine call with the same arguments (and, with
// Mode0, a last argument 0: the engine's check mode "every check").
template <Otl E, auto Engine, bool Mode0 = false, class... A>
std::int32_t forward(CVN_HOUTLINE outline, A... args) noexcept {
    CvnContextRec* context = nullptr;
    if (Status s = outline_prologue(E, outline, &context, args...); !s.ok()) return s.code();
    if constexpr (Mode0) {
        return Engine(outline, args..., 0);
    } else {
        return Engine(outline, args...);
    }
}

// Runs an export's body (returning a Status or a status number) so that no
// exception leaves the library: an allocation that throws answers the
// allocator's status; anything else can only be a bug.
template <class Body>
std::int32_t guarded(Body&& body) noexcept {
    return cvn::guard({CVNSD_NO_MEMORY, CVNSD_NOT_SUPPORTED}, std::forward<Body>(body));
}

}  // namespace cvn::otlapi
