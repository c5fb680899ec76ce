// The automation types (libcvnole) that the spreadsheet hosts, their
// add-ins and the Basic bindings share: VARIANT, BSTR and SAFEARRAY records,
// the dispatch interface with calls by member name, OLE sessions counted per
// thread, the ProgID table with active objects, the running object table,
// a debugger-output channel, system message texts and the conversions
// between the ANSI code page (UTF-8) and UTF-16.
//
// Records are native: they hold pointers and never cross a file or a wire.
// Threads: records and interfaces belong to the thread that made them;
// the ProgID and running-object tables are process-wide and locked.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(CVNOLE_BUILDING)
#define CVNOLE_EXPORT __attribute__((visibility("default")))
#else
#define CVNOLE_EXPORT
#endif
#define CVNOLE_API extern "C" CVNOLE_EXPORT

using HRESULT = std::int32_t;
using OLECHAR = char16_t;  // one UTF-16 unit
using BSTR = OLECHAR*;     // text after a 32-bit byte length, ended by a 0 unit
using DISPID = std::int32_t;
using LCID = std::uint32_t;
using VARTYPE = std::uint16_t;

// ---- status codes ----
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
// Failures of a dispatch call, with the texts the add-in writes for them.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000A);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = static_cast<HRESULT>(0x8002000C);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x8002000F);
// This library's own codes for the other failures.
inline constexpr HRESULT OLE_E_NOINTERFACE = static_cast<HRESULT>(0x80041001);
inline constexpr HRESULT OLE_E_OUTOFMEMORY = static_cast<HRESULT>(0x80041002);
inline constexpr HRESULT OLE_E_INVALIDARG = static_cast<HRESULT>(0x80041003);
inline constexpr HRESULT OLE_E_UNAVAILABLE = static_cast<HRESULT>(0x80041004);  // no active object
inline constexpr HRESULT OLE_E_CLASSNOTREG = static_cast<HRESULT>(0x80041005);  // unknown ProgID
inline constexpr HRESULT OLE_E_NOTINITIALIZED = static_cast<HRESULT>(0x80041006);
inline constexpr HRESULT OLE_E_BADINDEX = static_cast<HRESULT>(0x80041007);
// A system error number e (an errno value) as a status.
constexpr HRESULT hresult_from_error(std::uint32_t e) {
    return static_cast<HRESULT>(0x80070000u | (e & 0xFFFFu));
}
constexpr bool hr_failed(HRESULT hr) {
    return hr < 0;
}

// ---- VARIANT ----
enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,  // a left-out optional argument
    VT_BOOL = 11,   // 0 false, -1 true
    VT_VARIANT = 12,
    VT_ARRAY = 0x2000,
};
inline constexpr std::int16_t VARIANT_TRUE = -1;
inline constexpr std::int16_t VARIANT_FALSE = 0;

struct IDispatch;
struct SAFEARRAY;

// 16 bytes: type, three reserved words, 8-byte value.
struct VARIANT {
    VARTYPE vt;
    std::uint16_t reserved1;
    std::uint16_t reserved2;
    std::uint16_t reserved3;
    union {
        std::int16_t iVal;
        std::int32_t lVal;
        double dblVal;
        BSTR bstrVal;
        IDispatch* pdispVal;
        std::int16_t boolVal;
        std::int32_t scode;
        VARIANT* pvarVal;   // VT_VARIANT: another VARIANT, followed
        SAFEARRAY* parray;  // VT_ARRAY | element type
    };
};
static_assert(sizeof(VARIANT) == 16, "VARIANT is 16 bytes");

// ---- SAFEARRAY ----
struct SAFEARRAYBOUND {
    std::uint32_t cElements;
    std::int32_t lLbound;
};
struct SAFEARRAY {
    std::uint16_t cDims;       // 1 or 2
    std::uint16_t fFeatures;   // the element type (VT_BSTR or VT_VARIANT)
    std::uint32_t cbElements;  // bytes per element
    std::uint32_t cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[2];  // first dimension first
};

// ---- GUIDs ----
struct GUID {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
    friend bool operator==(const GUID& a, const GUID& b) {
        if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
        for (int i = 0; i < 8; ++i) {
            if (a.data4[i] != b.data4[i]) return false;
        }
        return true;
    }
};
using IID = GUID;
using CLSID = GUID;
// This library's interface identifiers.
inline constexpr IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IUnknown = {0xC0E10001, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x01}};
inline constexpr IID IID_IDispatch = {0xC0E10002, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x02}};

