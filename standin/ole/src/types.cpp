// BSTR, VARIANT and SAFEARRAY: their allocation, copying and clearing.
// Every BSTR and array is counted while it lives, and the n-th allocation
// can be made to fail, so tests see leaks and the failure paths.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "alloc.hpp"
#include "cvn/ole/ole.hpp"

namespace cvn::ole {

namespace {
// Counts blocks, not values: an array with elements is two blocks, its descriptor and its data,
// plus one for each string in it.
std::atomic<long> g_live{0};
// Allocations left until the one that fails; zero means none is made to fail.
std::atomic<int> g_fail_in{0};
}  // namespace

// Set to 3, the countdown goes to 2 and 1 on the first two calls; the third finds 1, sets 0 and
// returns null, and later calls succeed again.
void* take(std::size_t bytes) {
    int n = g_fail_in.load();
    // After a successful exchange n still holds the value before the decrement, so among racing
    // threads exactly one sees the 1.
    while (n > 0 && !g_fail_in.compare_exchange_weak(n, n - 1)) {
    }
    if (n == 1) return nullptr;
    void* p = std::malloc(bytes);
    if (p != nullptr) ++g_live;
    return p;
}

void give_back(void* p) {
    // Null must return early, or the live count would drop for a block that was never counted.
    if (p == nullptr) return;
    std::free(p);
    --g_live;
}

}  // namespace cvn::ole

void CvnOleFailAllocation(int n) {
    cvn::ole::g_fail_in.store(n < 0 ? 0 : n);
}

long CvnOleLiveAllocations() {
    return cvn::ole::g_live.load();
}

using cvn::ole::give_back;
using cvn::ole::take;

namespace {

// Low enough that the prefix and terminator added in alloc_bytes cannot overflow 32 bits.
constexpr std::uint32_t kMaxBytes = 0x7FFFFFF0u;

// Lays out a block as a four-byte length, the data and two zero bytes, and returns the address of
// the data. Two UTF-16 units give a length of 4 in a block of 10 bytes. Null data gives a zeroed
// string of the asked length.
BSTR alloc_bytes(const void* data, std::uint32_t bytes) {
    if (bytes > kMaxBytes) return nullptr;
    auto* block = static_cast<unsigned char*>(take(4u + bytes + 2u));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &bytes, 4);
    if (data != nullptr)
        std::memcpy(block + 4, data, bytes);
    else
        std::memset(block + 4, 0, bytes);
    block[4 + bytes] = 0;
    block[5 + bytes] = 0;
    return reinterpret_cast<BSTR>(block + 4);
}

// Reads the prefix just before the text, so the pointer must be a non-null one made by
// alloc_bytes.
std::uint32_t byte_len(BSTR s) {
    std::uint32_t n = 0;
    std::memcpy(&n, reinterpret_cast<const unsigned char*>(s) - 4, 4);
    return n;
}

// The product over the dimensions, so one empty dimension makes the whole array empty.
std::size_t element_count(const SAFEARRAY* a) {
    std::size_t n = 1;
    for (std::uint16_t d = 0; d < a->cDims; ++d) n *= a->rgsabound[d].cElements;
    return n;
}

// Offset of an element, dimension 1 varying fastest; nullopt-like -1.
long element_offset(const SAFEARRAY* a, const std::int32_t* idx) {
    long offset = 0;
    long stride = 1;
    for (std::uint16_t d = 0; d < a->cDims; ++d) {
        // Indices count from the lower bound of their dimension, which need not be zero.
        const long i = static_cast<long>(idx[d]) - a->rgsabound[d].lLbound;
        // An empty dimension refuses every index, so callers that get an offset never meet the
        // null data of an empty array.
        if (i < 0 || i >= static_cast<long>(a->rgsabound[d].cElements)) return -1;
        // With 3 by 2 elements and zero lower bounds, index {2, 1} gives 2 * 1 + 1 * 3 = 5.
        offset += i * stride;
        stride *= static_cast<long>(a->rgsabound[d].cElements);
    }
    return offset;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) return nullptr;
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    // Checked before doubling, so the byte count fits the 32-bit cast.
    if (n > kMaxBytes / 2) return nullptr;
    return alloc_bytes(text, static_cast<std::uint32_t>(n * 2));
}

BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t units) {
    // Without this test the doubling could wrap: 0x80000001 units would ask for 2 bytes.
    if (units > kMaxBytes / 2) return nullptr;
    return alloc_bytes(text, units * 2);
}

// The length is in bytes and may be odd; SysStringLen then rounds down, so 5 bytes count as 2
// units.
BSTR SysAllocStringByteLen(const char* bytes, std::uint32_t length) {
    return alloc_bytes(bytes, length);
}

void SysFreeString(BSTR s) {
    // The block starts at the length prefix, four bytes before the text, and that address must go
    // to free.
    if (s != nullptr) give_back(reinterpret_cast<unsigned char*>(s) - 4);
}

std::uint32_t SysStringLen(BSTR s) {
    return s == nullptr ? 0 : byte_len(s) / 2;
}
std::uint32_t SysStringByteLen(BSTR s) {
    return s == nullptr ? 0 : byte_len(s);
}

// Overwrites without releasing, so it is for storage that owns nothing yet; a VARIANT holding a
// value needs VariantClear.
void VariantInit(VARIANT* v) {
    if (v == nullptr) return;
    std::memset(v, 0, sizeof *v);
}

HRESULT VariantClear(VARIANT* v) {
    if (v == nullptr) return OLE_E_INVALIDARG;
    switch (v->vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I2:
        case VT_I4:
        case VT_R8:
        case VT_ERROR:
        case VT_BOOL:
        case VT_VARIANT:  // a reference to the caller's VARIANT: nothing owned
            break;
        case VT_BSTR:
            SysFreeString(v->bstrVal);
            break;
        case VT_DISPATCH:
            if (v->pdispVal != nullptr) v->pdispVal->Release();
            break;
        case VT_ARRAY | VT_BSTR:
        case VT_ARRAY | VT_VARIANT: {
            const HRESULT hr = SafeArrayDestroy(v->parray);
            // A locked array is refused, and the VARIANT then keeps its type and pointer and still
            // owns the array.
            if (hr_failed(hr)) return hr;
            break;
        }
        default:
            return DISP_E_BADVARTYPE;
    }
    // Drops the stale pointer, so clearing the same VARIANT again does nothing.
    VariantInit(v);
    return S_OK;
}

