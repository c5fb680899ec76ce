// The member selection object: the outline read, dimension lookup, the
// settings that apply to all dimensions or one, the rule operations in both
// record forms and the backup and restore around a dialog run.
#include "member_select.hpp"

#include <cstring>

#include "cvn/export_guard.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvnoutlist.h"
#include "instance_block.hpp"
#include "msl_app.hpp"
#include "record_text.hpp"
#include "select_dialogs.hpp"
#include "object_select_dialogs.hpp"

namespace cvn::msl {

namespace {

// The status the methods below return when a name lookup finds no dimension. It is returned before
// any out argument or member is written, so a miss changes nothing.
constexpr Status kNoDimension(MSL_NO_DIMENSION);

}  // namespace

// Keeps only the address of the call table and opens no outline; until SetContext has read one,
// dims_ is empty and a lookup by name gives kNoDimension.
CMemberSelect::CMemberSelect(const OutlineCalls& calls)
    : calls_(&calls), olb_notify_(winui::register_window_message(CVN_OLB_NOTIFY_MESSAGE)) {}

// Releasing the outline still goes through instance_ and the call table, so both must be usable
// when the object is destroyed.
CMemberSelect::~CMemberSelect() {
    FreeOutline();
}

// SetInstance has to come first: the reading frees the member records with instance_, and
// FreeOutline later frees the outline information with it.
Status CMemberSelect::SetContext(CVN_HCTX context) {
    // Without this early return, setting the same context again would drop every dimension's rules
    // and read the outline anew.
    if (context == context_) return Status();
    FreeOutline();
    // Stored before the read because ReadOutline opens the query on context_, not on an argument.
    context_ = context;
    if (context == nullptr) return Status();
    return ReadOutline();
}

Status CMemberSelect::ReadOutline() {
    // The record must be there but is not read: a query outline always
    // describes the context's active database.
    const CvnObjectDef def{};
    // On failure the handle is set back to null so that FreeOutline does not close an outline that
    // was never opened.
    if (std::int32_t rc = calls_->open_query(context_, &def, &outline_); rc != 0) {
        outline_ = nullptr;
        return Status(rc);
    }
    // From here on a failure leaves outline_ open; the next FreeOutline, from a context change or
    // the destructor, closes it.
    if (std::int32_t rc = calls_->get_outline_info(outline_, &outline_info_); rc != 0) {
        outline_info_ = nullptr;
        return Status(rc);
    }

    // The children of the outline's top: the dimensions, in outline order.
    const CvnMemberQueryRec query{1, 0, nullptr, nullptr, nullptr};
    CvnMemberQueryCounts counts{};
    CVN_HMEMBER* members = nullptr;
    if (std::int32_t rc = calls_->query_members(outline_, nullptr, &query, &counts, &members); rc != 0)
        return Status(rc);
    // A successful query may still give no array; the count is then taken as 0 so that the loop
    // never indexes a null pointer.
    const std::uint32_t count = members != nullptr ? counts.returned : 0;
    // The member array goes back on every way out of the loop.
    struct MembersBack {
        const OutlineCalls* calls;
        CVN_HOUTLINE outline;
        std::uint32_t count;
        CVN_HMEMBER* members;
        ~MembersBack() {
            if (members != nullptr) (void)calls->free_members(outline, count, members);
        }
    } members_back{calls_, outline_, count, members};

    std::int32_t rc = 0;
    for (std::uint32_t i = 0; i < count && rc == 0; ++i) {
        CvnMemberInfo* info = nullptr;
        rc = calls_->get_member_info(outline_, members[i], &info);
        if (rc != 0) break;
        // Owns the record for one pass of the loop, so it is freed by the `continue` below as well
        // as at the end of the pass.
        InstanceBlock<CvnMemberInfo> block(info, InstanceFree(instance_));
        // A member without a record is left out, so a dimension index counts the entries kept in
        // dims_, not the positions in the member array.
        if (info == nullptr) continue;
        auto dim = std::make_unique<CDimInfo>();
        // The length is bounded by the field size, so a name that fills the field without a
        // terminating zero is not read past its end.
        dim->name.assign(info->head.name, ::strnlen(info->head.name, sizeof info->head.name));
        // Dimension type 2 is the dimension that offers dynamic time series.
        dim->dts = info->head.dimension_type == 2 ? 1 : 0;
        dims_.push_back(std::move(dim));
    }
    // This also runs when the loop stopped on an error: with five members and a failure on the
    // third, the first two dimensions stay and the error status is still returned.
    dim_count_ = static_cast<std::uint32_t>(dims_.size());
    if (!dims_.empty()) {
        // current_dim_ points into dims_ while the two names are copies, so the pointer must never
        // outlive the list.
        current_dim_ = dims_.front().get();
        default_dim_ = current_dim_->name;
        active_dim_ = current_dim_->name;
    }
    return Status(rc);
}

// Every pointer is nulled once released, so a second call frees nothing twice. Any CDimInfo
// pointer or name reference a caller got earlier is dangling afterwards. The global option values
// and context_ are kept.
void CMemberSelect::FreeOutline() {
    if (outline_info_ != nullptr) (void)CvnFree(instance_, outline_info_);
    outline_info_ = nullptr;
    if (outline_ != nullptr) (void)calls_->close(outline_);
    outline_ = nullptr;
    // Cleared together with the list it points into; the option getters then fall back to the
    // global values.
    current_dim_ = nullptr;
    dims_.clear();
    dim_count_ = 0;
    default_dim_.clear();
    active_dim_.clear();
}

// The match is exact, case included. A null name is answered like an unknown one, which spares the
// callers their own check.
CDimInfo* CMemberSelect::GetDimInfoFromDimName(const char* dimension) const {
    if (dimension == nullptr) return nullptr;
    for (const auto& dim : dims_)
        if (dim->name == dimension) return dim.get();
    return nullptr;
}

CDimInfo* CMemberSelect::GetDimInfoFromDimIndex(std::uint32_t index) const {
    return index < dims_.size() ? dims_[index].get() : nullptr;
}

Status CMemberSelect::SetDefaultDim(const char* dimension) {
    CDimInfo* dim = GetDimInfoFromDimName(dimension);
    if (dim == nullptr) return kNoDimension;
    // Copied from the found dimension and not from the argument, which may point into default_dim_
    // itself and be invalid once that string is assigned.
    default_dim_ = dim->name;
    active_dim_ = dim->name;
    current_dim_ = dim;
    return Status();
}

void CMemberSelect::SetAliasTable(const std::string& table) {
    alias_table_ = table;
    for (auto& dim : dims_) dim->alias_table = table;
}

// The global value changes too, but the other dimensions keep theirs.
Status CMemberSelect::SetAliasTableforDim(const char* dimension, const std::string& table) {
    CDimInfo* dim = GetDimInfoFromDimName(dimension);
    if (dim == nullptr) return kNoDimension;
    dim->alias_table = table;
    alias_table_ = table;
    return Status();
}

void CMemberSelect::SetUseAliases(int flag) {
    use_aliases_ = flag;
    for (auto& dim : dims_) dim->use_aliases = flag;
}

// With A current and its flag 0, setting B to 1 makes global_use_aliases() give 1 while
// GetUseAliases() still gives A's 0.
Status CMemberSelect::SetUseAliasesforDim(const char* dimension, int flag) {
    CDimInfo* dim = GetDimInfoFromDimName(dimension);
    if (dim == nullptr) return kNoDimension;
    dim->use_aliases = flag;
    use_aliases_ = flag;
    return Status();
}

void CMemberSelect::SetSupShared(int flag) {
    suppress_shared_ = flag;
    for (auto& dim : dims_) dim->suppress_shared = flag;
}

Status CMemberSelect::SetSupSharedforDim(const char* dimension, int flag) {
    CDimInfo* dim = GetDimInfoFromDimName(dimension);
    if (dim == nullptr) return kNoDimension;
    dim->suppress_shared = flag;
    suppress_shared_ = flag;
    return Status();
}

// The pointer leads into the dimension itself and holds until the outline is released.
const std::string* CMemberSelect::GetDimension(std::uint32_t index) const {
    const CDimInfo* dim = GetDimInfoFromDimIndex(index);
    return dim != nullptr ? &dim->name : nullptr;
}

const std::string& CMemberSelect::GetAliasTable() const {
    return current_dim_ != nullptr ? current_dim_->alias_table : alias_table_;
}

int CMemberSelect::GetUseAliases() const {
    return current_dim_ != nullptr ? current_dim_->use_aliases : use_aliases_;
}

int CMemberSelect::GetSupShared() const {
    return current_dim_ != nullptr ? current_dim_->suppress_shared : suppress_shared_;
}

Status CMemberSelect::GetAliasTableforDim(const char* dimension, std::string& table) const {
    const CDimInfo* dim = GetDimInfoFromDimName(dimension);
    if (dim == nullptr) return kNoDimension;
    table = dim->alias_table;
    return Status();
}

Status CMemberSelect::GetUseAliasesforDim(const char* dimension, int& flag) const {
    const CDimInfo* dim = GetDimInfoFromDimName(dimension);
    if (dim == nullptr) return kNoDimension;
    flag = dim->use_aliases;
    return Status();
}

Status CMemberSelect::GetSupSharedforDim(const char* dimension, int& flag) const {
    const CDimInfo* dim = GetDimInfoFromDimName(dimension);
    if (dim == nullptr) return kNoDimension;
    flag = dim->suppress_shared;
    return Status();
}

Status CMemberSelect::GetSelection(const char* dimension, msl_data_t** array, std::uint32_t* count) const {
    const CDimInfo* dim = GetDimInfoFromDimName(dimension);
    if (dim == nullptr) return kNoDimension;
    const std::uint32_t n = dim->rules.CountElements();
    if (n == 0) {
        *array = nullptr;
        *count = 0;
        return Status();
    }
    // The byte size goes to the allocator as 32 bits; a larger product would be cut by the cast
    // and give a block too small for n elements.
    if (n > UINT32_MAX / sizeof(msl_data_t)) return Status(MSL_FAILURE);
    // Holds the array until release(), so a failing ToData frees it and leaves the caller's out
    // values alone.
    InstanceBlock<msl_data_t> block;
    if (Status s = allocate_zeroed(instance_, static_cast<std::uint32_t>(n * sizeof(msl_data_t)), block);
        !s.ok())
        return s;
    std::uint32_t index = 0;
    if (Status s = dim->rules.ToData(block.get(), index); !s.ok()) return s;
    *array = block.release();
    *count = n;
    return Status();
}

// A count of 0 empties the dimension's rules, with or without an array.
Status CMemberSelect::SetSelection(const char* dimension, const msl_data_t* array, std::uint32_t count) {
    CDimInfo* dim = GetDimInfoFromDimName(dimension);
    if (dim == nullptr) return kNoDimension;
    if (array == nullptr && count != 0) return Status(MSL_BAD_ARGUMENT);
    // Built apart from the dimension, so an element that cannot be converted leaves the working
    // rules as they were.
    CConditionList made;
    std::uint32_t counter = 0;
    if (count != 0) {
        if (Status s = made.FromData(array, counter, count); !s.ok()) return s;
    }
    dim->rules = std::move(made);
    return Status();
}

Status CMemberSelect::AddSelection(const char* dimension, const msl_data_t& element) {
    CDimInfo* dim = GetDimInfoFromDimName(dimension);
    if (dim == nullptr) return kNoDimension;
    auto head = std::make_unique<CConditionItem>();
    // The item is not in the list yet, so a text that does not fit just drops it.
    if (!field_text(element.text, head->text)) return Status(MSL_FAILURE);
    // The element's rule type as it stands (0 too); link code, NOT flag and
    // parentheses stay 0.
    head->rule_type = element.type;
    // The element's value is taken over for relationship rules only; for other types it is
    // ignored.
    if (element.type == MSL_RULE_RELATIONSHIP)
        head->value = std::make_unique<CRelationValue>(std::uint32_t{element.value});
    dim->rules.Append(std::move(head));
    return Status();
}

Status CMemberSelect::SetList(const char* dimension, const char* const* names, std::uint32_t count) {
    CDimInfo* dim = GetDimInfoFromDimName(dimension);
    if (dim == nullptr) return kNoDimension;
    // Unlike SetSelection, a count of 0 changes nothing here, since names are added and not
    // replaced; it is tested first so that a null array is accepted with it.
    if (count == 0) return Status();
    if (names == nullptr) return Status(MSL_BAD_ARGUMENT);
    // All names are checked before the first item is made: if the third of three is too long, the
    // first two are not appended either.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (names[i] == nullptr) return Status(MSL_BAD_ARGUMENT);
        if (!fits_name(names[i])) return Status(MSL_FAILURE);
    }
    // Items are gathered here first, so running out of memory while making them does not leave
    // part of the names in the dimension. Taking them from the front afterwards keeps the caller's
    // order.
    CConditionList made;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto head = std::make_unique<CConditionItem>();
        head->rule_type = MSL_RULE_MEMBER;
        head->text = names[i];
        head->link = MSL_LINK_HEAD;
        made.Append(std::move(head));
    }
    while (!made.empty()) dim->rules.Append(made.Remove(0));
    return Status();
}

