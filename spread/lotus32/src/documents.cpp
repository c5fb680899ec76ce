// Documents, sheets and ranges of 1-2-3 through its product objects: the
// sheet reference and address texts, held references, value arrays and the
// procedures built on single product calls.
#include "documents.hpp"

#include <cstdio>
#include <cstring>
#include <utility>

#include "layer.hpp"

namespace cvn::lotus32 {

namespace {

// 1-2-3 member ids.
enum : std::uint32_t {
    // An id names only the member; whether it is read, set or called is decided by the message
    // passed with it. kItem is used on the documents, the sheets and the ranges alike, and kName
    // on any object name_of is given.
    kActiveDocument = 0x01006000,
    kDocuments = 0x01006003,
    kItem = 0x0100AD02,
    kSheets = 0x01007C27,
    kRanges = 0x01007C28,
    kSelection = 0x01007C13,
    kActiveSheet = 0x01140401,
    kSaveAs = 0x01007D04,
    kClose = 0x0100A900,
    kBringForward = 0x0100A901,
    kName = 0x01000200,
    kPointerRange = 0x01181613,
    kSelectionRange = 0x0118170B,
    kMovePointer = 0x01181702,
    kKeepSelection = 0x01181704,
    kNewDocument = 0x01001500,
    kOpenFile = 0x01001501,
    kInsertSheet = 0x01140501,
    kFirstRow = 0x01301601,
    kFirstColumn = 0x01301602,
    kLastRow = 0x01301604,
    kLastColumn = 0x01301605,
    kOffset = 0x01301D00,
    kContents = 0x0118140F,
    kReadArray = 0x01300907,
    kWriteArray = 0x01300908,
    kGiveBack = 0x01300909,
    kSelect = 0x01004F00,
    kCopy = 0x01000500,
    kPaste = 0x01000502,
    kAfterWrite = 0x01181506,
    kClear = 0x01000503,
    kInsertColumns = 0x0100B700,
    kInsertRows = 0x0100B701,
    kDeleteColumns = 0x0100B702,
    kDeleteRows = 0x0100B703,
    kDefaultStyle = 0x01A02400,
    kStyleFontName = 0x01A00804,
    kStyleFontSize = 0x01A00807,
    kFontName = 0x01000A00,
    kFontSize = 0x01000A01,
    kBold = 0x01000A04,
    kItalic = 0x01000A05,
    kUnderline = 0x01000A06,
    kStrikeOut = 0x01000A19,
    kTextColour = 0x01000A0D,
    kBackground = 0x01180C00,
    kBorder = 0x01000802,
};

// Enumeration values 1-2-3 takes.
constexpr std::int32_t kMoveToLastCell = 162;
constexpr std::int32_t kShiftCells = 519;
constexpr std::int32_t kBorderAll = 372;
constexpr std::int32_t kClipboardCells = 839;
constexpr const char* kFileType = "1-2-3 (123)";
constexpr std::int32_t kNoAlerts = 511;
constexpr std::int32_t kSheetKind = 31;

LsxArg bool_arg(bool v) {
    LsxArg a{};
    a.type = LSX_T_BOOLEAN;
    // True travels as -1, all sixteen bits set, which is LotusScript's own TRUE.
    a.value.i16 = v ? -1 : 0;
    return a;
}

// A text passed by address; an empty text as an empty value.
LsxArg text_arg(const char* text) {
    // Only the address is stored, so the text must stay alive until the product call returns.
    // Callers keep the string in a local variable for that reason.
    LsxArg a{};
    if (text == nullptr || *text == '\0') return a;
    a.type = LSX_T_TEXTREF;
    a.value.ptr = const_cast<char*>(text);
    return a;
}

// An object argument; an invalid reference as an empty value.
LsxArg object_arg(const Ref& object) {
    LsxArg a{};
    if (object.valid()) {
        a.type = LSX_T_OBJECT;
        // The argument takes no hold of its own; the Ref passed in has to stay held during the
        // call.
        a.value.ref = object.get();
    }
    return a;
}

LsxArg array_arg(void* block) {
    LsxArg a{};
    a.type = LSX_T_ARRAY;
    a.value.ptr = block;
    return a;
}

// A member that gives an object: out holds it, or is left invalid when the
// member answered an invalid reference or none.
Status member_object(AddinObject& o, LsxObjectRef on, std::int32_t message, std::uint32_t member,
                     LsxArg* args, std::uint16_t count, Ref& out) {
    // Emptied first, so after any failure the caller does not go on with the object it held
    // before.
    out.reset();
    LsxArg result{};
    if (const Status rc = product_call(o, on, message, member, args, count, &result); !rc.ok()) return rc;
    // An answer without an object is a success with out left invalid. Callers have to test valid()
    // as well as the status.
    if ((result.type & LSX_T_BASE_MASK) != LSX_T_OBJECT || !valid(result.value.ref)) return 0;
    return out.hold(o, result.value.ref);
}

Status object_get(AddinObject& o, const Ref& on, std::uint32_t member, Ref& out) {
    if (!on.valid()) return 1;
    return object_member(o, on.get(), LSX_CM_GET, member, nullptr, 0, out);
}

// A member that gives a text; the string handed over is released.
Status text_get(AddinObject& o, const Ref& on, std::uint32_t member, std::string& out) {
    out.clear();
    if (!on.valid()) return 1;
    LsxArg result{};
    if (const Status rc = product_call(o, on.get(), LSX_CM_GET, member, nullptr, 0, &result); !rc.ok())
        return rc;
    // A value of another type is not an error: the status is 0 and the text stays empty.
    // SheetRanges::open and classify_cell both give an empty text a meaning of its own.
    if ((result.type & LSX_T_BASE_MASK) == LSX_T_STRING && result.value.str != 0) {
        out = string_text(result.value.str);
        extension().services->string_release(result.value.str);
    }
    return 0;
}

// A member that gives a number, taken as a double.
Status number_get(AddinObject& o, const Ref& on, std::uint32_t member, double& out) {
    out = 0;
    if (!on.valid()) return 1;
    LsxArg result{};
    if (const Status rc = product_call(o, on.get(), LSX_CM_GET, member, nullptr, 0, &result); !rc.ok())
        return rc;
    // The mask strips the flag bits, and the type then decides which field of the value is read. A
    // Boolean true arrives as -1.
    switch (result.type & LSX_T_BASE_MASK) {
        case LSX_T_INTEGER:
        case LSX_T_BOOLEAN:
            out = result.value.i16;
            return 0;
        case LSX_T_LONG:
            out = result.value.i32;
            return 0;
        case LSX_T_SINGLE:
            out = result.value.f32;
            return 0;
        case LSX_T_DOUBLE:
            out = result.value.num;
            return 0;
        // An empty value or a text is refused, not read as 0.
        default:
            return 1;
    }
}

Status long_get(AddinObject& o, const Ref& on, std::uint32_t member, std::int32_t& out) {
    double d = 0;
    const Status rc = number_get(o, on, member, d);
    // The fraction is cut off towards zero, so 3.9 gives 3. After a failure the result is 0, as
    // number_get clears its output first. Every 32-bit integer passes through a double unchanged.
    out = static_cast<std::int32_t>(d);
    return rc;
}

Status call(AddinObject& o, const Ref& on, std::uint32_t member, LsxArg* args = nullptr,
            std::uint16_t count = 0) {
    if (!on.valid()) return 1;
    return product_call(o, on.get(), LSX_CM_CALL, member, args, count, nullptr);
}

Status put(AddinObject& o, const Ref& on, std::uint32_t member, LsxArg value) {
    if (!on.valid()) return 1;
    // The value is this function's own copy, so its address is good for the call. A text inside it
    // still belongs to the caller.
    return product_call(o, on.get(), LSX_CM_PUT, member, &value, 1, nullptr);
}

// An array block built by the add-in: zero-filled, the header, then the
// elements.
std::vector<unsigned char> new_array(std::uint16_t kind, std::uint32_t rows, std::uint32_t columns,
                                     std::size_t element) {
    // The product is taken in 32 bits, so the shape must have passed array_shape_fits: 65536 by
    // 65536 would wrap to 0 and give a block without elements.
    const std::uint32_t count = rows * columns;
    std::vector<unsigned char> block(sizeof(LsxValueArray) + count * element, 0);
    // A 2 by 3 array of doubles is this header, with a count of 6 and one sheet, followed by 48
    // bytes. read_array checks the same fields on blocks that come from 1-2-3.
    const LsxValueArray h{sizeof(LsxValueArray), kind, count, rows, columns, 1};
    std::memcpy(block.data(), &h, sizeof h);
    return block;
}

// Rows x columns fits a value array's 32-bit count.
bool array_shape_fits(std::uint32_t rows, std::uint32_t columns) {
    // The product is formed in 64 bits so that it cannot wrap before it is compared. At the limit,
    // eight-byte elements take 0x7FFFFFF8 bytes, still below 2 GB.
    return static_cast<std::uint64_t>(rows) * columns <= 0x0FFFFFFFu;
}

}  // namespace

LsxArg long_arg(std::int32_t v) {
    LsxArg a{};
    a.type = LSX_T_LONG;
    a.value.i32 = v;
    return a;
}

Status object_member(AddinObject& o, LsxObjectRef on, std::int32_t message, std::uint32_t member,
                     LsxArg* args, std::uint16_t count, Ref& out) {
    return member_object(o, on, message, member, args, count, out);
}

// Row and column are offsets from the first cell of the range, counted from 0, so 0 and 0 give
// that first cell. Unlike object_member, no object in the answer is a failure here, so a status of
// 0 promises a valid cell.
Status cell_of(AddinObject& o, const Ref& range, std::int32_t row, std::int32_t column, Ref& cell) {
    cell.reset();
    if (!range.valid()) return 1;
    LsxArg args[3] = {long_arg(row), long_arg(column), long_arg(0)};
    const Status rc = object_member(o, range.get(), LSX_CM_CALL, kOffset, args, 3, cell);
    if (!rc.ok()) return rc;
    return cell.valid() ? 0 : 1;
}

// ---- sheet reference and address texts ----

std::string workbook_part(const char* text) {
    // Takes what stands between the angle brackets: "<Budget.123>Sales" gives "Budget.123". A text
    // without "<" is taken whole as the workbook. An empty result makes find_document use the
    // active document.
    if (text == nullptr) return {};
    const std::string_view t(text);
    std::string_view part = t;
    const std::size_t open = t.rfind('<');
    if (open != std::string_view::npos) {
        const std::size_t close = t.find('>');
        // A ">" standing before the last "<" leaves nothing between them.
        if (close != std::string_view::npos && close < open) return {};
        // Without a closing ">" everything after the "<" counts, so "<Budget.123" also gives
        // "Budget.123".
        part =
            t.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    }
    while (!part.empty() && static_cast<unsigned char>(part.front()) < '!') part.remove_prefix(1);
    // Only one dot at the end is dropped: "<Report.>" gives "Report" and "<Report..>" gives
    // "Report.".
    if (!part.empty() && part.back() == '.') part.remove_suffix(1);
    return std::string(part);
}

std::string sheet_part(const char* text) {
    if (text == nullptr) return {};
    const std::string_view t(text);
    const std::size_t close = t.rfind('>');
    // "<Budget.123>Sales" gives "Sales". Without a ">" the result is empty, and find_sheet then
    // takes the active sheet; such a text is read by workbook_part as a workbook name instead.
    return close == std::string_view::npos ? std::string() : std::string(t.substr(close + 1));
}

std::string column_letters(std::uint32_t column) {
    std::string out;
    // Widened to 64 bits so that adding 1 to the largest column cannot wrap to 0 and end the loop
    // with no letters.
    std::uint64_t n = static_cast<std::uint64_t>(column) + 1;
    while (n > 0) {
        // The letters have no zero digit, so 1 is taken off before each step. Column 26 starts as
        // 27, becomes 26 and gives A, leaves 1, becomes 0 and gives A: "AA". Column 25 gives "Z"
        // and column 255 gives "IV".
        --n;
        out.insert(out.begin(), static_cast<char>('A' + n % 26));
        n /= 26;
    }
    return out;
}

std::string range_address(std::string_view sheet, std::int32_t first_row, std::int32_t first_column,
                          std::int32_t last_row, std::int32_t last_column) {
    // A range of no rows or columns arrives with its last index one below the first and is widened
    // to a single one. Callers for which zero means nothing to do must stop earlier, as
    // insert_delete does.
    if (last_row < first_row) last_row = first_row;
    if (last_column < first_column) last_column = first_column;
    const auto cell = [&](std::int32_t row, std::int32_t column) {
        // Rows count from 0 in the records and from 1 in the address: sheet A with rows 0 to 4 and
        // columns 0 to 2 gives "A:A1..A:C5".
        std::string c = column_letters(static_cast<std::uint32_t>(column)) +
                        std::to_string(static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) + 1);
        return sheet.empty() ? c : std::string(sheet) + ":" + c;
    };
    return cell(first_row, first_column) + ".." + cell(last_row, last_column);
}