// ---- interfaces ----
struct IUnknown {
    virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// Invoke's call kinds.
inline constexpr std::uint16_t DISPATCH_METHOD = 0x1;
inline constexpr std::uint16_t DISPATCH_PROPERTYGET = 0x2;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUT = 0x4;
// The named-argument id that marks the value of a property put.
inline constexpr DISPID DISPID_PROPERTYPUT = -100;
inline constexpr DISPID DISPID_UNKNOWN = -1;

// Arguments of Invoke. As automation passes them, rgvarg holds the
// arguments in reverse order: the named ones first (their ids in
// rgdispidNamedArgs, same order), the positional ones after them, the
// last positional argument first.
struct DISPPARAMS {
    VARIANT* rgvarg;
    DISPID* rgdispidNamedArgs;
    std::uint32_t cArgs;
    std::uint32_t cNamedArgs;
};

struct EXCEPINFO {
    std::uint16_t wCode;
    BSTR bstrDescription;
    HRESULT scode;
};

struct IDispatch : IUnknown {
    // Ids of a member name and, after it, of its named arguments; unknown
    // names get DISPID_UNKNOWN and the call answers DISP_E_UNKNOWNNAME.
    virtual HRESULT GetIDsOfNames(const IID& riid, OLECHAR** names, std::uint32_t count, LCID lcid,
                                  DISPID* ids) = 0;
    // Calls a member. riid must be IID_NULL. arg_err (may be null) receives
    // the rgvarg index of the argument a DISP_E_TYPEMISMATCH or
    // DISP_E_PARAMNOTFOUND names. result may be null.
    virtual HRESULT Invoke(DISPID id, const IID& riid, LCID lcid, std::uint16_t flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excep, std::uint32_t* arg_err) = 0;

protected:
    ~IDispatch() = default;
};

struct IBindCtx : IUnknown {
protected:
    ~IBindCtx() = default;
};

struct IMoniker : IUnknown {
    virtual HRESULT BindToObject(IBindCtx* ctx, IMoniker* left, const IID& iid, void** out) = 0;

protected:
    ~IMoniker() = default;
};

struct IEnumMoniker : IUnknown {
    virtual HRESULT Next(std::uint32_t count, IMoniker** out, std::uint32_t* fetched) = 0;
    virtual HRESULT Reset() = 0;

protected:
    ~IEnumMoniker() = default;
};

struct IRunningObjectTable : IUnknown {
    virtual HRESULT EnumRunning(IEnumMoniker** out) = 0;

protected:
    ~IRunningObjectTable() = default;
};

// ---- BSTR ----
CVNOLE_API BSTR SysAllocString(const OLECHAR* text);                          // null for null text
CVNOLE_API BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t units);  // text may be null: zeros
// A BSTR holding bytes as they are (what a declared-function caller passes
// for a string): the byte length is bytes, a 0 unit follows.
CVNOLE_API BSTR SysAllocStringByteLen(const char* bytes, std::uint32_t length);
CVNOLE_API void SysFreeString(BSTR s);              // null is allowed
CVNOLE_API std::uint32_t SysStringLen(BSTR s);      // UTF-16 units; 0 for null
CVNOLE_API std::uint32_t SysStringByteLen(BSTR s);  // bytes; 0 for null

// ---- VARIANT ----
CVNOLE_API void VariantInit(VARIANT* v);
// Frees what the VARIANT owns (a BSTR, an array and its BSTRs or VARIANTs,
// a dispatch reference) and leaves it VT_EMPTY. Answers DISP_E_BADVARTYPE
// for a type it does not know (nothing is freed).
CVNOLE_API HRESULT VariantClear(VARIANT* v);
CVNOLE_API HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);

// ---- SAFEARRAY (elements VT_BSTR or VT_VARIANT) ----
CVNOLE_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, std::uint32_t dims, const SAFEARRAYBOUND* bounds);
CVNOLE_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, std::int32_t lbound, std::uint32_t count);
CVNOLE_API HRESULT SafeArrayDestroy(SAFEARRAY* a);  // frees the elements too
CVNOLE_API std::uint32_t SafeArrayGetDim(SAFEARRAY* a);
CVNOLE_API HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt);
CVNOLE_API HRESULT SafeArrayGetLBound(SAFEARRAY* a, std::uint32_t dim, std::int32_t* out);  // dim 1-based
CVNOLE_API HRESULT SafeArrayGetUBound(SAFEARRAY* a, std::uint32_t dim, std::int32_t* out);
// Copies an element out (a new BSTR, or a VariantCopy) / in (the array
// keeps its own copy). indices: one per dimension.
CVNOLE_API HRESULT SafeArrayGetElement(SAFEARRAY* a, const std::int32_t* indices, void* out);
CVNOLE_API HRESULT SafeArrayPutElement(SAFEARRAY* a, const std::int32_t* indices, const void* value);

