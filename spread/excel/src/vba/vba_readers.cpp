// VARIANT readers and writers of the VBA exports, and the R1C1 address
// parser behind the Range readers.
#include "vba_readers.hpp"

#include <string.h>  // explicit_bzero

#include <cstdio>
#include <cstring>
#include <string>

#include "addin_state.hpp"
#include "layer_imports.hpp"
#include "macro_frame.hpp"
#include "option_support.hpp"
#include "r1c1_address.hpp"
#include "sheets.hpp"
#include "strings.hpp"
#include "xl_call.hpp"

namespace cvn::excel {

namespace {

constexpr std::uint16_t kMessageLevel = 4;
constexpr LCID kUserLocale = 0x400;
// Type 12 chains end here at the latest: a cycle never hangs the caller.
constexpr int kMaxFollow = 64;

// Message 620: the argument named is not of the type named.
void wrong_type(int name_id, std::uint16_t type_id) {
    // A name_id of 0 keeps the refusal silent. vba_address uses that when it reads the text a
    // Range gave back, so that the caller sees one message about the Range argument and none about
    // the inner text.
    if (name_id <= 0) return;
    const std::string format = load_string(kStrWrongType);
    // Longer messages are cut to 255 characters and the closing zero. The temporary strings from
    // load_string live until the call ends, so their c_str pointers hold that long.
    char text[256];
    std::snprintf(text, sizeof text, format.c_str(), load_string(static_cast<std::uint16_t>(name_id)).c_str(),
                  load_string(type_id).c_str());
    layer_message(kVbaRefused, kMessageLevel, text);
}

// A new block of the layer's allocator holding n bytes and a zero.
char* layer_text(const char* bytes, std::size_t n) {
    void* block = nullptr;
    // The block comes from the layer's allocator because its owner frees it through the layer. A
    // failing status and a null block both answer null here, which the callers turn into -13.
    if (layer_alloc(static_cast<std::int32_t>(n + 1), &block) != 0 || block == nullptr) return nullptr;
    auto* out = static_cast<char*>(block);
    // bytes may be null when n is 0, as for a null BSTR in bstr_text, so the copy is skipped and
    // the block holds just the closing zero.
    if (n > 0) std::memcpy(out, bytes, n);
    out[n] = '\0';
    return out;
}

// How the bytes of a BSTR are read. vba_text has them judged by content; vba_member_name fixes the
// form from the host version.
enum class BstrForm { ByContent, Wide, Ansi };

// Could the bytes be text of the ANSI code page: no zero and no control
// byte but tab, line feed and carriage return, and whole multi-byte
// characters throughout. UTF-16 of any letter below U+2000 has a zero or
// control byte as its high byte (Latin-1 a zero, Czech 0x01, Cyrillic
// 0x04), and UTF-16 of most other letters is no well-formed ANSI text.
bool plausible_ansi(const unsigned char* raw, std::uint32_t bytes) {
    // The UTF-16 text "Hi" is 48 00 69 00 and fails at its second byte. The ANSI text "Book" is 42
    // 6F 6F 6B, passes this loop and is left to the conversion below.
    for (std::uint32_t i = 0; i < bytes; ++i) {
        const unsigned char b = raw[i];
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
    }
    std::u16string units;
    std::uint32_t error = 0;
    // The conversion serves as a check for malformed multi-byte characters; the units it makes are
    // thrown away and the error number is not passed on.
    return cvn::ole::ansi_to_wide(std::string_view(reinterpret_cast<const char*>(raw), bytes), units, error);
}

// Step 3 of the text readers on a BSTR.
int bstr_text(BSTR s, BstrForm form, char** out) {
    // A null BSTR has length 0 and ends as an empty text, not as a null one. A null *out with
    // status 0 therefore stays the sign of a left-out argument, which vba_sheet depends on.
    const std::uint32_t bytes = SysStringByteLen(s);
    const auto* raw = reinterpret_cast<const unsigned char*>(s);
    bool wide = false;
    switch (form) {
        case BstrForm::Wide:
            wide = true;
            break;
        case BstrForm::Ansi:
            break;
        case BstrForm::ByContent:
            // A BSTR holds UTF-16 unless its bytes can only be ANSI text:
            // an odd length, or text of the code page throughout.
            if (bytes >= 2 && bytes % 2 == 0) wide = !plausible_ansi(raw, bytes);
            break;
    }
    // The length is halved from bytes to units, so an odd last byte is dropped: 5 bytes give 2
    // units. The HRESULT of the conversion goes on as the reader's status.
    if (wide) return vba_wide_to_ansi(std::u16string_view(s, bytes / 2), out);
    // The scan stops at the first zero byte but is bounded by the BSTR's own length, so it does
    // not run past the data when no zero occurs inside it.
    const std::size_t n = raw == nullptr ? 0 : ::strnlen(reinterpret_cast<const char*>(raw), bytes);
    *out = layer_text(reinterpret_cast<const char*>(raw), n);
    return *out != nullptr ? 0 : -13;
}

// Numbers, Booleans and objects are refused, not turned into text. On each refusal *out is null,
// so a caller has nothing to free.
int text_reader(const VARIANT& v, char** out, int name_id, BstrForm form) {
    *out = nullptr;
    const VARIANT* x = vba_follow(&v);
    if (x == nullptr) {
        wrong_type(name_id, kStrTypeString);
        return kVbaRefused;
    }
    if (vba_left_out(x)) return 0;
    if (x->vt == VT_BSTR) return bstr_text(x->bstrVal, form, out);
    wrong_type(name_id, kStrTypeString);
    return kVbaRefused;
}

}  // namespace

// Answering the refusal code lets a reader show the message and return in one statement, as
// vba_level does.
int vba_out_of_range(int name_id, int lo, int hi) {
    show_out_of_range(static_cast<std::uint16_t>(name_id), lo, hi);
    return kVbaRefused;
}

// ---- code pages ----

HRESULT vba_ansi_to_bstr(const char* text, BSTR* out) {
    *out = nullptr;
    std::u16string w;
    std::uint32_t error = 0;
    if (!cvn::ole::ansi_to_wide(text != nullptr ? text : "", w, error)) return hresult_from_error(error);
    *out = SysAllocStringLen(w.data(), static_cast<std::uint32_t>(w.size()));
    return *out != nullptr ? S_OK : OLE_E_OUTOFMEMORY;
}

HRESULT vba_wide_to_ansi(std::u16string_view units, char** out) {
    *out = nullptr;
    // The text ends at its first zero unit, as the wide to multi-byte
    // conversion of a NUL-terminated text does.
    const std::size_t end = units.find(u'\0');
    if (end != std::u16string_view::npos) units = units.substr(0, end);
    // Declared before the wiper, so the wiper is destroyed first and clears the characters while
    // the string still owns them, on the failing return as well as on the good one.
    std::string a;
    // The text may be a password: the conversion's copy is wiped as it goes.
    struct Wipe {
        std::string& text;
        // explicit_bzero is used because the compiler may drop an ordinary memset on memory that
        // is about to be freed.
        ~Wipe() { ::explicit_bzero(text.data(), text.size()); }
    } const wipe{a};
    std::uint32_t error = 0;
    if (!cvn::ole::wide_to_ansi(units, a, error)) return hresult_from_error(error);
    *out = layer_text(a.data(), a.size());
    return *out != nullptr ? S_OK : -13;
}

// ---- VARIANT readers ----

const VARIANT* vba_follow(const VARIANT* v) {
    // Up to 64 links are followed; a value that is still type 12 after them gives null. A null
    // pointer inside the chain also ends as null, so the readers test the result before they look
    // at its type.
    for (int i = 0; v != nullptr && v->vt == VT_VARIANT; ++i) {
        if (i == kMaxFollow) return nullptr;
        v = v->pvarVal;
    }
    return v;
}

// v must not be null. Type 10 counts as left out whatever error code it carries, so an error value
// passed on purpose reads as a missing argument too.
bool vba_left_out(const VARIANT* v) {
    return v->vt == VT_EMPTY || v->vt == VT_NULL || v->vt == VT_ERROR;
}

Status vba_text(const VARIANT& v, char** out, int name_id) {
    return text_reader(v, out, name_id, BstrForm::ByContent);
}

Status vba_member_name(const VARIANT& v, char** out, int name_id) {
    const int version = state().version;
    // The bytes are not judged here. The pair 41 42 is the single character U+4241 for host 9 and
    // "AB" for host 7, while vba_text would take "AB" for both.
    return text_reader(v, out, name_id, version == 8 || version == 9 ? BstrForm::Wide : BstrForm::Ansi);
}

// Only types 2 and 3 are taken: a Double or a numeric text is refused, even when it holds a whole
// number. On refusal *out keeps its earlier value.
Status vba_integer(const VARIANT& v, std::int32_t* out, std::int32_t def, bool allow_left_out, int name_id) {
    const VARIANT* x = vba_follow(&v);
    if (x != nullptr && x->vt == VT_I2) {
        *out = x->iVal;
        return 0;
    }
    if (x != nullptr && x->vt == VT_I4) {
        *out = x->lVal;
        return 0;
    }
    if (x != nullptr && allow_left_out && vba_left_out(x)) {
        *out = def;
        return 0;
    }
    wrong_type(name_id, kStrTypeNumber);
    return kVbaRefused;
}

Status vba_boolean(const VARIANT& v, std::int16_t* holder, std::int16_t def, bool allow_left_out,
                   int name_id) {
    const VARIANT* x = vba_follow(&v);
    if (x != nullptr && x->vt == VT_BOOL) {
        // A value other than -1 and 0 still answers status 0, so the caller must have set *holder
        // before the call.
        if (x->boolVal == VARIANT_TRUE)
            *holder = 1;
        else if (x->boolVal == VARIANT_FALSE)
            *holder = 0;
        return 0;
    }
    if (x != nullptr && allow_left_out && vba_left_out(x)) {
        *holder = def;
        return 0;
    }
    wrong_type(name_id, kStrTypeBoolean);
    return kVbaRefused;
}

Status vba_level(const VARIANT& v, std::uint16_t* out, int name_id) {
    std::int32_t level = 1;
    const Status r = vba_integer(v, &level, 1, true, name_id);
    if (!r.ok()) return r;
    // The default of 1 passes this test too. A level of 8 shows message 622 and answers -15 with
    // *out untouched, and the narrowing below sees just 1 to 7.
    if (level < 1 || level > 7) {
        return vba_out_of_range(name_id, 1, 7);
    }
    *out = static_cast<std::uint16_t>(level);
    return 0;
}

Status vba_sheet(const VARIANT& v, char** out, int name_id) {
    const Status r = vba_text(v, out, name_id);
    // Status 0 with a null text means left out. An empty text is a block of its own, so it returns
    // here and does not become the active sheet.
    if (!r.ok() || *out != nullptr) return r;
    LayerText active;
    const Step a = active_sheet_name(&active);
    if (a.goes_on()) {
        *out = active.release();  // the caller's now
        return 0;
    }
    // Running out of memory is passed on without a message; other failures are reported as a
    // missing active sheet.
    if (a.result() == -13) return a.result();
    layer_message(kNoActiveSheet, kMessageLevel, load_string(kStrNoActiveSheet).c_str());
    return kNoActiveSheet;
}

// The object is asked by name through IDispatch for its address, with arguments that request
// absolute R1C1 text such as R1C1:R5C3, and the answer is read like any other text argument.
Status vba_address(const VARIANT& v, char** out, bool allow_left_out, int name_id) {
    *out = nullptr;
    const VARIANT* x = vba_follow(&v);
    if (x != nullptr && vba_left_out(x) && allow_left_out) return 0;
    if (x == nullptr || x->vt != VT_DISPATCH || x->pdispVal == nullptr) {
        wrong_type(name_id, kStrTypeRangeObject);
        return kVbaRefused;
    }
    IDispatch* range = nullptr;
    // The caller keeps its own reference. This one belongs to the function and is given back by
    // the Release below, whether or not the lookup and the call succeed.
    if (hr_failed(x->pdispVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&range))) ||
        range == nullptr) {
        wrong_type(name_id, kStrTypeRangeObject);
        return kVbaRefused;
    }
    std::u16string member = cvn::ole::wide(load_string(kStrAddress));
    // The name array points into member's buffer, so member must stay alive and unchanged until
    // GetIDsOfNames returns.
    OLECHAR* names[1] = {member.data()};
    DISPID id = DISPID_UNKNOWN;
    VARIANT result{};
    HRESULT hr = range->GetIDsOfNames(IID_NULL, names, 1, kUserLocale, &id);
    if (!hr_failed(hr)) {
        // Positional arguments go last first: row absolute TRUE, column
        // absolute TRUE, A1 style FALSE.
        VARIANT args[3] = {};
        args[0].vt = VT_BOOL;
        args[0].boolVal = VARIANT_FALSE;
        args[1].vt = VT_BOOL;
        args[1].boolVal = VARIANT_TRUE;
        args[2].vt = VT_BOOL;
        args[2].boolVal = VARIANT_TRUE;
        DISPPARAMS params{args, nullptr, 3, 0};
        const int version = state().version;
        // Hosts 8 and 9 are asked for a property, the other hosts for a method. A wrong kind can
        // make Invoke fail, which ends as a refused argument.
        const std::uint16_t kind = version == 8 || version == 9 ? DISPATCH_PROPERTYGET : DISPATCH_METHOD;
        hr = range->Invoke(id, IID_NULL, kUserLocale, kind, &params, &result, nullptr, nullptr);
    }
    range->Release();
    Status r = kVbaRefused;
    if (!hr_failed(hr)) {
        r = vba_text(result, out, 0);
        // An object that answers an empty, null or error value gives status 0 and no text. Left
        // so, vba_areas would take it for a left-out argument and fall back to the selection or
        // the active cell.
        if (r.ok() && *out == nullptr) r = kVbaRefused;
    }
    (void)VariantClear(&result);
    // The one message for a failed lookup, a failed call and an unusable answer. Out of memory and
    // a failed conversion keep their own status and show none.
    if (r.code() == kVbaRefused) wrong_type(name_id, kStrTypeRangeObject);
    return r;
}