namespace {

// Declared ahead because the two copy functions call each other: a VARIANT may hold an array,
// whose elements may be VARIANTs.
SAFEARRAY* copy_array(SAFEARRAY* a);

// Writes the target only on success and never releases its old value, so the target must own
// nothing on entry.
HRESULT copy_into(VARIANT* dst, const VARIANT* src) {
    // Starts as a plain copy of all the fields; the cases below replace or count whatever the copy
    // must own for itself.
    VARIANT tmp = *src;
    switch (src->vt) {
        case VT_BSTR:
            if (src->bstrVal != nullptr) {
                // Copied by stored byte length, so embedded zeros and odd lengths survive.
                tmp.bstrVal = alloc_bytes(src->bstrVal, byte_len(src->bstrVal));
                if (tmp.bstrVal == nullptr) return OLE_E_OUTOFMEMORY;
            }
            break;
        case VT_DISPATCH:
            // The object itself is shared; the copy only adds a reference, which VariantClear
            // gives back.
            if (src->pdispVal != nullptr) src->pdispVal->AddRef();
            break;
        case VT_ARRAY | VT_BSTR:
        case VT_ARRAY | VT_VARIANT:
            if (src->parray != nullptr) {
                tmp.parray = copy_array(src->parray);
                if (tmp.parray == nullptr) return OLE_E_OUTOFMEMORY;
            }
            break;
        case VT_EMPTY:
        case VT_NULL:
        case VT_I2:
        case VT_I4:
        case VT_R8:
        case VT_ERROR:
        case VT_BOOL:
        // The copy points to the same VARIANT as the source, which must outlive both.
        case VT_VARIANT:
            break;
        default:
            return DISP_E_BADVARTYPE;
    }
    *dst = tmp;
    return S_OK;
}

// Builds a zero-filled array of one or two dimensions, or returns null for a refused shape as well
// as for lack of memory.
SAFEARRAY* make_array(VARTYPE vt, std::uint32_t dims, const SAFEARRAYBOUND* bounds) {
    if ((vt != VT_BSTR && vt != VT_VARIANT) || dims < 1 || dims > 2 || bounds == nullptr) return nullptr;
    std::size_t n = 1;
    for (std::uint32_t d = 0; d < dims; ++d) {
        if (bounds[d].cElements > 0x100000u) return nullptr;  // a cap no list of names reaches
        n *= bounds[d].cElements;
    }
    if (n > 0x1000000u) return nullptr;
    const std::size_t each = vt == VT_BSTR ? sizeof(BSTR) : sizeof(VARIANT);
    auto* a = static_cast<SAFEARRAY*>(take(sizeof(SAFEARRAY)));
    if (a == nullptr) return nullptr;
    std::memset(a, 0, sizeof *a);
    a->cDims = static_cast<std::uint16_t>(dims);
    // The field holds the element type itself here; copying, clearing and element access all
    // choose their branch by it.
    a->fFeatures = vt;
    a->cbElements = static_cast<std::uint32_t>(each);
    for (std::uint32_t d = 0; d < dims; ++d) a->rgsabound[d] = bounds[d];
    // An empty array keeps a null data pointer, which must not be mistaken for a failed
    // allocation.
    if (n > 0) {
        a->pvData = take(n * each);
        if (a->pvData == nullptr) {
            // The descriptor came from take, so it must go back the same way to keep the live
            // count right.
            give_back(a);
            return nullptr;
        }
        std::memset(a->pvData, 0, n * each);  // null BSTRs, VT_EMPTY VARIANTs
    }
    return a;
}

// Makes a deep copy with the same bounds. The lock count is not carried over, so the copy starts
// unlocked.
SAFEARRAY* copy_array(SAFEARRAY* a) {
    SAFEARRAY* out = make_array(a->fFeatures, a->cDims, a->rgsabound);
    if (out == nullptr) return nullptr;
    const std::size_t n = element_count(a);
    for (std::size_t i = 0; i < n; ++i) {
        if (a->fFeatures == VT_BSTR) {
            BSTR s = static_cast<BSTR*>(a->pvData)[i];
            if (s == nullptr) continue;
            BSTR c = alloc_bytes(s, byte_len(s));
            if (c == nullptr) {
                // Slots not yet filled are still zero, so the half-built copy can be destroyed
                // like a whole one.
                SafeArrayDestroy(out);
                return nullptr;
            }
            static_cast<BSTR*>(out->pvData)[i] = c;
        } else if (hr_failed(copy_into(&static_cast<VARIANT*>(out->pvData)[i],
                                       &static_cast<VARIANT*>(a->pvData)[i]))) {
            SafeArrayDestroy(out);
            return nullptr;
        }
    }
    return out;
}

}  // namespace

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
    if (dst == nullptr || src == nullptr) return OLE_E_INVALIDARG;
    if (dst == src) return S_OK;
    VARIANT tmp;
    VariantInit(&tmp);
    // The copy is made before the target is cleared: a failure leaves the target as it was, and
    // the source may lie inside an array the target owns.
    const HRESULT hr = copy_into(&tmp, src);
    if (hr_failed(hr)) return hr;
    VariantClear(dst);
    *dst = tmp;
    return S_OK;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, std::uint32_t dims, const SAFEARRAYBOUND* bounds) {
    return make_array(vt, dims, bounds);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, std::int32_t lbound, std::uint32_t count) {
    const SAFEARRAYBOUND b{count, lbound};
    return make_array(vt, 1, &b);
}