std::string range_address(std::string_view sheet, const CslRange& r) {
    const auto last = [](std::int32_t first, std::int32_t count) {
        // First 5 and count 3 give 7. The sum is formed in 64 bits so that a large first index
        // with a large count does not overflow on the way.
        return static_cast<std::int32_t>(static_cast<std::int64_t>(first) + count - 1);
    };
    return range_address(sheet, r.first_row, r.first_column, last(r.first_row, r.rows),
                         last(r.first_column, r.columns));
}

// ---- held references ----

Ref::Ref(Ref&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), holder_(std::exchange(other.holder_, nullptr)) {}

Ref& Ref::operator=(Ref&& other) noexcept {
    if (this != &other) {
        // The reference held so far is returned before the new one is taken over. The test above
        // keeps a move onto itself from dropping its own holder.
        reset();
        owner_ = std::exchange(other.owner_, nullptr);
        holder_ = std::exchange(other.holder_, nullptr);
    }
    return *this;
}

Status Ref::hold(ObjectRecord& owner, LsxObjectRef ref) {
    reset();
    // The namespace is written out because the member function valid() would otherwise hide the
    // free function.
    if (!lotus32::valid(ref)) return 1;
    Holder* h = take_holder(owner);
    if (h == nullptr) return kOutOfMemory;
    if (const Status rc = lotus32::hold(owner, *h, ref); !rc.ok()) {
        // The holder was taken but holds nothing yet. It goes back here, because reset does not
        // know about it until the fields below are set.
        return_holder(owner, h);
        return rc;
    }
    // Both fields are set only after the hold has succeeded, so they are either both filled or
    // both null. reset passes the owner along, so the owner has to outlive the Ref.
    owner_ = &owner;
    holder_ = h;
    return 0;
}