// ---- R1C1 addresses ----

int vba_sheet_rows() {
    const int version = state().version;
    return version == 4 || version == 5 || version == 7 ? 16384 : 65536;
}

Status vba_areas(const VARIANT& v, bool allow_left_out, int name_id, std::vector<CslRange>* areas) {
    areas->clear();
    char* address = nullptr;
    const Status r = vba_address(v, &address, allow_left_out, name_id);
    // Nothing needs freeing here: the address is null both after a failure and for a left-out
    // argument. The latter returns status 0 with areas empty, which the derived readers test for.
    if (!r.ok() || address == nullptr) return r;
    int status = 0;
    if (!parse_r1c1(address, vba_sheet_rows(), areas)) {
        // Areas taken before the parser gave up are dropped, so a refused address never passes for
        // a shorter list.
        areas->clear();
        const std::string format = load_string(kStrBadRange);
        char text[512];
        // Unlike wrong_type, this message is shown without a name too, with an empty text in its
        // place. It quotes the address, so the block is freed after it.
        std::snprintf(text, sizeof text, format.c_str(),
                      name_id > 0 ? load_string(static_cast<std::uint16_t>(name_id)).c_str() : "", address);
        layer_message(kVbaRefused, kMessageLevel, text);
        status = kVbaRefused;
    }
    layer_free(address);
    return status;
}

