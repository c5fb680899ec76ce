// The member information dialog: a member's generation, level, share
// setting, formula, user attributes and comment, read through the outline
// library; nothing is changed.
#include <cstring>

#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/controls.hpp"
#include "cvn/winui/window_services.hpp"
#include "cvnapi.h"
#include "cvnsession.h"
#include "msl_app.hpp"
#include "small_dialogs.hpp"

namespace cvn::msl {

namespace {

constexpr std::uint32_t kHelpMemberInfo = 70007;
// Width of one name in the attribute block; the third name starts at byte 2 * 81 = 162.
constexpr std::size_t kAttributeBytes = 81;
// Share values 0 to 5 map to consecutive strings from kStrShareFirst, so a new value needs its
// string in sequence.
constexpr std::uint16_t kLastShare = 5;
// Callers of this API version and later get the long record with the note.
constexpr std::uint32_t kLongRecordVersion = 0x50000;

// Reads the handle as a pointer to its record. A null handle or session template counts as the
// short record, so the note is then left alone.
bool long_record(CVN_HINSTANCE instance) {
    const auto* rec = reinterpret_cast<const CvnInstanceRec*>(instance);
    return rec != nullptr && rec->session_template != nullptr &&
           rec->session_template->api_version >= kLongRecordVersion;
}

}  // namespace

// Only the heading and dimension are set here. The handles are kept for read_member, so they must
// stay valid until the dialog has been initialised.
CMemberInfoDlg::CMemberInfoDlg(CVN_HINSTANCE instance, CVN_HOUTLINE outline, CVN_HMEMBER member,
                               const std::string& name, const std::string& dimension, winui::Hwnd parent)
    : Dialog(cvn::msl::app(), kMemberInfoDialog, parent),
      dimension_(dimension),
      heading_(name + ":"),
      instance_(instance),
      outline_(outline),
      member_(member) {
    on_command(winui::IDOK, winui::BN_CLICKED, [this] { end_dialog(winui::IDOK); });
    on_command(kHelpButton, winui::BN_CLICKED, [this] { (void)app().win_help(hwnd(), kHelpMemberInfo); });
    // The read-only texts show no insertion point.
    for (int id : {1078, 1070, 1075})
        on_command(id, winui::EN_SETFOCUS, [this, id] { (void)winui::hide_caret(item(id)); });
}

// The ids must match the kMemberInfoDialog template.
void CMemberInfoDlg::do_data_exchange(winui::DataExchange& dx) {
    dx.text(1071, dimension_);
    dx.text(1078, formula_);
    dx.text(1072, generation_);
    dx.text(1073, level_);
    dx.text(1074, storage_);
    dx.text(1076, heading_);
    dx.text(1075, comment_);
    dx.text(1070, attributes_);
}

// A failed read shows a warning but leaves the dialog open, without the final update of the
// controls.
bool CMemberInfoDlg::on_init_dialog() {
    const bool result = Dialog::on_init_dialog();
    if (!read_member()) {
        (void)app().message_box(hwnd(), load_string(kStrReadFailed), winui::MB_OK | winui::MB_ICONWARNING,
                                load_string(kStrCaption));
        return result;
    }
    (void)update_data(false);
    return result;
}

// Makes three reads in turn and stops at the first failure. Except for the formula, results wait
// in locals, so a failure leaves those members unchanged.
bool CMemberInfoDlg::read_member() {
    CvnMemberInfo* info = nullptr;
    if (CvnOtlGetMemberInfo(outline_, member_, &info) != 0) return false;
    std::string generation, level, storage, comment;
    // Success with a null record is not an error; the texts just stay empty.
    if (info != nullptr) {
        generation = std::to_string(info->head.generation);
        level = std::to_string(info->head.level);
        // A value above the known range shows as empty text rather than loading an unrelated
        // string.
        if (info->head.storage <= kLastShare) storage = load_string(kStrShareFirst + info->head.storage);
        // The note is touched only in the long record, and strnlen stops at the field's end if no
        // terminator is found.
        if (long_record(instance_)) comment.assign(info->note, ::strnlen(info->note, sizeof info->note));
        (void)CvnFree(instance_, info);
    }

    char* formula = nullptr;
    if (CvnOtlGetMemberFormula(outline_, member_, &formula) != 0) return false;
    formula_ = formula != nullptr ? formula : "";
    if (formula != nullptr) (void)CvnFree(instance_, formula);
    // Shown at once, so the formula is visible even if the attribute read below fails.
    set_item_text(1078, formula_);

    std::uint16_t count = 0;
    char* names = nullptr;
    if (CvnOtlGetUserAttributes(outline_, member_, &count, &names) != 0) return false;
    std::string attributes;
    for (std::uint16_t i = 0; names != nullptr && i < count; ++i) {
        const char* name = names + std::size_t{i} * kAttributeBytes;
        // A name that fills all 81 bytes has no terminator; the bound keeps it from running into
        // the next one.
        attributes.append(name, ::strnlen(name, kAttributeBytes));
        // A multiline edit control breaks lines at CR LF, not at a lone LF.
        attributes += "\r\n";
    }
    if (names != nullptr) (void)CvnFree(instance_, names);

    generation_ = generation;
    level_ = level;
    storage_ = storage;
    comment_ = comment;
    attributes_ = attributes;
    return true;
}

}  // namespace cvn::msl