void Ref::reset() {
    if (holder_ != nullptr) return_holder(*owner_, holder_);
    owner_ = nullptr;
    holder_ = nullptr;
}

// ---- value arrays ----

double HostArray::number(std::uint32_t i) const {
    double v = 0;
    // Copied bytewise, since the elements lie at an offset in a raw block. The index is not
    // compared with the count; it has to stay below the rows times columns that read_array was
    // asked for.
    std::memcpy(&v, static_cast<const unsigned char*>(block_) + sizeof(LsxValueArray) + i * sizeof v,
                sizeof v);
    return v;
}

LsxString HostArray::string(std::uint32_t i) const {
    LsxString s = 0;
    std::memcpy(&s, static_cast<const unsigned char*>(block_) + sizeof(LsxValueArray) + i * sizeof s,
                sizeof s);
    return s;
}

std::string HostArray::text(std::uint32_t i) const {
    const LsxString s = string(i);
    // A zero handle stands for no string and reads as an empty text.
    return s != 0 ? string_text(s) : std::string();
}

Status HostArray::give_back() {
    Status rc = 0;
    if (block_ != nullptr && owner_ != nullptr) {
        LsxArg a = array_arg(block_);
        // range_ is a plain copy of the reference, not a hold of its own. The range given to
        // read_array must therefore stay held until the array has gone back.
        rc = product_call(*owner_, range_, LSX_CM_CALL, kGiveBack, &a, 1, nullptr);
        // The second try keeps the array from being lost to the session;
        // the answer is the first failure's.
        if (!rc.ok()) (void)product_call(*owner_, range_, LSX_CM_CALL, kGiveBack, &a, 1, nullptr);
    }
    // Cleared whatever the answer was, so a further call makes no product call and returns 0.
    owner_ = nullptr;
    range_ = {};
    block_ = nullptr;
    usable_ = false;
    return rc;
}

