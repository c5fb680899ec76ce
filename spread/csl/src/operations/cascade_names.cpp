// The cascade's name services: record 13 of a cascade result, the
// file-name check and the other-application sheet test.
#include "cvn/byte_fields.hpp"
#include "cascade_names.hpp"

#include <unistd.h>

#include <cstring>

#include "cvn/sys_paths.hpp"
#include "cvn/winui/common_dialogs.hpp"
#include "cvn/winui/window.hpp"
#include "mbtext32.h"
#include "export_guard.hpp"
#include "memory.hpp"
#include "messages.hpp"
#include "strings.hpp"
#include "text_util.hpp"

namespace cvn::sheet {

namespace {

constexpr std::uint16_t kStrReplaceQuestion = 41;
constexpr std::uint16_t kStrCascadeCaption = 74;
constexpr std::uint16_t kStrOtherApplication = 85;
constexpr std::uint16_t kStrExcelFiles = 86;
constexpr std::uint16_t kStrOtherFiles = 87;
constexpr std::size_t kPathMax = 255;

}  // namespace

// Only the first "%s" is filled: the search runs once, on the table's text, so a "%s" inside the
// argument stays as it is. A text without the mark comes back unchanged and the argument is
// dropped.
std::string layer_text_with(std::uint16_t id, std::string_view argument) {
    std::string text = layer_string(id);
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

void free_cascade_names(char** names, std::uint16_t count) {
    StringArrayFree{count}(names);
}

Status read_cascade_names(AnswerReader& r, char*** names, std::uint16_t* count) {
    if (names == nullptr || count == nullptr) return CSL_BAD_ITEM;
    *names = nullptr;
    *count = 0;
    const std::uint32_t at = r.record;
    // The position is compared with the length before the subtraction, which is unsigned and would
    // wrap for a reader already past the end. The 4 bytes are the type and length words read next.
    if (r.answer == nullptr || at >= r.length || r.length - at < 4) return 1;
    const std::uint8_t* head = r.answer + at;
    if (load_le<std::uint16_t>(head) != kAnsCascadeNames) return 1;
    const std::uint16_t length = load_le<std::uint16_t>(head + 2);
    // The line above has proved that 4 header bytes are there, so this subtraction cannot wrap
    // either. A payload shorter than 2 bytes has no room for the count.
    if (r.length - at - 4 < length || length < 2) return CSL_BAD_ANSWER;
    const std::uint8_t* p = head + 4;
    const std::uint16_t n = load_le<std::uint16_t>(p);
    // Every name takes at least its size byte: a count the payload cannot
    // hold is refused before anything is allocated.
    if (n > length - 2u) return CSL_BAD_ANSWER;
    std::uint32_t pos = 2;
    // This first pass checks every size byte and allocates nothing. The copying pass below walks
    // the same bytes without bounds checks, so any change to the layout has to be made in both
    // loops.
    for (std::uint16_t i = 0; i < n; ++i) {
        if (pos >= length) return CSL_BAD_ANSWER;
        const std::uint8_t size = p[pos];
        // The size counts itself in place of the NUL, so size - 1 text bytes must fit after it.
        // With length 6 and pos 2 there are 3 bytes left: size 4 passes and moves pos to 6, size 5
        // is refused.
        if (size == 0 || size - 1u > length - pos - 1u) return CSL_BAD_ANSWER;
        pos += size;
    }
    // The array is zero-filled: a name not yet made is freed as NULL.
    StringArrayPtr out(nullptr, StringArrayFree{n});
    if (n > 0) {
        void* array = nullptr;
        if (CSLAlloc(static_cast<std::int32_t>(n * sizeof(char*)), &array) != 0) return CSL_NO_MEMORY;
        out.reset(static_cast<char**>(array));
        pos = 2;
        for (std::uint16_t i = 0; i < n; ++i) {
            const std::uint8_t size = p[pos];
            void* text = nullptr;
            // The size is already the text length plus 1, which is what the C string needs: size 4
            // gives 3 characters and the NUL. If this fails, the return lets the guard free the
            // names made so far.
            if (CSLAlloc(size, &text) != 0) return CSL_NO_MEMORY;
            std::memcpy(text, p + pos + 1, size - 1u);  // the block is zero-filled: the NUL is there
            out.get()[i] = static_cast<char*>(text);
            pos += size;
        }
    }
    // The reader moves only once everything has succeeded, so a failed read leaves it on this
    // record. The step uses the payload length and not pos, which also passes over bytes after the
    // last name.
    r.record = at + 4u + length;
    *names = out.release();  // the caller's now
    *count = n;
    return 0;
}

NameCheck check_file_name(std::string& path, std::string_view folder, std::string_view name,
                          std::string_view extension, bool ask) {
    // The mapped spelling is used for the file system only; the question below shows the path as
    // the caller gave it.
    if (::access(sys::map_path(path).c_str(), F_OK) != 0) return NameCheck::Free;
    if (!ask) return NameCheck::Exists;
    const std::string question = layer_text_with(kStrReplaceQuestion, path);
    const std::string caption = layer_string(kStrCascadeCaption);
    const std::int32_t answer = show_box(winui::get_active_window(), question, caption,
                                         winui::MB_YESNO | winui::MB_ICONQUESTION | kBoxTaskModal);
    if (answer == winui::IDYES) return NameCheck::Replace;
    if (answer != winui::IDNO) return NameCheck::Cancelled;  // no box: the file is kept

    const std::string ext(extension);
    // The extension comes without its dot: "XLS" matches here and the filter becomes the text of
    // string 86 followed by "|*.XLS", in the caller's own case.
    const bool excel = GCStrcmp(0, ext.c_str(), -1, "xls", -1, GC_CMP_IGNORE_CASE) == 0;
    winui::FileDialog dialog;
    dialog.owner = winui::get_active_window();
    dialog.filter = layer_string(excel ? kStrExcelFiles : kStrOtherFiles) + "|*." + ext;
    dialog.initial_dir = std::string(folder);
    dialog.file = std::string(name);
    dialog.default_ext = ext;
    dialog.flags = winui::OFN_HIDEREADONLY | winui::OFN_PATHMUSTEXIST;
    // A dialog that reports success with an empty name counts as cancelled, so path is never
    // replaced by an empty string.
    if (!winui::get_save_file_name(dialog) || dialog.file.empty()) return NameCheck::Cancelled;
    path = dialog.file.substr(0, cut_length(dialog.file, kPathMax));
    // This tells only where the path came from. Whether a file of that name exists is not tested
    // here.
    return NameCheck::Chosen;
}

Status other_application_sheet(const char* sheet) {
    if (sheet == nullptr || sheet[0] != '[') return 0;
    std::string marker;
    // Without the text (-13) no sheet can be recognised: the sheet is taken
    // as the host's own.
    if (!contained([&] { marker = layer_string(kStrOtherApplication); }).ok()) return 0;
    // An empty marker has to be ruled out first: strncmp over 0 characters reports a match, and
    // every sheet starting with "[" would then be refused. The match is on the prefix, so anything
    // may follow the marker.
    if (!marker.empty() && std::strncmp(sheet + 1, marker.c_str(), marker.size()) == 0)
        return CSL_OTHER_APPLICATION;
    return 0;
}

}  // namespace cvn::sheet
