// The automation object base: ids by name, Invoke's common checks and the
// unpacking of reversed DISPPARAMS into natural order.
#include "cvn/ole/dispatch.hpp"

namespace cvn::ole {

namespace {

std::atomic<long> g_live_objects{0};

bool same_name(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

DispatchObject::DispatchObject(std::vector<Name> members, std::vector<Name> arg_names)
    : members_(std::move(members)), arg_names_(std::move(arg_names)) {
    ++g_live_objects;
}

DispatchObject::~DispatchObject() {
    --g_live_objects;
}

HRESULT DispatchObject::QueryInterface(const IID& iid, void** out) {
    if (out == nullptr) return OLE_E_INVALIDARG;
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return OLE_E_NOINTERFACE;
}

std::uint32_t DispatchObject::AddRef() {
    return ++refs_;
}

std::uint32_t DispatchObject::Release() {
    const std::uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
}

HRESULT DispatchObject::GetIDsOfNames(const IID& riid, OLECHAR** names, std::uint32_t count, LCID,
                                      DISPID* ids) {
    if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (names == nullptr || ids == nullptr || count == 0) return OLE_E_INVALIDARG;
    HRESULT hr = S_OK;
    for (std::uint32_t i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        const std::u16string_view n =
            names[i] != nullptr ? std::u16string_view(names[i]) : std::u16string_view();
        for (const Name& m : (i == 0 ? members_ : arg_names_)) {
            if (same_name(m.name, n)) ids[i] = m.id;
        }
        if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT DispatchObject::Invoke(DISPID id, const IID& riid, LCID, std::uint16_t flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO*, std::uint32_t* arg_err) {
    if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    bool known = false;
    for (const Name& m : members_) known = known || m.id == id;
    if (!known) return DISP_E_MEMBERNOTFOUND;
    if (params == nullptr || (params->cArgs > 0 && params->rgvarg == nullptr) ||
        params->cNamedArgs > params->cArgs ||
        (params->cNamedArgs > 0 && params->rgdispidNamedArgs == nullptr)) {
        return OLE_E_INVALIDARG;
    }
    Args args;
    args.count = params->cArgs;
    for (std::uint32_t i = 0; i < params->cNamedArgs; ++i) {
        args.named.emplace_back(params->rgdispidNamedArgs[i], &params->rgvarg[i]);
    }
    for (std::uint32_t i = params->cArgs; i > params->cNamedArgs; --i)
        args.positional.push_back(&params->rgvarg[i - 1]);
    if (result != nullptr) VariantInit(result);
    return call(id, flags, args, result, arg_err);
}

long live_dispatch_objects() {
    return g_live_objects.load();
}

const VARIANT* deref(const VARIANT* v) {
    // A chain of references ends; the bound keeps a loop from spinning.
    for (int i = 0; v != nullptr && v->vt == VT_VARIANT && i < 64; ++i) v = v->pvarVal;
    return v;
}

}  // namespace cvn::ole