Status read_array(AddinObject& o, const Ref& range, std::int32_t kind, std::uint32_t rows,
                  std::uint32_t columns, HostArray& out) {
    // An array the caller still held is given back first; its answer is
    // not this read's.
    (void)out.give_back();
    if (!range.valid()) return 1;
    LsxArg a = long_arg(kind);
    LsxArg result{};
    if (const Status rc = product_call(o, range.get(), LSX_CM_CALL, kReadArray, &a, 1, &result); !rc.ok())
        return rc;
    if ((result.type & LSX_T_BASE_MASK) != LSX_T_ARRAY || result.value.ptr == nullptr) return 1;
    // Noted before the header is checked, so that give_back can also return an array that is
    // refused.
    out.owner_ = &o;
    out.range_ = range.get();
    out.block_ = result.value.ptr;
    // The header is checked before any element is read: its size, the
    // element kind of the content kind, and the shape asked for.
    LsxValueArray h{};
    std::memcpy(&h, out.block_, sizeof h);
    // Only kContentNumber expects numbers; every other content kind is read as an array of
    // strings.
    const std::uint16_t element_kind = kind == kContentNumber ? LSX_ARRAY_NUMBER : LSX_ARRAY_TEXT;
    const bool sound = h.header_size == sizeof(LsxValueArray) && h.element_kind == element_kind &&
                       h.rows == rows && h.columns == columns && h.sheets == 1 &&
                       static_cast<std::uint64_t>(h.count) == static_cast<std::uint64_t>(rows) * columns;
    if (!sound) {
        // The refused array still goes back. If that fails too, its code is the answer, otherwise
        // 1.
        const Status rc = out.give_back();
        return !rc.ok() ? rc : 1;
    }
    // Set only once the header has passed, so a held block alone does not mean that its elements
    // may be read.
    out.usable_ = true;
    return 0;
}

Status write_numbers(AddinObject& o, const Ref& range, std::uint32_t rows, std::uint32_t columns,
                     const double* numbers) {
    if (!range.valid() || !array_shape_fits(rows, columns)) return 1;
    std::vector<unsigned char> block = new_array(LSX_ARRAY_NUMBER, rows, columns, sizeof(double));
    // With no elements nothing is copied, so numbers may be null for an empty shape.
    if (rows * columns > 0)
        std::memcpy(block.data() + sizeof(LsxValueArray), numbers, rows * columns * sizeof(double));
    LsxArg a = array_arg(block.data());
    return call(o, range, kWriteArray, &a, 1);
}

Status write_texts(AddinObject& o, const Ref& range, std::uint32_t rows, std::uint32_t columns,
                   const std::vector<std::string>& texts) {
    // One text per cell is required: a 2 by 3 range needs exactly six, otherwise nothing is
    // written.
    if (!range.valid() || !array_shape_fits(rows, columns) || texts.size() != std::size_t{rows} * columns)
        return 1;
    const LsxServices* svc = extension().services;
    std::vector<unsigned char> block = new_array(LSX_ARRAY_TEXT, rows, columns, sizeof(LsxString));
    // The engine strings are released whatever the write answers.
    std::vector<LsxString> made;
    // Reserved in advance so that push_back below does not have to allocate. If it failed at that
    // point, the string just made would be missing from the list and not be released.
    made.reserve(texts.size());
    // Its destructor runs on every way out. If the third string cannot be made, the first two are
    // released and no write happens.
    struct Release {
        const LsxServices* svc;
        std::vector<LsxString>& made;
        ~Release() {
            for (const LsxString s : made) svc->string_release(s);
        }
    } release{svc, made};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        LsxString s = 0;
        if (const Status rc = svc->string_from_narrow(texts[i].c_str(), &s); !rc.ok()) return rc;
        made.push_back(s);
        // The block holds only the handles, so the strings must live until the write has returned;
        // release is declared outside the loop for that.
        std::memcpy(block.data() + sizeof(LsxValueArray) + i * sizeof s, &s, sizeof s);
    }
    LsxArg a = array_arg(block.data());
    return call(o, range, kWriteArray, &a, 1);
}