// ---- derived readers ----

Status vba_area_list(const VARIANT& v, bool selection_fallback, int name_id, CslRange** list) {
    *list = nullptr;
    std::vector<CslRange> areas;
    const Status r = vba_areas(v, true, name_id, &areas);
    if (!r.ok()) return r;
    // A refused argument has returned above, so the fallback serves a left-out one and never
    // replaces a bad Range by the selection.
    if (areas.empty() && selection_fallback) {
        HostValue sel;
        if (const Step s = selection(&sel); !s.goes_on()) return s.result();
        int count = 0;
        const Step a = area_list(*sel, list, &count);
        return a.goes_on() ? 0 : a.result();
    }
    void* block = nullptr;
    // One record more than there are areas: 3 areas take 4 records. The whole block is zeroed and
    // the first 3 are overwritten, which leaves the fourth as the end mark a reader of the list
    // stops at.
    const auto bytes = static_cast<std::int32_t>(sizeof(CslRange) * (areas.size() + 1));
    if (layer_alloc(bytes, &block) != 0 || block == nullptr) return -13;
    auto* out = static_cast<CslRange*>(block);
    std::memset(out, 0, static_cast<std::size_t>(bytes));
    if (!areas.empty()) std::memcpy(out, areas.data(), sizeof(CslRange) * areas.size());
    *list = out;
    return 0;
}

