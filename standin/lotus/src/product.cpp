// 1-2-3's product objects as extensions reach them: one product class per
// kind of object (application, the three collections, document, sheet,
// range, default style, menu, the host script), each class message checked
// and served by member id. References are counted with class messages 261
// and 262; value arrays are handed out, tracked until given back, and a
// written array is checked before a cell changes.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app_impl.hpp"
#include "host_impl.hpp"

namespace cvn::lotus {

namespace {

// Enumeration values the stand-in checks.
constexpr std::int64_t kMoveToLastCell = 162;
constexpr std::int64_t kClearContents = 390;
constexpr std::int64_t kClearStyles = 391;
constexpr std::int64_t kShiftCells = 519;
constexpr std::int64_t kClipboardCells = 839;
constexpr std::int64_t kNewSheetKind = 31;

// Indexed by ProductKind, so the order must follow that enumeration. The names appear in refusals
// and in leftovers.
constexpr const char* kKindNames[kProductKinds] = {"application", "documents", "sheets", "ranges", "document",
                                                   "sheet",       "range",     "style",  "menu",   "script"};

// Gives no value for an absent argument or one that is not an integer or boolean. Callers compare
// the optional directly with a constant: an empty one equals no number, so a missing argument
// fails the same check as a wrong one.
std::optional<std::int64_t> int_arg(const LsxMemberCall& c, std::size_t i) {
    if (i >= c.arg_count) return std::nullopt;
    const LsxArg& a = c.args[i];
    switch (a.type & LSX_T_BASE_MASK) {
        case LSX_T_INTEGER:
        case LSX_T_BOOLEAN:
            return a.value.i16;
        case LSX_T_LONG:
            return a.value.i32;
        default:
            return std::nullopt;
    }
}

// Clears the whole entry before filling it. The value is cut to 32 bits, so callers must pass
// numbers that fit.
void answer_long(LsxMemberCall& c, std::int64_t v) {
    c.result = LsxArg{};
    c.result.type = LSX_T_LONG;
    c.result.value.i32 = static_cast<std::int32_t>(v);
}

void answer_number(LsxMemberCall& c, double d) {
    c.result = LsxArg{};
    c.result.type = LSX_T_DOUBLE;
    c.result.value.num = d;
}

// Makes readable text of a value for the style notes kept on cells. What cannot be read becomes
// "?" and does not fail the put. A boolean is "true" for any nonzero number.
std::string put_text(const LsxArg& a, Host& host) {
    switch (a.type & LSX_T_BASE_MASK) {
        case LSX_T_INTEGER:
            return std::to_string(a.value.i16);
        case LSX_T_BOOLEAN:
            return a.value.i16 != 0 ? "true" : "false";
        case LSX_T_LONG:
            return std::to_string(a.value.i32);
        case LSX_T_SINGLE:
            return format_number(a.value.f32);
        case LSX_T_DOUBLE:
            return format_number(a.value.num);
        case LSX_T_STRING:
            return host.string_text(a.value.str).value_or("?");
        case LSX_T_TEXTREF:
            return read_text(static_cast<const char*>(a.value.ptr)).value_or("?");
        default:
            return "?";
    }
}

// A range's style members: font name, size, the four font flags, text and
// background colour names, border.
bool style_member(std::uint32_t id) {
    // serve takes puts of just these ids as styles; an id not listed here is refused as an unknown
    // member.
    switch (id) {
        case 0x01000A00:
        case 0x01000A01:
        case 0x01000A04:
        case 0x01000A05:
        case 0x01000A06:
        case 0x01000A19:
        case 0x01000A0D:
        case 0x01180C00:
        case 0x01000802:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Pads to eight digits, so 0x1000A00 prints as "0x01000A00". That takes 11 characters with the
// closing zero, which the buffer holds.
std::string member_hex(std::uint32_t id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", id);
    return buf;
}

// The note is written first, since the text is moved into refusals afterwards.
void Lotus123::Impl::refuse(std::string why) {
    host.impl().note("1-2-3 refused: " + why);
    refusals.push_back(std::move(why));
}

// Registers one handler for each kind and stores the class words that hand_out puts into
// references, so it must run before any reference is handed out. The handlers hold this object's
// address, so it must live as long as the host may call them.
void Lotus123::Impl::register_classes() {
    for (std::size_t k = 0; k < kProductKinds; ++k) {
        const auto kind = static_cast<ProductKind>(k);
        class_words[k] = host.add_product_class(
            [this, kind](std::int32_t message, LsxClassControlRecord& record, LsxMemberCall* call) {
                // The status is kept so that the windows can be brought up to date before the
                // answer goes back.
                const std::int32_t status = serve(kind, message, record, call);
                // Documents opened, closed, renamed or brought forward show
                // in the windows at once.
                sync_windows();
                return status;
            });
    }
}

// Gives the reference for a product object. Kinds other than ranges are stable: fetching the same
// document twice gives the same word. Each range gets a new word, so fetching a selection twice
// gives two references with their own use counts. Handing out adds no use; the receiver does that
// with LSX_CM_ADD_USE.
LsxObjectRef Lotus123::Impl::hand_out(ProductRef r) {
    const auto k = static_cast<std::size_t>(r.kind);
    std::uint32_t word = 0;
    if (r.kind != ProductKind::Range) {
        // The extent is not part of the key, so two ranges on one sheet could not be told apart by
        // it. That is why ranges take the other branch.
        const auto key = std::make_tuple(static_cast<int>(k), r.document, r.sheet, r.menu);
        const auto it = stable_refs.find(key);
        if (it != stable_refs.end()) {
            word = it->second;
        } else {
            word = next_ref++;
            stable_refs[key] = word;
            refs[word] = r;
        }
    } else {
        word = next_ref++;
        refs[word] = r;
    }
    return {class_words[k], word};
}

// Lists what extensions still hold: references with uses left, such as "document 5 (1 use)", and
// value arrays not given back. References with no use are skipped, as they stay in refs after
// their last release.
std::vector<std::string> Lotus123::Impl::leftovers() const {
    std::vector<std::string> out;
    for (const auto& [word, r] : refs) {
        if (r.uses == 0) continue;
        std::string what = kKindNames[static_cast<std::size_t>(r.kind)];
        if (r.kind == ProductKind::Range) what += " " + range_address({}, r.extent);
        out.push_back(what + " " + std::to_string(word) + " (" + std::to_string(r.uses) +
                      (r.uses == 1 ? " use)" : " uses)"));
    }
    for (const auto& [block, a] : arrays) {
        out.push_back("value array of " + std::to_string(a.count) +
                      (a.kind == LSX_ARRAY_NUMBER ? " numbers" : " texts") + " not given back");
    }
    return out;
}

namespace {

// What one class message works on, resolved and checked.
struct Target {
    // The reference is always set. The document and sheet stay null when the reference names none,
    // and a sheet is only ever found together with its document.
    ProductRef* ref = nullptr;
    Document* doc = nullptr;
    Sheet* sheet = nullptr;
};

}  // namespace

// Handles one class message for a product object. It finds the reference, resolves its document
// and sheet, deals with the use counts and then serves the member by kind. Within the switch a
// return is an answer, and a break means that the kind does not know the member, which ends in the
// refusal at the bottom.
std::int32_t Lotus123::Impl::serve(ProductKind kind, std::int32_t message, LsxClassControlRecord& record,
                                   LsxMemberCall* call) {
    const std::string kind_name = kKindNames[static_cast<std::size_t>(kind)];
    const auto it = refs.find(record.self.object_word);
    // The reference must also be of the kind whose class got the message: a range's word sent to
    // the document class is refused.
    if (it == refs.end() || it->second.kind != kind) {
        refuse(kind_name + ": unknown reference " + std::to_string(record.self.object_word));
        return LSX_ERR_BAD_HANDLE;
    }
    Target t;
    t.ref = &it->second;
    // A reference is released also after its document was closed.
    if (message == LSX_CM_DROP_USE && t.ref->uses > 0 &&
        (t.ref->document == 0 || document(t.ref->document) == nullptr)) {
        // Also serves references that belong to no document, such as the application or a menu.
        // With no use left the message falls through to the checks below and is refused there.
        --t.ref->uses;
        return LSX_OK;
    }
    // References hold ids, not pointers, and each message looks them up anew. A reference that
    // outlives its document or sheet is thus refused instead of reaching freed data. Id 0 means
    // that there is none.
    if (t.ref->document != 0) {
        t.doc = document(t.ref->document);
        if (t.doc == nullptr) {
            refuse(kind_name + ": its document is closed");
            return LSX_ERR_BAD_HANDLE;
        }
    }
    if (t.ref->sheet != 0) {
        t.sheet = t.doc != nullptr ? sheet(*t.doc, t.ref->sheet) : nullptr;
        if (t.sheet == nullptr) {
            refuse(kind_name + ": its sheet is gone");
            return LSX_ERR_BAD_HANDLE;
        }
    }
    // The use messages come without a call record, so they must be handled before the null check
    // below.
    if (message == LSX_CM_ADD_USE) {
        ++t.ref->uses;
        return LSX_OK;
    }
    if (message == LSX_CM_DROP_USE) {
        if (t.ref->uses == 0) {
            refuse(kind_name + ": release of a reference with no use");
            return LSX_ERR_BAD_HANDLE;
        }
        --t.ref->uses;
        return LSX_OK;
    }
    if (call == nullptr) {
        refuse(kind_name + ": class message " + std::to_string(message) + " is not served");
        return LSX_ERR_FAILED;
    }
    // Raises an error at a chosen member call. The counter moves only for member messages whose
    // reference was resolved, and the trigger is set to 0 before raising, so it fires once for
    // each setting.
    if (++member_calls == raise_at_member) {
        raise_at_member = 0;
        return host.services()->raise(raise_code);
    }
    // Removes whatever the caller left in the result, so a member that sets nothing answers an
    // empty entry.
    call->result = LsxArg{};
    const std::uint32_t id = call->member_id;
    const bool get = message == LSX_CM_GET;
    const bool put = message == LSX_CM_PUT;
    const bool method = message == LSX_CM_CALL;
    const auto fail = [&](const std::string& why, std::int32_t status = LSX_ERR_FAILED) {
        refuse(kind_name + " " + member_hex(id) + ": " + why);
        return status;
    };
    const auto object = [&](ProductRef r) {
        call->result.type = LSX_T_OBJECT;
        call->result.value.ref = hand_out(r);
        return LSX_OK;
    };
    // For "nothing there": the null reference with LSX_OK, so a lookup that finds nothing is no
    // error and no refusal is recorded.
    const auto invalid = [&]() {
        call->result.type = LSX_T_OBJECT;
        call->result.value.ref = {0, 0};
        return LSX_OK;
    };
    const auto text = [&](std::string_view v) {
        call->result.type = LSX_T_STRING;
        call->result.value.str = host.make_string(v);
        return LSX_OK;
    };
    // A text argument: an engine string, narrow text by address, or empty.
    const auto text_arg = [&](std::size_t i) -> std::optional<std::string> {
        if (i >= call->arg_count) return std::nullopt;
        const LsxArg& a = call->args[i];
        switch (a.type & LSX_T_BASE_MASK) {
            case LSX_T_STRING:
                return host.string_text(a.value.str);
            case LSX_T_TEXTREF:
                return read_text(static_cast<const char*>(a.value.ptr));
            case LSX_T_EMPTY:
                return std::string();
            default:
                return std::nullopt;
        }
    };
    // The extent is copied into the reference. A range taken from a selection stays where it was
    // when the selection moves later.
    const auto range_of = [&](Document& d, Sheet& s, const Extent& e) {
        ProductRef r;
        r.kind = ProductKind::Range;
        r.document = d.id;
        r.sheet = s.id;
        r.extent = e;
        return r;
    };

    switch (kind) {
        case ProductKind::Application: {
            if (get && id == member::kActiveDocument) {
                Document* d = active();
                return d != nullptr ? object({ProductKind::Document, d->id}) : invalid();
            }
            if (get && id == member::kDocuments) return object({ProductKind::Documents});
            // The last field is the menu id; 1 is the bar, the same number as kMenuBarId in
            // menus.cpp.
            if (get && id == member::kMenuBar) return object({ProductKind::Menu, 0, 0, {}, 1});
            if (get && id == member::kVersion) return text(cvn::ole::ansi(version));
            if (id == member::kAppSetting16 && (get || put)) {
                if (get) {
                    call->result.type = LSX_T_INTEGER;
                    call->result.value.i16 = static_cast<std::int16_t>(setting16);
                    return LSX_OK;
                }
                const auto v = int_arg(*call, 0);
                if (!v) return fail("a number is expected", LSX_ERR_BAD_TYPE);
                setting16 = static_cast<std::int32_t>(*v);
                return LSX_OK;
            }
            if (id == member::kAppSetting32 && (get || put)) {
                if (get) {
                    answer_long(*call, setting32);
                    return LSX_OK;
                }
                const auto v = int_arg(*call, 0);
                if (!v) return fail("a number is expected", LSX_ERR_BAD_TYPE);
                setting32 = static_cast<std::int32_t>(*v);
                return LSX_OK;
            }
            if (method && id == member::kAppRefresh) {
                // Has no effect beyond the entry in calls, which shows that the extension asked
                // for it.
                calls.push_back(member_hex(id));
                return LSX_OK;
            }
            if (method && (id == member::kNewDocument || id == member::kOpenDocument)) {
                const auto name = text_arg(0);
                if (!name) return fail("a name is expected", LSX_ERR_BAD_TYPE);
                if (id == member::kNewDocument) {
                    // An empty name is allowed for a new document and skips the check; any other
                    // name must not belong to an open one.
                    if (!name->empty() && document_named(*name) != nullptr)
                        return fail("a document " + *name + " is open");
                    return object({ProductKind::Document, make_document(*name).id});
                }
                // Unlike a failed lookup in a collection, a document that cannot be opened is a
                // failure and not a null reference.
                Document* d = open(*name);
                if (d == nullptr) return fail("cannot open " + *name);
                return object({ProductKind::Document, d->id});
            }
            break;
        }
        case ProductKind::Documents:
        case ProductKind::Sheets:
        case ProductKind::Ranges: {
            if (!method || id != member::kItem) break;
            const auto name = text_arg(0);
            if (!name) return fail("a name is expected", LSX_ERR_BAD_TYPE);
            if (kind == ProductKind::Documents) {
                Document* d = document_named(*name);
                return d != nullptr ? object({ProductKind::Document, d->id}) : invalid();
            }
            if (kind == ProductKind::Sheets) {
                // The sheets and ranges collections are handed out with their document's id, so
                // t.doc is set here.
                Sheet* s = sheet_named(*t.doc, *name);
                return s != nullptr ? object({ProductKind::Sheet, t.doc->id, s->id}) : invalid();
            }
            const auto parsed = parse_address(*name);
            if (!parsed) return invalid();
            // An address without a sheet name means the active sheet of the collection's document,
            // whatever sheet was active when the collection was fetched.
            Sheet* s = parsed->first.empty() ? t.doc->sheets[t.doc->active].get()
                                             : sheet_named(*t.doc, parsed->first);
            return s != nullptr ? object(range_of(*t.doc, *s, parsed->second)) : invalid();
        }
        case ProductKind::Document: {
            Document& d = *t.doc;
            // Read for each document message before the member is known, so a document must have
            // at least one sheet and active must be a valid index.
            Sheet& active_sheet = *d.sheets[d.active];
            if (get && id == member::kSheets) return object({ProductKind::Sheets, d.id});
            if (get && id == member::kRanges) return object({ProductKind::Ranges, d.id});
            if (get && id == member::kSelection)
                return object(range_of(d, active_sheet, active_sheet.selection));
            if (get && id == member::kActiveSheet) return object({ProductKind::Sheet, d.id, active_sheet.id});
            if (get && id == member::kName) return text(d.name);
            if (put && id == member::kName) {
                const auto name = text_arg(0);
                if (!name || name->empty()) return fail("a name is expected", LSX_ERR_BAD_TYPE);
                d.name = *name;
                return LSX_OK;
            }
            if (method && id == member::kNewSheet) {
                if (int_arg(*call, 0) != kNewSheetKind) return fail("sheet kind 31 is expected");
                // The new sheet is asked for right behind the active one and then becomes active:
                // with sheet 0 active it goes to index 1, and active becomes 1.
                Sheet& s = add_sheet(d, d.active + 1);
                d.active = d.active + 1;
                return object({ProductKind::Sheet, d.id, s.id});
            }
            if (method && id == member::kSaveAs) {
                const auto name = text_arg(0);
                if (!name) return fail("a name is expected", LSX_ERR_BAD_TYPE);
                // Saving under its own name is allowed, which is why the document found is
                // compared with d.
                if (Document* other = document_named(*name); other != nullptr && other != &d)
                    return fail("a document " + *name + " is open");
                return save(d, *name) ? LSX_OK : LSX_ERR_FAILED;
            }
            if (method && id == member::kClose) {
                // d must not be used after this. References to the document stay in refs, so the
                // extension can still release them, while other messages to them are refused.
                close(d.id);
                return LSX_OK;
            }
            if (method && id == member::kBringForward) {
                active_document = d.id;
                return LSX_OK;
            }
            break;
        }
        case ProductKind::Sheet: {
            Document& d = *t.doc;
            Sheet& s = *t.sheet;
            if (get && id == member::kName) return text(s.name);
            if (put && id == member::kName) {
                const auto name = text_arg(0);
                if (!name || name->empty()) return fail("a name is expected", LSX_ERR_BAD_TYPE);
                // Giving a sheet the name it already has is accepted; only another sheet's name is
                // refused.
                if (Sheet* other = sheet_named(d, *name); other != nullptr && other != &s)
                    return fail("a sheet " + *name + " exists");
                s.name = *name;
                return LSX_OK;
            }
            if (get && id == member::kPointerRange) {
                // The last row and column are inclusive, hence the -1: from row 0 with
                // pointer_rows 20 the last row is 19. Near the sheet's edge the block is cut to
                // what exists.
                const std::int32_t last_row = std::min(s.pointer_row + pointer_rows - 1, kSheetRows - 1);
                const std::int32_t last_col =
                    std::min(s.pointer_col + pointer_columns - 1, kSheetColumns - 1);
                return object(range_of(d, s, {s.pointer_row, s.pointer_col, last_row, last_col}));
            }
            if (method && id == member::kSelectionRange) return object(range_of(d, s, s.selection));
            if (method && id == member::kMovePointer) {
                if (int_arg(*call, 0) != kMoveToLastCell || int_arg(*call, 1) != 1)
                    return fail("arguments 162 and 1 are expected");
                // The pointer goes to the bottom right corner of the used extent, which need not
                // itself be a filled cell.
                const Extent u = used(s);
                s.pointer_row = u.r1;
                s.pointer_col = u.c1;
                return LSX_OK;
            }
            if (method && id == member::kKeepSelection) {
                s.keep_selection = true;
                return LSX_OK;
            }
            if (method && id == member::kSelect) {
                // active is an index, so the sheet's place has to be searched by address. The
                // selection is left alone; the range's own kSelect changes that too.
                for (std::size_t i = 0; i < d.sheets.size(); ++i) {
                    if (d.sheets[i].get() == &s) d.active = i;
                }
                return LSX_OK;
            }
            break;
        }
        case ProductKind::Range: {
            Document& d = *t.doc;
            Sheet& s = *t.sheet;
            const Extent e = t.ref->extent;
            // The sheet's place in the document now, not its id. It can change when sheets are
            // added, so it is worked out for each message.
            std::size_t sheet_index = 0;
            for (std::size_t i = 0; i < d.sheets.size(); ++i) {
                if (d.sheets[i].get() == &s) sheet_index = i;
            }
            // Six consecutive ids give the first sheet, row and column and then the last ones, all
            // counted from 0. For rows 1 to 4, the id kFirstSheet + 4 picks values[4] and answers
            // 4.
            if (get && id >= member::kFirstSheet && id <= member::kFirstSheet + 5) {
                const std::int64_t values[6] = {static_cast<std::int64_t>(sheet_index), e.r0, e.c0,
                                                static_cast<std::int64_t>(sheet_index), e.r1, e.c1};
                answer_long(*call, values[id - member::kFirstSheet]);
                return LSX_OK;
            }
            // Counts from the range's top left cell and answers a single cell, however large the
            // range is. From row 4, column 2, the offsets -1, 3 and 0 give row 3, column 5 on the
            // same sheet.
            if (method && id == member::kOffset) {
                const auto r = int_arg(*call, 0), c = int_arg(*call, 1), k = int_arg(*call, 2);
                if (!r || !c || !k) return fail("three offsets are expected", LSX_ERR_BAD_TYPE);
                // The sums are made in 64 bits, so a huge offset cannot wrap round into the valid
                // range before the check.
                const std::int64_t row = e.r0 + *r, col = e.c0 + *c,
                                   sh = static_cast<std::int64_t>(sheet_index) + *k;
                if (row < 0 || row >= kSheetRows || col < 0 || col >= kSheetColumns || sh < 0 ||
                    sh >= static_cast<std::int64_t>(d.sheets.size())) {
                    return fail("offset outside the sheet");
                }
                const auto rr = static_cast<std::int32_t>(row), cc = static_cast<std::int32_t>(col);
                return object(range_of(d, *d.sheets[static_cast<std::size_t>(sh)], {rr, cc, rr, cc}));
            }
            if (get && id == member::kContents) {
                // Only the top left cell is read. find is used because indexing would create an
                // empty cell just by reading.
                const auto cell = s.cells.find({e.r0, e.c0});
                return text(cell != s.cells.end() ? cell->second.contents : std::string());
            }
            // Builds one block of memory: the header, then the elements row by row. A 2 x 3 range
            // of numbers has six doubles behind the header. The block stays in arrays until
            // kGiveBack frees it.
            if (method && id == member::kReadArray) {
                const auto k = int_arg(*call, 0);
                if (k != kKindLabel && k != kKindFormula && k != kKindNumber)
                    return fail("content kind 883, 884 or 885 is expected");
                const bool numbers = *k == kKindNumber;
                const std::uint32_t count =
                    static_cast<std::uint32_t>(e.rows()) * static_cast<std::uint32_t>(e.columns());
                const std::size_t element = numbers ? sizeof(double) : sizeof(LsxString);
                void* block = std::calloc(1, sizeof(LsxValueArray) + count * element);
                if (block == nullptr) return fail("out of memory");
                LsxValueArray h{sizeof(LsxValueArray),
                                static_cast<std::uint16_t>(numbers ? LSX_ARRAY_NUMBER : LSX_ARRAY_TEXT),
                                count,
                                static_cast<std::uint32_t>(e.rows()),
                                static_cast<std::uint32_t>(e.columns()),
                                1};
                // Elements are copied with memcpy here and in the write, so their place behind the
                // header need not be aligned for a double.
                auto* elements = static_cast<unsigned char*>(block) + sizeof(LsxValueArray);
                std::size_t i = 0;
                for (std::int32_t r = e.r0; r <= e.r1; ++r) {
                    for (std::int32_t c = e.c0; c <= e.c1; ++c, ++i) {
                        if (numbers) {
                            const double v = numeric(d, s, r, c);
                            std::memcpy(elements + i * element, &v, sizeof v);
                        } else {
                            // Each text element gets an engine string made for it; the array holds
                            // these until kGiveBack releases them.
                            const LsxString str = host.make_string(view_text(d, s, r, c, *k));
                            std::memcpy(elements + i * element, &str, sizeof str);
                        }
                    }
                }
                // Stores the true kind and count before the header may be falsified below, so the
                // give back works whatever the header says.
                arrays[block] = {h.element_kind, count};
                // On request the header is made wrong in one chosen way, to see how the extension
                // deals with it. The elements and the block's size stay right.
                switch (bad_array) {
                    case BadArray::HeaderSize:
                        h.header_size = 19;
                        break;
                    case BadArray::Kind:
                        h.element_kind = 2;
                        break;
                    case BadArray::Count:
                        h.count += 1;
                        break;
                    case BadArray::Shape:
                        // The header still agrees with itself but not with the block: for 2 x 3 it
                        // claims 3 rows and 9 elements where 6 were made.
                        h.rows += 1;
                        h.count = h.rows * h.columns;
                        break;
                    case BadArray::None:
                        break;
                }
                // Only one read is spoiled; the next is sound unless the setting is made again.
                bad_array = BadArray::None;
                std::memcpy(block, &h, sizeof h);
                call->result.type = LSX_T_ARRAY;
                call->result.value.ptr = block;
                return LSX_OK;
            }
            if (method && (id == member::kWriteArray || id == member::kGiveBack)) {
                if (call->arg_count < 1 || (call->args[0].type & LSX_T_BASE_MASK) != LSX_T_ARRAY ||
                    call->args[0].value.ptr == nullptr) {
                    return fail("a value array is expected", LSX_ERR_BAD_TYPE);
                }
                void* block = call->args[0].value.ptr;
                if (id == member::kGiveBack) {
                    // Found by its address. Only a block that kReadArray made is freed, and a
                    // second give back is refused because the first erased the entry.
                    const auto handed = arrays.find(block);
                    if (handed == arrays.end()) return fail("give back of an array never handed out");
                    if (handed->second.kind == LSX_ARRAY_TEXT) {
                        const auto* elements = static_cast<unsigned char*>(block) + sizeof(LsxValueArray);
                        // Goes by the count kept in arrays and not by the header, which lies in
                        // memory the extension can write to.
                        for (std::uint32_t i = 0; i < handed->second.count; ++i) {
                            LsxString str = 0;
                            std::memcpy(&str, elements + i * sizeof str, sizeof str);
                            // A handle with no uses left is skipped, as the extension may already
                            // have released that string itself.
                            if (host.string_uses(str)) host.services()->string_release(str);
                        }
                    }
                    arrays.erase(handed);
                    std::free(block);
                    return LSX_OK;
                }
                LsxValueArray h{};
                std::memcpy(&h, block, sizeof h);
                // Multiplied in 64 bits: 65536 x 65536 x 1 gives 4294967296, where 32 bits would
                // give 0 and agree with a count of 0.
                const std::uint64_t shape = static_cast<std::uint64_t>(h.rows) * h.columns * h.sheets;
                std::string bad;
                // The first check that fails names the error. The header size comes first, since
                // the other fields mean little if the layout is another one, and the elements are
                // read only once all the checks have passed.
                if (h.header_size != sizeof(LsxValueArray)) {
                    bad = "header size " + std::to_string(h.header_size);
                } else if (h.element_kind != LSX_ARRAY_TEXT && h.element_kind != LSX_ARRAY_NUMBER) {
                    bad = "element kind " + std::to_string(h.element_kind);
                } else if (h.count != shape) {
                    bad = "count " + std::to_string(h.count) + " is not rows x columns x sheets";
                } else if (h.rows != static_cast<std::uint32_t>(e.rows()) ||
                           h.columns != static_cast<std::uint32_t>(e.columns()) || h.sheets != 1) {
                    bad = "shape " + std::to_string(h.rows) + " x " + std::to_string(h.columns) + " x " +
                          std::to_string(h.sheets) + " is not the range's";
                }
                const auto* elements = static_cast<const unsigned char*>(block) + sizeof(LsxValueArray);
                // All texts are fetched before the first cell is written, so a dead handle in the
                // last element still leaves the range unchanged. The strings are only read;
                // releasing them stays with whoever holds them.
                std::vector<std::string> texts;
                if (bad.empty() && h.element_kind == LSX_ARRAY_TEXT) {
                    for (std::uint32_t i = 0; i < h.count && bad.empty(); ++i) {
                        LsxString str = 0;
                        std::memcpy(&str, elements + i * sizeof str, sizeof str);
                        const auto v = host.string_text(str);
                        if (!v) {
                            bad = "element " + std::to_string(i) + " is no live text handle";
                        } else {
                            texts.push_back(*v);
                        }
                    }
                }
                if (!bad.empty()) return fail("malformed value array: " + bad, LSX_ERR_BAD_RECORD);
                // i counts through the elements row by row, the same order kReadArray uses, so an
                // array that was read can be written back as it is.
                std::size_t i = 0;
                for (std::int32_t r = e.r0; r <= e.r1; ++r) {
                    for (std::int32_t c = e.c0; c <= e.c1; ++c, ++i) {
                        if (h.element_kind == LSX_ARRAY_NUMBER) {
                            double v = 0;
                            std::memcpy(&v, elements + i * sizeof v, sizeof v);
                            set_number(s, r, c, v);
                        } else {
                            enter(s, r, c, texts[i]);
                        }
                    }
                }
                return LSX_OK;
            }
            if (method && id == member::kSelect) {
                for (std::size_t i = 0; i < d.sheets.size(); ++i) {
                    if (d.sheets[i].get() == &s) d.active = i;
                }
                // Brings the range's sheet to the front and then sets its selection, so the
                // document's kSelection now answers this extent.
                select(s, e);
                return LSX_OK;
            }
            if (method && id == member::kCopy) {
                if (int_arg(*call, 0) != kClipboardCells) return fail("839 is expected");
                // Starts a fresh list and drops an earlier copy. Copying a range without cells
                // still leaves a clipboard, so a later paste succeeds and changes nothing.
                clipboard.emplace();
                clipboard_origin = {e.r0, e.c0};
                // Only cells that exist are stored, with their place counted from the range's top
                // left: the cell at row 6 of a range starting at row 4 is kept as row 2.
                for (const auto& [at, cell] : s.cells) {
                    if (e.contains(at.first, at.second))
                        clipboard->push_back({{at.first - e.r0, at.second - e.c0}, cell});
                }
                return LSX_OK;
            }
            if (method && id == member::kPaste) {
                if (int_arg(*call, 0) != kClipboardCells) return fail("839 is expected");
                if (!clipboard) return fail("nothing was copied");
                // How far the copy moves, used to adjust its formulas: copied from row 2 and
                // pasted at row 5, down is 3.
                const std::int32_t down = e.r0 - clipboard_origin.first;
                const std::int32_t across = e.c0 - clipboard_origin.second;
                // The clipboard decides the size; of the target range only the top left cell
                // matters. Places that were empty in the source have no entry, so the cells there
                // keep what they hold.
                for (const auto& [at, cell] : *clipboard) {
                    const std::int32_t r = e.r0 + at.first, c = e.c0 + at.second;
                    // What would fall beyond the last row or column is left out, and the rest is
                    // still pasted.
                    if (r >= kSheetRows || c >= kSheetColumns) continue;
                    // Contents and formats come over together. The formula is then rewritten in
                    // the pasted cell only, so the clipboard can be pasted again elsewhere.
                    Cell& pasted = s.cells[{r, c}] = cell;
                    if (kind_of(pasted.contents) == CellKind::Formula)
                        pasted.contents = copied_formula(pasted.contents, down, across);
                }
                calls.push_back("paste " + cell_address(s.name, e.r0, e.c0));
                return LSX_OK;
            }
            if (method && id == member::kClear) {
                const auto how = int_arg(*call, 0);
                if (how != kClearContents && how != kClearStyles) return fail("390 or 391 is expected");
                // No step in the loop header, because erase already gives the next cell; the
                // continue skips the ++c for that case.
                for (auto c = s.cells.begin(); c != s.cells.end();) {
                    if (e.contains(c->first.first, c->first.second)) {
                        if (*how == kClearStyles) {
                            c->second.formats.clear();
                        } else {
                            c->second.contents.clear();
                        }
                        // A cell with neither contents nor formats is removed. One that still has
                        // formats stays after its contents are cleared, and the other way round.
                        if (c->second.contents.empty() && c->second.formats.empty()) {
                            c = s.cells.erase(c);
                            continue;
                        }
                    }
                    ++c;
                }
                calls.push_back("clear " + std::to_string(*how) + " " + range_address(s.name, e));
                return LSX_OK;
            }
            if (method && (id == member::kInsertColumns || id == member::kInsertRows ||
                           id == member::kDeleteColumns || id == member::kDeleteRows)) {
                if (int_arg(*call, 0) != kShiftCells) return fail("519 is expected");
                const bool rows = id == member::kInsertRows || id == member::kDeleteRows;
                const bool insert = id == member::kInsertRows || id == member::kInsertColumns;
                // The range gives the start and the number: rows 2 to 4 mean three rows from row
                // 2. Only its extent in the chosen direction counts.
                insert_delete(d, s, rows, insert, rows ? e.r0 : e.c0, rows ? e.rows() : e.columns());
                return LSX_OK;
            }
            if (method && id == member::kAfterWrite) {
                // Just recorded in calls; the cells are not touched.
                calls.push_back("after write " + range_address(s.name, e));
                return LSX_OK;
            }
            // The reference carries only the document, so each range of a document answers the
            // same style reference.
            if (get && id == member::kDefaultStyle) return object({ProductKind::Style, d.id});
            if (put && style_member(id)) {
                if (call->arg_count < 1 || !type_known(call->args[0].type))
                    return fail("a value is expected", LSX_ERR_BAD_TYPE);
                // The note pairs the member id with the value, for example "0x01000A04=true".
                const std::string v = member_hex(id) + "=" + put_text(call->args[0], host);
                for (std::int32_t r = e.r0; r <= e.r1; ++r) {
                    // Indexing creates cells that did not exist, so styling an empty range fills
                    // it with cells that have formats only. Notes are appended, so a repeated put
                    // adds a second entry and the order of the puts is kept.
                    for (std::int32_t c = e.c0; c <= e.c1; ++c) s.cells[{r, c}].formats.push_back(v);
                }
                return LSX_OK;
            }
            break;
        }
        case ProductKind::Style:
            // The default style is fixed, and its two members can only be read.
            if (get && id == member::kStyleFontName) return text("Arial");
            if (get && id == member::kStyleFontSize) {
                answer_number(*call, 12);
                return LSX_OK;
            }
            break;
        case ProductKind::Menu:
            // menu_member records its own refusals and returns the final status.
            return menu_member(t.ref->menu, *call, message);
        case ProductKind::Script:
            break;
    }
    // Reached by every break above: the kind has no such member, or has it but not for this kind
    // of access.
    return fail(std::string(get ? "get" : put ? "put" : "call") + " of an unknown member");
}

}  // namespace cvn::lotus