// ---- procedures ----

Status find_document(AddinObject& o, const char* sheet_text, Ref& document) {
    document.reset();
    if (!valid(o.application)) return 1;
    const std::string workbook = workbook_part(sheet_text);
    // The result is collected here and moved to document at the very end, so the caller's
    // reference is filled only on success.
    Ref found;
    Status rc = 0;
    if (!workbook.empty()) {
        Ref documents;
        rc = object_member(o, o.application, LSX_CM_GET, kDocuments, nullptr, 0, documents);
        if (!rc.ok()) return rc;
        if (!documents.valid()) return 1;
        LsxArg a = text_arg(workbook.c_str());
        rc = object_member(o, documents.get(), LSX_CM_CALL, kItem, &a, 1, found);
    } else {
        rc = object_member(o, o.application, LSX_CM_GET, kActiveDocument, nullptr, 0, found);
    }
    if (!rc.ok()) return rc;
    // A workbook that is not open ends here with 1. open_document_named reports the same case as a
    // success without a document.
    if (!found.valid()) return 1;
    document = std::move(found);
    return 0;
}

Status find_sheet(AddinObject& o, const Ref& document, const char* sheet_text, Ref& sheet) {
    sheet.reset();
    if (!document.valid()) return 1;
    const std::string name = sheet_part(sheet_text);
    Ref found;
    Status rc = 0;
    // A name is looked up among the document's sheets; without one the active sheet is used.
    // "<Budget.123>" therefore means the active sheet of that workbook.
    if (!name.empty()) {
        Ref sheets;
        if (rc = object_get(o, document, kSheets, sheets); !rc.ok()) return rc;
        if (!sheets.valid()) return 1;
        LsxArg a = text_arg(name.c_str());
        rc = object_member(o, sheets.get(), LSX_CM_CALL, kItem, &a, 1, found);
    } else {
        rc = object_get(o, document, kActiveSheet, found);
    }
    if (!rc.ok()) return rc;
    if (!found.valid()) return 1;
    sheet = std::move(found);
    return 0;
}

Status name_of(AddinObject& o, const Ref& object, std::string& name) {
    return text_get(o, object, kName, name);
}

Status new_document(AddinObject& o, const Ref& template_document, Ref& document) {
    document.reset();
    if (!valid(o.application)) return 1;
    // The arguments go by position, and an empty text becomes an empty value that keeps its place.
    // An invalid template is passed as an empty value in the same way.
    LsxArg args[7] = {text_arg(""),       LsxArg{},     text_arg(""),
                      text_arg(""),       text_arg(""), object_arg(template_document),
                      long_arg(kNoAlerts)};
    if (const Status rc = object_member(o, o.application, LSX_CM_CALL, kNewDocument, args, 7, document);
        !rc.ok())
        return rc;
    return document.valid() ? 0 : 1;
}

Status open_file(AddinObject& o, const char* name, const Ref& document, Ref& opened) {
    opened.reset();
    if (!valid(o.application)) return 1;
    // The order is fixed by the member called. The opened document comes back in opened; document
    // is only an argument and is not changed.
    LsxArg args[9] = {text_arg(name),  text_arg(""),         text_arg(kFileType),
                      text_arg(""),    bool_arg(true),       bool_arg(false),
                      bool_arg(false), object_arg(document), long_arg(kNoAlerts)};
    if (const Status rc = object_member(o, o.application, LSX_CM_CALL, kOpenFile, args, 9, opened); !rc.ok())
        return rc;
    return opened.valid() ? 0 : 1;
}

Status open_document_named(AddinObject& o, const char* name, Ref& document) {
    document.reset();
    if (!valid(o.application)) return 1;
    Ref documents;
    if (const Status rc = object_member(o, o.application, LSX_CM_GET, kDocuments, nullptr, 0, documents);
        !rc.ok())
        return rc;
    if (!documents.valid()) return 1;
    LsxArg a = text_arg(name);
    // The status is 0 even when no open document has the name. The caller tells the two cases
    // apart with document.valid().
    return object_member(o, documents.get(), LSX_CM_CALL, kItem, &a, 1, document);
}

Status insert_sheet(AddinObject& o, const Ref& document) {
    LsxArg args[3] = {long_arg(kSheetKind), long_arg(1), bool_arg(true)};
    return call(o, document, kInsertSheet, args, 3);
}