// ---- sessions, classes and running objects ----
CVNOLE_API HRESULT OleInitialize(void* reserved);  // S_FALSE when the thread had a session
CVNOLE_API void OleUninitialize();
CVNOLE_API HRESULT CLSIDFromProgID(const OLECHAR* progid, CLSID* out);
// The object registered as active for the class, with a reference added.
CVNOLE_API HRESULT GetActiveObject(const CLSID& clsid, void* reserved, IUnknown** out);
CVNOLE_API HRESULT CreateBindCtx(std::uint32_t reserved, IBindCtx** out);
CVNOLE_API HRESULT GetRunningObjectTable(std::uint32_t reserved, IRunningObjectTable** out);
CVNOLE_API void OutputDebugStringA(const char* text);

// ---- the hosts' registration interface ----
// A host hands out its automation objects through these entries, and tests
// watch the library's state through them; the C++ forms below call them.
// The class id of a ProgID (a new class id each time a new name is given);
// the name is `length` UTF-16 units.
CVNOLE_API void CvnOleRegisterProgID(const OLECHAR* progid, std::size_t length, CLSID* out);
// Makes obj the active object of a class (a reference is kept) until
// revoked; answers a cookie, 0 on failure.
CVNOLE_API std::uint32_t CvnOleRegisterActive(const CLSID* clsid, IUnknown* obj);
CVNOLE_API void CvnOleRevokeActive(std::uint32_t cookie);
// Puts obj into the running object table (a reference is kept); answers a
// cookie, 0 on failure. Entries are enumerated in registration order.
CVNOLE_API std::uint32_t CvnOleRotRegister(IUnknown* obj);
CVNOLE_API void CvnOleRotRevoke(std::uint32_t cookie);
// OLE sessions open on this thread.
CVNOLE_API int CvnOleSessionCount();
// Copies at most size bytes of the debugger output written so far into
// buffer (no terminator) and answers its whole length; clear empties it.
CVNOLE_API std::size_t CvnOleDebugOutput(char* buffer, std::size_t size);
CVNOLE_API void CvnOleClearDebugOutput();
// The n-th BSTR or array allocation from now (1-based) fails; 0 stops it.
CVNOLE_API void CvnOleFailAllocation(int n);
// BSTRs and arrays allocated and not freed.
CVNOLE_API long CvnOleLiveAllocations();
// Objects made on cvn::ole::DispatchObject (cvn/ole/dispatch.hpp) and not
// yet destroyed: the base counts each one made (+1) and destroyed (-1).
CVNOLE_API void CvnOleCountDispatchObject(int change);
CVNOLE_API long CvnOleLiveDispatchObjects();

namespace cvn::ole {

inline CLSID register_progid(std::u16string_view progid) {
    CLSID c{};
    CvnOleRegisterProgID(progid.data(), progid.size(), &c);
    return c;
}
inline std::uint32_t register_active(const CLSID& clsid, IUnknown* obj) {
    return CvnOleRegisterActive(&clsid, obj);
}
inline void revoke_active(std::uint32_t cookie) {
    CvnOleRevokeActive(cookie);
}
inline std::uint32_t rot_register(IUnknown* obj) {
    return CvnOleRotRegister(obj);
}
inline void rot_revoke(std::uint32_t cookie) {
    CvnOleRotRevoke(cookie);
}
inline int session_count() {
    return CvnOleSessionCount();
}
inline std::string debug_output() {
    std::string out(CvnOleDebugOutput(nullptr, 0), '\0');
    // Output written in between is cut off at the length first taken.
    out.resize(std::min(out.size(), CvnOleDebugOutput(out.data(), out.size())));
    return out;
}
inline void clear_debug_output() {
    CvnOleClearDebugOutput();
}
inline void fail_allocation(int n) {
    CvnOleFailAllocation(n);
}
inline long live_allocations() {
    return CvnOleLiveAllocations();
}

// The system's message text for an error number or a 0x8007xxxx status,
// at most max_chars characters; "" when there is none.
CVNOLE_EXPORT std::string system_message(std::uint32_t code, std::size_t max_chars = 120);

// The error number of invalid text in a conversion.
inline std::uint32_t invalid_text_error() {
    return EILSEQ;
}
// UTF-8 (the ANSI code page) to UTF-16 and back. False with error set to
// the error number on invalid input (a bad UTF-8 sequence, a lone
// surrogate); out is then unchanged.
CVNOLE_EXPORT bool ansi_to_wide(std::string_view in, std::u16string& out, std::uint32_t& error);
CVNOLE_EXPORT bool wide_to_ansi(std::u16string_view in, std::string& out, std::uint32_t& error);
// Shorthands that yield "" on invalid input.
CVNOLE_EXPORT std::u16string wide(std::string_view ansi);
inline std::string ansi(std::u16string_view w) {
    std::string out;
    std::uint32_t e = 0;
    return wide_to_ansi(w, out, e) ? out : std::string();
}
// A BSTR's text as a view (empty for null).
inline std::u16string_view view(BSTR s) {
    return s == nullptr ? std::u16string_view() : std::u16string_view(s, SysStringLen(s));
}

}  // namespace cvn::ole
