// A base for automation objects: reference counting, member and named-
// argument ids from tables, and Invoke's checks (interface id, member,
// argument unpacking) done once, so an object only answers its members.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "cvn/ole/ole.hpp"

namespace cvn::ole {

class CVNOLE_EXPORT DispatchObject : public IDispatch {
public:
    struct Name {
        std::u16string name;  // compared without regard to ASCII case
        DISPID id;
    };

    HRESULT QueryInterface(const IID& iid, void** out) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    HRESULT GetIDsOfNames(const IID& riid, OLECHAR** names, std::uint32_t count, LCID lcid,
                          DISPID* ids) override;
    HRESULT Invoke(DISPID id, const IID& riid, LCID lcid, std::uint16_t flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excep, std::uint32_t* arg_err) override;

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

    DispatchObject(std::vector<Name> members, std::vector<Name> arg_names);
    virtual ~DispatchObject();
    // Answers a member; the result (may be null) starts VT_EMPTY.
    virtual HRESULT call(DISPID id, std::uint16_t flags, const Args& args, VARIANT* result,
                         std::uint32_t* arg_err) = 0;

private:
    std::atomic<std::uint32_t> refs_{1};
    std::vector<Name> members_;
    std::vector<Name> arg_names_;
};

// Follows VT_VARIANT references to the VARIANT that holds the value.
CVNOLE_EXPORT const VARIANT* deref(const VARIANT* v);

// Objects made on DispatchObject and not yet destroyed (every reference
// released), for tests that check a caller gave back all it took.
CVNOLE_EXPORT long live_dispatch_objects();

}  // namespace cvn::ole