Status SheetRanges::open(AddinObject& o, const Ref& document, const Ref* sheet) {
    // The object and the ranges collection are kept for later calls of build, so several ranges
    // can be made after one open. The add-in object has to outlive this one.
    o_ = &o;
    name_.clear();
    ranges_.reset();
    if (!document.valid()) return 1;
    Ref active;
    // A missing or invalid sheet stands for the active one. Only its name is kept, so the
    // reference may go when open returns.
    if (sheet == nullptr || !sheet->valid()) {
        if (const Status rc = object_get(o, document, kActiveSheet, active); !rc.ok()) return rc;
        if (!active.valid()) return 1;
        sheet = &active;
    }
    if (const Status rc = text_get(o, *sheet, kName, name_); !rc.ok()) return rc;
    // A sheet whose name reads empty gives no range.
    if (name_.empty()) return 0;
    if (const Status rc = object_get(o, document, kRanges, ranges_); !rc.ok()) return rc;
    return ranges_.valid() ? 0 : 1;
}

Status SheetRanges::build(const CslRange& record, Ref& range) {
    range.reset();
    // After an open that found an empty sheet name this answers 0 with no range, so callers have
    // to test range.valid() even on success.
    if (o_ == nullptr || name_.empty()) return 0;
    // Sheet "Sales" with first row 2, first column 1, 3 rows and 2 columns becomes
    // "Sales:B3..Sales:C5".
    const std::string address = range_address(name_, record);
    LsxArg a = text_arg(address.c_str());
    Ref found;
    if (const Status rc = object_member(*o_, ranges_.get(), LSX_CM_CALL, kItem, &a, 1, found); !rc.ok())
        return rc;
    if (!found.valid()) return 1;
    range = std::move(found);
    return 0;
}

Status build_range(AddinObject& o, const Ref& document, const Ref* sheet, const CslRange& record,
                   Ref& range) {
    range.reset();
    SheetRanges ranges;
    if (const Status rc = ranges.open(o, document, sheet); !rc.ok()) return rc;
    return ranges.build(record, range);
}

Status range_extent(AddinObject& o, const Ref& range, CslRange& record) {
    if (!range.valid()) return 1;
    std::int32_t first_row = 0, first_column = 0, last_row = 0, last_column = 0;
    // The four reads stop at the first failure, and record is written only when all of them
    // succeeded.
    Status rc = long_get(o, range, kFirstRow, first_row);
    if (rc.ok()) rc = long_get(o, range, kFirstColumn, first_column);
    if (rc.ok()) rc = long_get(o, range, kLastRow, last_row);
    if (rc.ok()) rc = long_get(o, range, kLastColumn, last_column);
    if (!rc.ok()) return rc;
    // The last row and column belong to the range, hence the 1: rows 2 to 5 are 4 rows.
    record = {first_row, first_column, last_row - first_row + 1, last_column - first_column + 1};
    return 0;
}

Status current_selection(AddinObject& o, const Ref& document, Ref& selection,
                         LayerBlock<SelectionRecord>& record) {
    selection.reset();
    record.reset();
    Ref found;
    if (const Status rc = object_get(o, document, kSelection, found); !rc.ok()) return rc;
    if (!found.valid()) return 1;
    CslRange extent{};
    if (const Status rc = range_extent(o, found, extent); !rc.ok()) return rc;
    // Both outputs are filled together at the end; a failure at any step leaves the selection and
    // the record empty.
    LayerBlock<SelectionRecord> made;
    if (const Status rc = layer_block(sizeof(SelectionRecord), made); !rc.ok()) return rc;
    if (!made) return kOutOfMemory;
    made->ranges[0] = extent;
    record = std::move(made);
    selection = std::move(found);
    return 0;
}

namespace {

// The used range from A1: the cell pointer moved to the last used cell
// and read, then the kept selection and the pointer's first cell selected
// again.
Status used_range(AddinObject& o, const Ref& sheet, CslRange& range) {
    Ref kept, pointer, first;
    LsxArg none{};
    Status rc = object_member(o, sheet.get(), LSX_CM_CALL, kSelectionRange, &none, 1, kept);
    if (rc.ok()) rc = object_get(o, sheet, kPointerRange, pointer);
    if (!rc.ok()) return rc;
    if (!kept.valid() || !pointer.valid()) return 1;
    CslRange at{};
    if (rc = range_extent(o, pointer, at); !rc.ok()) return rc;
    // Taken before the pointer moves, because it is the place the pointer is brought back to.
    if (rc = cell_of(o, pointer, 0, 0, first); !rc.ok()) return rc;

    LsxArg move[2] = {long_arg(kMoveToLastCell), long_arg(1)};
    rc = call(o, sheet, kMovePointer, move, 2);
    Ref last;
    CslRange end{};
    // The pointer range is asked for again after the move, and its first row and column are those
    // of the last used cell.
    if (rc.ok()) rc = object_get(o, sheet, kPointerRange, last);
    if (rc.ok()) rc = range_extent(o, last, end);
    // The last cell's indexes count from 0, so row 9 and column 3 give 10 rows and 4 columns from
    // A1. On a failure range keeps what the caller had in it.
    if (rc.ok()) range = {0, 0, end.first_row + 1, end.first_column + 1};
    // The selection and the pointer come back also after a failure.
    Status restore = call(o, kept, kSelect);
    // The order counts: the kept selection is selected first, then kKeepSelection is called, and
    // only then is the first cell selected.
    if (restore.ok()) restore = call(o, sheet, kKeepSelection);
    if (restore.ok()) restore = call(o, first, kSelect);
    // A failure of the reading is reported ahead of one of the restoring. A restore that fails
    // makes the whole call fail, even though range is already filled.
    return !rc.ok() ? rc : restore;
}

}  // namespace