Status vba_single_range(const VARIANT& v, int name_id, CslRange* range) {
    std::vector<CslRange> areas;
    const Status r = vba_areas(v, true, name_id, &areas);
    if (!r.ok()) return r;
    // Further areas of a multiple selection are ignored without a message.
    if (!areas.empty()) {
        *range = areas.front();
        return 0;
    }
    HostValue cell;
    if (const Step a = active_cell(&cell); !a.goes_on()) return a.result();
    const Step k = range_of(*cell, range, true);
    return k.goes_on() ? 0 : kNotAReference;
}

// flags is added to, not set, so the caller must give it a starting value. The added bit tells a
// range the user chose from the used range filled in here.
Status vba_grid_range(const VARIANT& v, const char* sheet, int name_id, CslRange* range,
                      std::uint32_t* flags) {
    std::vector<CslRange> areas;
    const Status r = vba_areas(v, true, name_id, &areas);
    if (!r.ok()) return r;
    if (!areas.empty()) {
        *range = areas.front();
        *flags |= CSL_OP_RANGE_GIVEN;
        return 0;
    }
    XlValue used{};
    XlAreaList area{};
    if (const Step u = used_range(sheet, &used, &area); !u.goes_on()) return u.result();
    return range_of(used, range, false).goes_on() ? 0 : kHostFailed;
}