HRESULT SafeArrayDestroy(SAFEARRAY* a) {
    if (a == nullptr) return S_OK;
    // Tested before anything is freed, so a refused array stays whole.
    if (a->cLocks != 0) return OLE_E_INVALIDARG;
    const std::size_t n = element_count(a);
    for (std::size_t i = 0; i < n && a->pvData != nullptr; ++i) {
        if (a->fFeatures == VT_BSTR)
            SysFreeString(static_cast<BSTR*>(a->pvData)[i]);
        else
            VariantClear(&static_cast<VARIANT*>(a->pvData)[i]);
    }
    // May be null for an empty array, which give_back accepts.
    give_back(a->pvData);
    give_back(a);
    return S_OK;
}

std::uint32_t SafeArrayGetDim(SAFEARRAY* a) {
    return a == nullptr ? 0 : a->cDims;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt) {
    if (a == nullptr || vt == nullptr) return OLE_E_INVALIDARG;
    *vt = a->fFeatures;
    return S_OK;
}

// Dimensions are numbered from 1 for callers, while the bounds are stored from 0.
HRESULT SafeArrayGetLBound(SAFEARRAY* a, std::uint32_t dim, std::int32_t* out) {
    if (a == nullptr || out == nullptr || dim < 1 || dim > a->cDims) return OLE_E_BADINDEX;
    *out = a->rgsabound[dim - 1].lLbound;
    return S_OK;
}

// The bound is inclusive: a lower bound of 1 with 3 elements gives 3, and an empty dimension
// starting at 0 gives -1.
HRESULT SafeArrayGetUBound(SAFEARRAY* a, std::uint32_t dim, std::int32_t* out) {
    if (a == nullptr || out == nullptr || dim < 1 || dim > a->cDims) return OLE_E_BADINDEX;
    *out = a->rgsabound[dim - 1].lLbound + static_cast<std::int32_t>(a->rgsabound[dim - 1].cElements) - 1;
    return S_OK;
}

// The output must point to a BSTR or a VARIANT, matching the element type. It receives a copy the
// caller must free, and its old content is overwritten without release.
HRESULT SafeArrayGetElement(SAFEARRAY* a, const std::int32_t* indices, void* out) {
    if (a == nullptr || indices == nullptr || out == nullptr) return OLE_E_INVALIDARG;
    const long at = element_offset(a, indices);
    if (at < 0) return OLE_E_BADINDEX;
    if (a->fFeatures == VT_BSTR) {
        BSTR s = static_cast<BSTR*>(a->pvData)[at];
        BSTR c = nullptr;
        if (s != nullptr) {
            c = alloc_bytes(s, byte_len(s));
            if (c == nullptr) return OLE_E_OUTOFMEMORY;
        }
        *static_cast<BSTR*>(out) = c;
        return S_OK;
    }
    auto* v = static_cast<VARIANT*>(out);
    VariantInit(v);
    return VariantCopy(v, &static_cast<VARIANT*>(a->pvData)[at]);
}

// Stores a copy, so the caller keeps its own value. For a string array the value is the BSTR
// itself, not a pointer to it, and null empties the slot.
HRESULT SafeArrayPutElement(SAFEARRAY* a, const std::int32_t* indices, const void* value) {
    if (a == nullptr || indices == nullptr) return OLE_E_INVALIDARG;
    const long at = element_offset(a, indices);
    if (at < 0) return OLE_E_BADINDEX;
    if (a->fFeatures == VT_BSTR) {
        BSTR s = static_cast<BSTR>(const_cast<void*>(value));
        BSTR c = nullptr;
        if (s != nullptr) {
            c = alloc_bytes(s, byte_len(s));
            if (c == nullptr) return OLE_E_OUTOFMEMORY;
        }
        BSTR& slot = static_cast<BSTR*>(a->pvData)[at];
        // Freed only after the copy succeeded, so lack of memory keeps the old string, and a
        // slot's own string may be passed in.
        SysFreeString(slot);
        slot = c;
        return S_OK;
    }
    if (value == nullptr) return OLE_E_INVALIDARG;
    return VariantCopy(&static_cast<VARIANT*>(a->pvData)[at], static_cast<const VARIANT*>(value));
}