Status range_from_selection(AddinObject& o, const Ref& document, const char* sheet_text,
                            const CslRange* selection, bool use_selection, std::uint32_t* flags,
                            CslRange& range) {
    Ref sheet;
    if (const Status rc = find_sheet(o, document, sheet_text, sheet); !rc.ok()) return rc;
    if (use_selection && selection != nullptr) {
        range = *selection;
        if (flags != nullptr) *flags |= kFromSelection;
        // Two rows and two columns are the least that is taken as a chosen range. A 5 by 1
        // selection falls through, and the used range replaces the copy made above.
        if (selection->rows >= 2 && selection->columns >= 2) return 0;
    }
    if (const Status rc = used_range(o, sheet, range); !rc.ok()) return rc;
    // Takes back the mark set above when the selection turned out too small; the other bits stay
    // as the caller set them.
    if (flags != nullptr) *flags &= ~kFromSelection;
    return 0;
}

Status write_cell(AddinObject& o, const Ref& range, std::int32_t row, std::int32_t column, std::int32_t kind,
                  double number, const char* text) {
    // An unknown kind is refused before any product call is made, which lets the default branch
    // below stand for text alone.
    if (kind != kCellClear && kind != kCellNumber && kind != kCellText) return 1;
    Ref cell;
    if (const Status rc = cell_of(o, range, row, column, cell); !rc.ok()) return rc;
    switch (kind) {
        case kCellClear: {
            LsxArg a = long_arg(kClearContents);
            return call(o, cell, kClear, &a, 1);
        }
        case kCellNumber:
            // A single cell goes through the same array write as a whole range, in a block of one
            // element.
            return write_numbers(o, cell, 1, 1, &number);
        default:
            return write_texts(o, cell, 1, 1, {text != nullptr ? text : ""});
    }
}

Status classify_cell(AddinObject& o, const Ref& range, std::int32_t column, std::int32_t& kind) {
    kind = kContentNone;
    Ref cell;
    // The row is fixed at 0: the cell looked at is in the first row of the range.
    if (const Status rc = cell_of(o, range, 0, column, cell); !rc.ok()) return rc;
    std::string text;
    if (const Status rc = text_get(o, cell, kContents, text); !rc.ok()) return rc;
    if (text.empty()) return 0;
    // A leading label prefix decides before the number test, so '42 is a label while 42 is a
    // number.
    if (std::strchr("\"'^|", text.front()) != nullptr) {
        kind = kContentLabel;
        return 0;
    }
    double value = 0;
    // Only the success of the conversion matters and the value is dropped. Whatever the engine
    // does not read as a number counts as a formula.
    kind = extension().services->text_to_number(text.c_str(), &value) == LSX_OK ? kContentNumber
                                                                                : kContentFormula;
    return 0;
}

const char* colour_name(std::int32_t number, bool background) {
    static constexpr const char* kNames[] = {
        nullptr,    "black", "white",     "red",   "lemon lime", "blue", "yellow",   "hot pink", "aqua",
        "burgundy", "green", "navy blue", "olive", "purple",     "teal", "80% gray", "50% gray"};
    // Number 0 depends on the use: white as a background, black as a text colour. The null in the
    // first place of the table is thus not handed out. 3 gives red and 16 gives 50% gray, while 17
    // or -1 gives white for either use.
    if (number == 0) return background ? "white" : "black";
    if (number > 0 && number < static_cast<std::int32_t>(std::size(kNames))) return kNames[number];
    return "white";
}

