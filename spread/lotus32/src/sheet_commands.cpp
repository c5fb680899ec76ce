// The sheet callbacks other than readRange and writeRange, each one short
// procedure over documents.hpp on the started add-in object. Nothing the
// add-in throws crosses into the layer.
#include "sheet_commands.hpp"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "addin.hpp"
#include "addin_object.hpp"
#include "cvnlotusole.h"
#include "documents.hpp"
#include "layer.hpp"
#include "seams.hpp"

namespace cvn::lotus32 {

std::int32_t seams::new_sheet_last_counter = 9998;

namespace {

constexpr std::int32_t kSheetRows = 8192;
constexpr std::int32_t kSheetColumns = 256;
constexpr std::int32_t kPrintActiveDocument = 5;

// Runs a callback body on the usable object: 1 without one, -13 when
// memory runs out, 1 for anything else thrown.
template <class Body>
std::int32_t on_object(Body&& body) noexcept {
    return cvn::guard(kCallbackCodes, [&]() -> Status {
        AddinObject* o = usable_object();
        if (o == nullptr) return 1;
        return body(*o);
    });
}

Status active_sheet(AddinObject& o, Ref& document, Ref& sheet) {
    if (const Status rc = find_document(o, nullptr, document); !rc.ok()) return rc;
    return find_sheet(o, document, nullptr, sheet);
}

// The drive and directory of a file name, with its last separator; empty
// when it names none.
std::string folder_of(const std::string& name) {
    const std::size_t at = name.find_last_of("/\\:");
    return at == std::string::npos ? std::string() : name.substr(0, at + 1);
}

std::string base_name(const std::string& name) {
    const std::size_t at = name.find_last_of("/\\:");
    return at == std::string::npos ? name : name.substr(at + 1);
}

std::string generated_name(const std::string& folder, std::int32_t counter) {
    std::string extension_text = module_string(kStrFileExtension);
    if (extension_text.empty()) extension_text = "123";
    char name[64];
    std::snprintf(name, sizeof name, "File%04d.%s", static_cast<int>(counter), extension_text.c_str());
    return folder + name;
}

// Whether a candidate workbook name is taken: a document of that name is
// open, or (when asked) a file of that name opens; a document opened for
// the check is closed again.
Status name_taken(AddinObject& o, const std::string& candidate, const Ref& document, bool check_disk,
                  bool& taken) {
    taken = false;
    Ref open;
    if (const Status rc = open_document_named(o, base_name(candidate).c_str(), open); !rc.ok()) return rc;
    if (open.valid()) {
        taken = true;
        return 0;
    }
    if (!check_disk) return 0;
    Ref opened;
    if (open_file(o, candidate.c_str(), document, opened) == 0 && opened.valid()) {
        taken = true;
        return close_document(o, opened);
    }
    return 0;
}

// A new workbook saved under the requested name W, or under the first free
// generated name in W's folder. A generated name is always checked on disk,
// so that no file nobody chose is saved over; 0x200 skips the check only
// for the name the caller gave.
Status new_workbook(AddinObject& o, const std::string& requested, const Ref& source_document,
                    std::int32_t flags, Ref& created) {
    const std::string folder = folder_of(requested);
    const std::int32_t last = seams::new_sheet_last_counter;
    bool generated = requested.empty();
    std::int32_t counter = 0;
    std::string candidate = generated ? generated_name(folder, counter) : requested;
    for (;;) {
        const bool check_disk = generated || (flags & kNoAlertFlag) == 0;
        bool taken = false;
        if (const Status rc = name_taken(o, candidate, source_document, check_disk, taken); !rc.ok())
            return rc;
        if (!taken) {
            if (const Status rc = new_document(o, source_document, created); !rc.ok()) return rc;
            return save_as(o, created, candidate.c_str());
        }
        if (generated) {
            if (counter >= last) return 1;
            ++counter;
        } else {
            generated = true;
        }
        candidate = generated_name(folder, counter);
    }
}

// Copies the source sheet's used range into the new document's sheet, then
// selects A1 of the source and brings the new document forward.
Status copy_source(AddinObject& o, const Ref& created, const char* file_name, const Ref& source_document,
                   const char* source) {
    Ref destination_sheet, source_sheet;
    if (const Status rc = find_sheet(o, created, file_name, destination_sheet); !rc.ok()) return rc;
    if (const Status rc = find_sheet(o, source_document, source, source_sheet); !rc.ok()) return rc;
    CslRange used{};
    if (const Status rc = range_from_selection(o, source_document, source, nullptr, false, nullptr, used);
        !rc.ok())
        return rc;
    Ref from, to;
    if (const Status rc = build_range(o, source_document, &source_sheet, used, from); !rc.ok()) return rc;
    if (const Status rc = build_range(o, created, &destination_sheet, used, to); !rc.ok()) return rc;
    if (to.valid() && from.valid()) {
        if (const Status rc = select(o, from); !rc.ok()) return rc;
        if (const Status rc = copy_range(o, from); !rc.ok()) return rc;
        if (const Status rc = paste_range(o, to); !rc.ok()) return rc;
    }
    Ref first_cell;
    if (const Status rc = build_range(o, source_document, &source_sheet, CslRange{0, 0, 1, 1}, first_cell);
        !rc.ok())
        return rc;
    if (first_cell.valid()) {
        if (const Status rc = select(o, first_cell); !rc.ok()) return rc;
    }
    return bring_forward(o, created);
}

}  // namespace

std::int32_t insert_cells(std::int32_t direction, CslRange* range) {
    return on_object([&](AddinObject& o) -> Status {
        if (range == nullptr) return 1;
        Ref document;
        if (const Status rc = find_document(o, nullptr, document); !rc.ok()) return rc;
        if (direction == 1) return insert_delete(o, document, nullptr, false, true, range->first_column, 1);
        return insert_delete(o, document, nullptr, true, true, range->first_row, 1);
    });
}

std::int32_t select_range(CslRange* range) {
    return on_object([&](AddinObject& o) -> Status {
        if (range == nullptr) return 1;
        Ref document, cell;
        if (const Status rc = find_document(o, nullptr, document); !rc.ok()) return rc;
        const CslRange one{range->first_row, range->first_column, 1, 1};
        if (const Status rc = build_range(o, document, nullptr, one, cell); !rc.ok()) return rc;
        if (!cell.valid()) return 1;
        return select(o, cell);
    });
}

std::int32_t new_sheet(const char* file_name, const char* source, std::int32_t flags) {
    return on_object([&](AddinObject& o) -> Status {
        // The requested name: the workbook part from the argument's first
        // byte (a leading length byte below "!" is skipped; a zero byte
        // leaves no name).
        const std::string requested = workbook_part(file_name);
        Ref source_document;
        if (const Status rc = find_document(o, source, source_document); !rc.ok()) return rc;
        Ref created;
        if ((flags & kNewWorkbook) != 0) {
            if (const Status rc = new_workbook(o, requested, source_document, flags, created); !rc.ok())
                return rc;
        } else {
            if (const Status rc = find_document(o, file_name, created); !rc.ok()) return rc;
            if (const Status rc = insert_sheet(o, created); !rc.ok()) return rc;
        }
        if ((flags & kCopySource) != 0 && created.valid())
            return copy_source(o, created, file_name, source_document, source);
        return 0;
    });
}

std::int32_t save_or_close(const char* sheet, std::int32_t close) {
    return on_object([&](AddinObject& o) -> Status {
        Ref document;
        if (const Status rc = find_document(o, sheet, document); !rc.ok()) return rc;
        const std::string name = workbook_part(sheet);
        if (const Status rc = save_as(o, document, name.c_str()); !rc.ok()) return rc;
        return close != 0 ? close_document(o, document) : 0;
    });
}

std::int32_t active_sheet_name(char* buffer, std::int32_t size) {
    if (buffer == nullptr) return 1;
    return on_object([&](AddinObject& o) -> Status {
        Ref document, sheet;
        if (const Status rc = active_sheet(o, document, sheet); !rc.ok()) return rc;
        std::string document_name, sheet_name;
        if (const Status rc = name_of(o, document, document_name); !rc.ok()) return rc;
        if (const Status rc = name_of(o, sheet, sheet_name); !rc.ok()) return rc;
        // Both names under the workbook-part rules: leading blanks skipped,
        // one trailing "." dropped.
        document_name = workbook_part(document_name.c_str());
        sheet_name = workbook_part(sheet_name.c_str());
        if (static_cast<std::int64_t>(document_name.size() + sheet_name.size()) + 4 < size) {
            std::snprintf(buffer, static_cast<std::size_t>(size), "<<%s>>%s", document_name.c_str(),
                          sheet_name.c_str());
        } else if (size > 0) {
            buffer[0] = '\0';
        }
        return 0;
    });
}

std::int32_t clear_sheet(const char* sheet) {
    return on_object([&](AddinObject& o) -> Status {
        Ref document, target, all;
        if (const Status rc = find_document(o, sheet, document); !rc.ok()) return rc;
        if (const Status rc = find_sheet(o, document, sheet, target); !rc.ok()) return rc;
        const CslRange whole{0, 0, kSheetRows, kSheetColumns};
        if (const Status rc = build_range(o, document, &target, whole, all); !rc.ok()) return rc;
        if (!all.valid()) return 1;
        return clear_range(o, all, kClearContents);
    });
}

std::int32_t get_selection(const char* sheet, CslRange* range, std::int32_t current) {
    return on_object([&](AddinObject& o) -> Status {
        if (range == nullptr) return 1;
        Ref document, selection;
        if (const Status rc = find_document(o, sheet, document); !rc.ok()) return rc;
        LayerBlock<SelectionRecord> record;
        Status rc = current_selection(o, document, selection, record);
        if (rc.ok() && record == nullptr) rc = 1;
        if (rc.ok()) {
            if ((current & 0xFFFF) != 0) {
                *range = record->ranges[0];
            } else {
                rc = range_from_selection(o, document, sheet, &record->ranges[0], true, nullptr, *range);
            }
        }
        return rc;
    });
}

std::int32_t move_sheet(const char* sheet, const char*, std::int32_t, std::int32_t) {
    return on_object([&](AddinObject& o) -> Status {
        Ref document, target;
        if (const Status rc = find_document(o, sheet, document); !rc.ok()) return rc;
        if (const Status rc = find_sheet(o, document, sheet, target); !rc.ok()) return rc;
        return select(o, target);
    });
}

std::int32_t rename_sheet_callback(const char* old_name, const char* new_name) {
    return on_object([&](AddinObject& o) -> Status {
        // Without both names the sheet keeps its own.
        if (old_name == nullptr || *old_name == '\0' || new_name == nullptr || *new_name == '\0') return 0;
        Ref document, target;
        if (const Status rc = find_document(o, old_name, document); !rc.ok()) return rc;
        if (const Status rc = find_sheet(o, document, old_name, target); !rc.ok()) return rc;
        return rename_sheet(o, target, new_name);
    });
}

// Prints the active document through the host script's print macro,
// whatever sheet the layer names; the macro's outcome is not reported.
std::int32_t print_sheet(const char*) {
    return on_object([&](AddinObject&) -> Status {
        (void)OleRunCvn123Macro(kPrintActiveDocument);
        return 0;
    });
}

}  // namespace cvn::lotus32
