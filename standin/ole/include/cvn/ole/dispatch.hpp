// A base for automation objects: reference counting, member and named-
// argument ids from tables, and Invoke's checks (interface id, member,
// argument unpacking) done once, so an object only answers its members.
// Header-only: each host or add-in builds its own objects on it, and the
// library counts the living ones (CvnOleCountDispatchObject).
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cvn/ole/ole.hpp"

namespace cvn::ole {

class DispatchObject : public IDispatch {
public:
    struct Name {
        std::u16string name;  // compared without regard to ASCII case
        DISPID id;
    };

    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (out == nullptr) return OLE_E_INVALIDARG;
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return OLE_E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override {
        const std::uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT GetIDsOfNames(const IID& riid, OLECHAR** names, std::uint32_t count, LCID, DISPID* ids) override {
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
    HRESULT Invoke(DISPID id, const IID& riid, LCID, std::uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, std::uint32_t* arg_err) override {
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

protected:
    // Arguments of one call in natural order. rgvarg_index gives the
    // position an argument had in DISPPARAMS, for the argument-error index.
    struct Args {
        std::vector<const VARIANT*> positional;
        std::vector<std::pair<DISPID, const VARIANT*>> named;
        std::uint32_t count = 0;  // cArgs
        std::uint32_t rgvarg_index(std::size_t positional_i) const {
            return count - 1 - static_cast<std::uint32_t>(positional_i);
        }
        const VARIANT* named_arg(DISPID id) const {
            for (const auto& [i, v] : named) {
                if (i == id) return v;
            }
            return nullptr;
        }
    };

    DispatchObject(std::vector<Name> members, std::vector<Name> arg_names)
        : members_(std::move(members)), arg_names_(std::move(arg_names)) {
        CvnOleCountDispatchObject(+1);
    }
    virtual ~DispatchObject() { CvnOleCountDispatchObject(-1); }
    // Answers a member; the result (may be null) starts VT_EMPTY.
    virtual HRESULT call(DISPID id, std::uint16_t flags, const Args& args, VARIANT* result,
                         std::uint32_t* arg_err) = 0;

private:
    // Names compare without regard to ASCII case.
    static bool same_name(std::u16string_view a, std::u16string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            char16_t x = a[i], y = b[i];
            if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
            if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
            if (x != y) return false;
        }
        return true;
    }

    std::atomic<std::uint32_t> refs_{1};
    std::vector<Name> members_;
    std::vector<Name> arg_names_;
};

// Follows VT_VARIANT references to the VARIANT that holds the value.
CVNOLE_EXPORT const VARIANT* deref(const VARIANT* v);

// Objects made on DispatchObject and not yet destroyed (every reference
// released), for tests that check a caller gave back all it took.
inline long live_dispatch_objects() {
    return CvnOleLiveDispatchObjects();
}

}  // namespace cvn::ole