Status apply_style(AddinObject& o, const Ref& range, std::int32_t row, std::int32_t column,
                   const CslCellStyle& style) {
    Ref cell;
    if (const Status rc = cell_of(o, range, row, column, cell); !rc.ok()) return rc;
    Status rc = put(o, cell, kTextColour, text_arg(colour_name(style.text_colour, false)));
    if (rc.ok()) rc = put(o, cell, kBackground, text_arg(colour_name(style.background_colour, true)));
    // Any other border value makes no call, so a border the cell already has stays.
    if (rc.ok() && style.border == 1) rc = put(o, cell, kBorder, long_arg(kBorderAll));
    if (!rc.ok()) return rc;

    // The default style, read once when the record leaves a font name or
    // size to it; failing to read it ends the procedure.
    Ref defaults;
    const auto default_style = [&]() -> Status {
        // Font and size may both need the default style; the second use finds it here and makes no
        // further call.
        if (defaults.valid()) return Status();
        const Status got = object_get(o, cell, kDefaultStyle, defaults);
        if (!got.ok()) return got;
        return defaults.valid() ? 0 : 1;
    };
    std::string font;
    if (style.font_name != nullptr && *style.font_name != '\0') {
        font = style.font_name;
    } else {
        if (rc = default_style(); !rc.ok()) return rc;
        if (rc = text_get(o, defaults, kStyleFontName, font); !rc.ok()) return rc;
    }
    if (rc = put(o, cell, kFontName, text_arg(font.c_str())); !rc.ok()) return rc;

    std::int32_t size = 0;
    if (style.font_height != 0) {
        // The height is divided by 10 and the rest is dropped: 120 gives 12, and so does 125.
        size = static_cast<std::int32_t>(style.font_height / 10u);
    } else {
        double d = 0;
        if (rc = default_style(); !rc.ok()) return rc;
        if (rc = number_get(o, defaults, kStyleFontSize, d); !rc.ok()) return rc;
        size = static_cast<std::int16_t>(d);
    }
    if (rc = put(o, cell, kFontSize, long_arg(size)); !rc.ok()) return rc;

    const struct {
        std::uint32_t member;
        std::int32_t flag;
    } flags[] = {
        {kUnderline, style.underline},
        {kBold, style.bold},
        {kItalic, style.italic},
        {kStrikeOut, style.strike_out},
    };
    for (const auto& f : flags) {
        // The flags are written when they are 0 as well, which turns off an attribute the cell
        // had. A failure ends the loop, and what was set before it stays.
        if (rc = put(o, cell, f.member, bool_arg(f.flag != 0)); !rc.ok()) return rc;
    }
    return 0;
}

Status clear_range(AddinObject& o, const Ref& range, std::int32_t what) {
    // Only these two values are passed on to 1-2-3; any other is refused without a call.
    if (what != kClearContents && what != kClearStyles) return 1;
    LsxArg a = long_arg(what);
    return call(o, range, kClear, &a, 1);
}

Status insert_delete(AddinObject& o, const Ref& document, const Ref* sheet, bool rows, bool insert,
                     std::int32_t position, std::int32_t count) {
    if (position < 0) return 1;
    // Nothing to insert or delete: no call at all (a range of no rows
    // would name one row).
    if (count <= 0) return 0;
    // The other dimension is given as 0, which range_address widens to one. Two rows at position 3
    // on sheet A become "A:A4..A:A5".
    const CslRange record = rows ? CslRange{position, 0, count, 0} : CslRange{0, position, 0, count};
    Ref range;
    if (const Status rc = build_range(o, document, sheet, record, range); !rc.ok()) return rc;
    // Needed next to the status, because a sheet with an empty name gives success without a range.
    if (!range.valid()) return 1;
    const std::uint32_t member =
        rows ? (insert ? kInsertRows : kDeleteRows) : (insert ? kInsertColumns : kDeleteColumns);
    LsxArg a = long_arg(kShiftCells);
    return call(o, range, member, &a, 1);
}

Status select(AddinObject& o, const Ref& target) {
    return call(o, target, kSelect);
}

Status rename_sheet(AddinObject& o, const Ref& sheet, const char* name) {
    // text_arg would turn an empty name into an empty value, so it is refused before the call.
    if (name == nullptr || *name == '\0') return 1;
    return put(o, sheet, kName, text_arg(name));
}

Status save_as(AddinObject& o, const Ref& document, const char* name) {
    if (name == nullptr || *name == '\0') return 1;
    // The six arguments go by position, and the empty texts keep their places. Only the name comes
    // from the caller; the file type is the same one open_file uses.
    LsxArg args[6] = {text_arg(name),  text_arg(""), text_arg(kFileType),
                      bool_arg(false), text_arg(""), bool_arg(false)};
    return call(o, document, kSaveAs, args, 6);
}

Status close_document(AddinObject& o, const Ref& document) {
    LsxArg a = bool_arg(true);
    return call(o, document, kClose, &a, 1);
}

Status bring_forward(AddinObject& o, const Ref& document) {
    return call(o, document, kBringForward);
}

Status after_write(AddinObject& o, const Ref& range) {
    return call(o, range, kAfterWrite);
}

Status copy_range(AddinObject& o, const Ref& range) {
    // paste_range names the same clipboard format, so the two have to be changed together.
    LsxArg a = long_arg(kClipboardCells);
    return call(o, range, kCopy, &a, 1);
}

Status paste_range(AddinObject& o, const Ref& range) {
    // As in the other long calls, the position gives each argument its meaning, so the fixed
    // values and the empty ones cannot be left out or moved.
    LsxArg args[7] = {long_arg(kClipboardCells),
                      bool_arg(false),
                      long_arg(1),
                      bool_arg(false),
                      text_arg(""),
                      long_arg(0),
                      text_arg("")};
    return call(o, range, kPaste, args, 7);
}

}  // namespace cvn::lotus32