// ---- writers ----

VARIANT vba_empty() {
    VARIANT v{};
    v.vt = VT_EMPTY;
    return v;
}

VARIANT vba_i2(std::int16_t i) {
    VARIANT v{};
    v.vt = VT_I2;
    v.iVal = i;
    return v;
}

VARIANT vba_i4(std::int32_t i) {
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = i;
    return v;
}

VARIANT vba_double(double d) {
    VARIANT v{};
    v.vt = VT_R8;
    v.dblVal = d;
    return v;
}

VARIANT vba_bool(std::int32_t b) {
    VARIANT v{};
    v.vt = VT_BOOL;
    v.boolVal = b != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

VARIANT vba_string(const char* text) {
    VARIANT v{};
    BSTR b = nullptr;
    // A failed conversion is not reported apart from the empty VARIANT. On success the BSTR
    // belongs to the VARIANT, and whoever clears that frees it.
    if (hr_failed(vba_ansi_to_bstr(text, &b))) return vba_empty();
    v.vt = VT_BSTR;
    v.bstrVal = b;
    return v;
}

VARIANT vba_error_text(std::uint16_t string_id) {
    // The texts the open loaded; from the string table when they are not.
    const AddinState& s = state();
    const char* kept = string_id == kStrErrorNA      ? s.error_na
                       : string_id == kStrErrorValue ? s.error_value
                       : string_id == kStrErrorNum   ? s.error_num
                                                     : nullptr;
    // vba_string copies the text into a BSTR, so neither the kept text nor the temporary from
    // load_string needs to outlive this line.
    return kept != nullptr ? vba_string(kept) : vba_string(load_string(string_id).c_str());
}

bool vba_name_array(unsigned char* const* names, std::int32_t count, VARIANT* out) {
    *out = vba_empty();
    // A count of 0 is allowed and gives an array without elements; a negative one must stop here,
    // before the cast makes it a huge unsigned size.
    if (count < 0) return false;
    SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, static_cast<std::uint32_t>(count));
    if (a == nullptr) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        const unsigned char* n = names != nullptr ? names[i] : nullptr;
        std::string text;
        // The first byte is the length: 5 followed by Sales gives "Sales", and 255 is the longest
        // name. A null entry keeps its place in the array as an empty string.
        if (n != nullptr) text.assign(reinterpret_cast<const char*>(n + 1), n[0]);
        BSTR b = nullptr;
        if (hr_failed(vba_ansi_to_bstr(text.c_str(), &b)) || hr_failed(SafeArrayPutElement(a, &i, b))) {
            // b is still null when the conversion failed, which SysFreeString accepts. Destroying
            // the array also frees the strings already put into it.
            SysFreeString(b);
            (void)SafeArrayDestroy(a);
            return false;
        }
        SysFreeString(b);  // the array keeps its own copy
    }
    // The array is handed over only once complete; until then *out is the empty VARIANT set at the
    // top, so a failing return leaves the caller nothing to destroy.
    out->vt = VT_ARRAY | VT_BSTR;
    out->parray = a;
    return true;
}