Status CMemberSelect::ClearDimension(const char* dimension) {
    CDimInfo* dim = GetDimInfoFromDimName(dimension);
    if (dim == nullptr) return kNoDimension;
    dim->rules.DeleteAll();
    return Status();
}

// Must be paired with EndDialog, with multiple_select_ unchanged in between, as both test it to
// decide whether the selected member takes part.
void CMemberSelect::BackupForDialog() {
    for (auto& dim : dims_) dim->Backup();
    if (multiple_select_ == 0) selected_member_backup_ = selected_member_;
}

void CMemberSelect::EndDialog(std::int32_t result) {
    // Only 1 keeps the edits; any other code, such as -1 for a dialog that failed, restores.
    if (result != 1) {
        for (auto& dim : dims_) dim->Restore();
        if (multiple_select_ == 0) selected_member_ = selected_member_backup_;
    } else {
        for (auto& dim : dims_) dim->Commit();
    }
}

// The returned status is OK however the dialog ends; a caller learns of a cancel or a failure only
// from *result.
template <class Run>
Status CMemberSelect::RunDialog(std::int32_t* result, Run&& run) {
    winui::begin_wait_cursor();
    BackupForDialog();
    // A dialog that fails (out of memory or a fault) ends as one that could
    // not be made: -1, as a modal run answers for a dialog it cannot make.
    constexpr GuardCodes kDialogFailed{-1, -1};
    // The guard turns an exception from the dialog into an end code, so the restore and the end of
    // the wait cursor below still happen.
    const std::int32_t end = guard(kDialogFailed, [&] { return static_cast<std::int32_t>(run()); });
    // The window is gone by now; a stale handle would otherwise become the owner of the next
    // message box.
    dialog_window_ = nullptr;
    EndDialog(end);
    if (result != nullptr) *result = end;
    winui::end_wait_cursor();
    return Status();
}