// ---- VbaArgs ----

Status VbaArgs::secret(const VARIANT& v, char** out, int name_id) {
    // *out is only lent to the caller: the block belongs to this object and the pointer ends with
    // it. The other members work the same way through keep, which ignores the null of a failed or
    // left-out argument.
    const Status r = vba_text(v, out, name_id);
    LayerSecret owned(*out);  // wiped and freed at once when it cannot be held
    if (owned) secrets_.push_back(std::move(owned));
    return r;
}

Status VbaArgs::text(const VARIANT& v, char** out, int name_id) {
    const Status r = vba_text(v, out, name_id);
    keep(*out);
    return r;
}

Status VbaArgs::member_name(const VARIANT& v, char** out, int name_id) {
    const Status r = vba_member_name(v, out, name_id);
    keep(*out);
    return r;
}

Status VbaArgs::sheet(const VARIANT& v, char** out, int name_id) {
    const Status r = vba_sheet(v, out, name_id);
    keep(*out);
    return r;
}

Status VbaArgs::sheet_and_range(const VARIANT& sheet_v, const VARIANT& range_v, char** sheet, CslRange* range,
                                std::uint32_t* flags) {
    // The sheet is read first because a left-out range takes the used range of that very sheet. If
    // the sheet is refused, the range is not looked at and one message is shown; if the range is
    // refused, the sheet text is already held and gets freed.
    const Status r = this->sheet(sheet_v, sheet, kArgSheetName);
    return !r.ok() ? r : vba_grid_range(range_v, *sheet, kArgRange, range, flags);
}

Status VbaArgs::area_list(const VARIANT& v, bool selection_fallback, int name_id, CslRange** list) {
    const Status r = vba_area_list(v, selection_fallback, name_id, list);
    keep(*list);
    return r;
}

}  // namespace cvn::excel