namespace {

// Runs a dialog class modally for the object; its window is the object's
// dialog window while it runs.
template <class Dlg>
std::intptr_t run_select_dialog(CMemberSelect& select, void* parent) {
    Dlg dlg(static_cast<winui::Hwnd>(parent));
    // The dialog needs its model before do_modal, which does not return until the dialog has
    // ended.
    dlg.SetMemberSelect(&select);
    return dlg.do_modal();
}

// Same steps for the dialogs that work on CMemberSelect5 and so take the derived object.
template <class Dlg>
std::intptr_t run_select5_dialog(CMemberSelect5& select, void* parent) {
    Dlg dlg(static_cast<winui::Hwnd>(parent));
    dlg.SetMemberSelect5(&select);
    return dlg.do_modal();
}

}  // namespace

Status CMemberSelect::DisplayDialog(void* parent, std::int32_t* result) {
    return RunDialog(result, [&] {
        return multiple_select_ != 0 ? run_select_dialog<CMbrSelectDlg>(*this, parent)
                                     : run_select_dialog<CMbrPickDlg>(*this, parent);
    });
}

// The argument decides, not the stored version_: 4 goes to the base dialogs, 5 to the ones here.
// The base form does its own RunDialog, so the backup is made once on either path.
Status CMemberSelect5::DisplayDialog(void* parent, std::uint32_t version, std::int32_t* result) {
    if (version < 5) return CMemberSelect::DisplayDialog(parent, result);
    return RunDialog(result, [&] {
        return multiple_select() != 0 ? run_select5_dialog<CMbrSelectDlg5>(*this, parent)
                                      : run_select5_dialog<CMbrPickDlg5>(*this, parent);
    });
}

void CMemberSelect::MemberNotFoundMsg(const std::string& name) const {
    std::string text = load_string(kStrMemberNotFound);
    // The name is put in by replacement, not by formatting, so a percent sign in it is shown as it
    // is. A text without the placeholder is shown unchanged.
    if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name);
    (void)app().message_box(static_cast<winui::Hwnd>(dialog_window_), text,
                            winui::MB_OK | winui::MB_ICONWARNING, load_string(kStrWarning));
}

Status CMemberSelect5::GetSelection(const char* dimension, msl_data5_t** first) const {
    const CDimInfo* dim = GetDimInfoFromDimName(dimension);
    if (dim == nullptr) return kNoDimension;
    return dim->rules.ToData5(first, instance());
}

Status CMemberSelect5::SetSelection(const char* dimension, const msl_data5_t* first) {
    CDimInfo* dim = GetDimInfoFromDimName(dimension);
    if (dim == nullptr) return kNoDimension;
    // As in the array form, the chain is converted completely before the working rules are
    // replaced.
    CConditionList made;
    if (Status s = made.FromData5(first); !s.ok()) return s;
    dim->rules = std::move(made);
    return Status();
}

Status CMemberSelect5::AddSelection(const char* dimension, const msl_data5_t& node) {
    CDimInfo* dim = GetDimInfoFromDimName(dimension);
    if (dim == nullptr) return kNoDimension;
    auto head = std::make_unique<CConditionItem>();
    if (Status s = head->FromData5(node); !s.ok()) return s;
    // Set after FromData5 so that the new condition is a head whatever link the node carried.
    head->link = MSL_LINK_HEAD;
    dim->rules.Append(std::move(head));
    return Status();
}

}  // namespace cvn::msl
