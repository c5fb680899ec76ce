// The dispatch interface through a small object: ids by name, method,
// property get and put with DISPID_PROPERTYPUT, named arguments, the
// argument-error index and the failures; sessions, active objects and the
// running object table.
#include <gtest/gtest.h>

#include "cvn/ole/dispatch.hpp"
#include "cvn/ole/holders.hpp"

namespace cvn::ole {
namespace {

// Drives the automation layer through one small object whose members are served by a single call()
// override. Callers turn names into ids with GetIDsOfNames and pass them to Invoke, which hands
// call() the arguments split into positional and named ones. Later tests cover state that outlives
// one object: the session count, the active and running object tables, the debug text and the
// count of live objects. Tests that touch it therefore undo their registrations, sessions and
// references, and the last Release is expected to return 0.
constexpr DISPID kAdd = 1, kValue = 2, kScale = 10;

class Calc final : public DispatchObject {
public:
    // The first table names the members, the second the named arguments; GetIDsOfNames resolves
    // against both.
    Calc() : DispatchObject({{u"Add", kAdd}, {u"Value", kValue}}, {{u"Scale", kScale}}) {}
    double value = 0;

protected:
    // Add is tested by id and everything else is treated as the Value property, so ids must
    // already be known when they arrive here. Errors are returned before result or value is
    // written.
    HRESULT call(DISPID id, std::uint16_t flags, const Args& args, VARIANT* result,
                 std::uint32_t* arg_err) override {
        if (id == kAdd) {
            if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
            // Named arguments are not counted here: Add(2, 3) with a Scale passes three arguments
            // but has two positional ones.
            if (args.positional.size() != 2) return DISP_E_BADPARAMCOUNT;
            double sum = 0;
            for (std::size_t i = 0; i < 2; ++i) {
                const VARIANT* v = deref(args.positional[i]);
                if (v->vt != VT_I4) {
                    // Positional arguments are in call order while rgvarg is reversed, so the
                    // index is mapped back for the caller.
                    if (arg_err != nullptr) *arg_err = args.rgvarg_index(i);
                    return DISP_E_TYPEMISMATCH;
                }
                sum += v->lVal;
            }
            if (const VARIANT* s = args.named_arg(kScale)) sum *= s->lVal;
            // A caller that does not want the value passes a null result.
            if (result != nullptr) {
                result->vt = VT_R8;
                result->dblVal = sum;
            }
            return S_OK;
        }
        if (flags & DISPATCH_PROPERTYPUT) {
            // The new value of a put is not positional; it arrives as the named argument
            // DISPID_PROPERTYPUT.
            const VARIANT* v = args.named_arg(DISPID_PROPERTYPUT);
            if (v == nullptr) return DISP_E_PARAMNOTOPTIONAL;
            if (v->vt != VT_R8) return DISP_E_TYPEMISMATCH;
            value = v->dblVal;
            return S_OK;
        }
        // Whatever is not a put reads the property; the flags are not checked for
        // DISPATCH_PROPERTYGET.
        if (result != nullptr) {
            result->vt = VT_R8;
            result->dblVal = value;
        }
        return S_OK;
    }
};

// A VT_I4 owns no memory, so these values need no VariantClear.
VARIANT i4(std::int32_t n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

TEST(Dispatch, NamesMethodsAndProperties) {
    Calc* c = new Calc;
    // A member name followed by the name of one of its arguments; the changed case shows that
    // lookup ignores case.
    OLECHAR* names[] = {const_cast<OLECHAR*>(u"add"), const_cast<OLECHAR*>(u"SCALE")};
    DISPID ids[2] = {};
    EXPECT_EQ(c->GetIDsOfNames(IID_NULL, names, 2, 0x400, ids), S_OK);
    EXPECT_EQ(ids[0], kAdd);
    EXPECT_EQ(ids[1], kScale);
    OLECHAR* bad[] = {const_cast<OLECHAR*>(u"Nope")};
    EXPECT_EQ(c->GetIDsOfNames(IID_NULL, bad, 1, 0x400, ids), DISP_E_UNKNOWNNAME);
    // ids[0] still held kAdd from the lookup before, so this proves that a failed lookup
    // overwrites it.
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);

    // Add(2, 3) with Scale:=10; rgvarg reversed, the named one first.
    VARIANT argv[3] = {i4(10), i4(3), i4(2)};
    // named[i] labels argv[i], so kScale belongs to the 10 in argv[0].
    DISPID named[1] = {kScale};
    DISPPARAMS p{argv, named, 3, 1};
    VARIANT r;
    EXPECT_EQ(c->Invoke(kAdd, IID_NULL, 0x400, DISPATCH_METHOD, &p, &r, nullptr, nullptr), S_OK);
    // (2 + 3) * 10.
    EXPECT_EQ(r.dblVal, 50);

    // A wrong type names its rgvarg index.
    argv[2].vt = VT_BSTR;
    // The type check stops Add before the string pointer is read, so null will do.
    argv[2].bstrVal = nullptr;
    std::uint32_t err = 99;
    EXPECT_EQ(c->Invoke(kAdd, IID_NULL, 0x400, DISPATCH_METHOD, &p, &r, nullptr, &err), DISP_E_TYPEMISMATCH);
    // argv[2] is Add's first positional argument, hence index 2 and not 0.
    EXPECT_EQ(err, 2u);

    VARIANT put;
    VariantInit(&put);
    put.vt = VT_R8;
    put.dblVal = 4.5;
    DISPID put_id = DISPID_PROPERTYPUT;
    DISPPARAMS pp{&put, &put_id, 1, 1};
    EXPECT_EQ(c->Invoke(kValue, IID_NULL, 0x400, DISPATCH_PROPERTYPUT, &pp, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(c->value, 4.5);
    // The same value without its DISPID_PROPERTYPUT label becomes positional, and call() does not
    // look for it there.
    DISPPARAMS no_named{&put, nullptr, 1, 0};
    EXPECT_EQ(c->Invoke(kValue, IID_NULL, 0x400, DISPATCH_PROPERTYPUT, &no_named, nullptr, nullptr, nullptr),
              DISP_E_PARAMNOTOPTIONAL);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(c->Invoke(kValue, IID_NULL, 0x400, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr), S_OK);
    EXPECT_EQ(r.dblVal, 4.5);
    // call() itself would answer id 99 as a property read, so this refusal has to come from Invoke
    // before it gets there.
    EXPECT_EQ(c->Invoke(99, IID_NULL, 0x400, DISPATCH_METHOD, &none, &r, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // With no arguments Add would return DISP_E_BADPARAMCOUNT; this result shows that the
    // interface id is checked first.
    EXPECT_EQ(c->Invoke(kAdd, IID_IDispatch, 0x400, DISPATCH_METHOD, &none, &r, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    void* out = nullptr;
    EXPECT_EQ(c->QueryInterface(IID_IDispatch, &out), S_OK);
    // QueryInterface added a reference to the one from new, so this leaves 1.
    EXPECT_EQ(static_cast<IDispatch*>(out)->Release(), 1u);
    EXPECT_EQ(c->Release(), 0u);
}

TEST(Sessions, CountedPerThreadAndRequiredForActiveObjects) {
    const CLSID clsid = register_progid(u"Test.Calc");
    CLSID found{};
    EXPECT_EQ(CLSIDFromProgID(u"Test.Calc", &found), S_OK);
    EXPECT_EQ(found, clsid);
    EXPECT_EQ(CLSIDFromProgID(u"No.Such", &found), OLE_E_CLASSNOTREG);
    Calc* c = new Calc;
    const std::uint32_t cookie = register_active(clsid, c);
    IUnknown* got = nullptr;
    // The object is registered already, so the missing session is the only reason to fail.
    EXPECT_EQ(GetActiveObject(clsid, nullptr, &got), OLE_E_NOTINITIALIZED);
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    // S_FALSE is still a success and counts, so it needs its own OleUninitialize.
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
    EXPECT_EQ(session_count(), 2);
    EXPECT_EQ(GetActiveObject(clsid, nullptr, &got), S_OK);
    EXPECT_EQ(got, static_cast<IUnknown*>(static_cast<IDispatch*>(c)));
    got->Release();
    revoke_active(cookie);
    EXPECT_EQ(GetActiveObject(clsid, nullptr, &got), OLE_E_UNAVAILABLE);
    OleUninitialize();
    OleUninitialize();
    OleUninitialize();  // one too many changes nothing
    EXPECT_EQ(session_count(), 0);
    // Reaching 0 shows that neither the registration nor the lookup left a reference behind.
    EXPECT_EQ(c->Release(), 0u);
}

TEST(RunningObjects, WalkBindsEachEntryInOrder) {
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    Calc* first = new Calc;
    Calc* second = new Calc;
    second->value = 2;
    const std::uint32_t c1 = rot_register(first);
    const std::uint32_t c2 = rot_register(second);
    IBindCtx* ctx = nullptr;
    IRunningObjectTable* rot = nullptr;
    IEnumMoniker* e = nullptr;
    ASSERT_EQ(CreateBindCtx(0, &ctx), S_OK);
    ASSERT_EQ(GetRunningObjectTable(0, &rot), S_OK);
    ASSERT_EQ(rot->EnumRunning(&e), S_OK);
    std::vector<IDispatch*> seen;
    // The second pass shows that Reset rewinds the enumerator: two objects seen twice make the
    // four entries expected below.
    for (int pass = 0; pass < 2; ++pass) {
        e->Reset();
        IMoniker* m = nullptr;
        std::uint32_t fetched = 0;
        while (e->Next(1, &m, &fetched) == S_OK && fetched == 1) {
            void* obj = nullptr;
            EXPECT_EQ(m->BindToObject(ctx, nullptr, IID_IDispatch, &obj), S_OK);
            // The reference from BindToObject is kept here and released after the checks.
            seen.push_back(static_cast<IDispatch*>(obj));
            m->Release();
        }
    }
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], first);
    EXPECT_EQ(seen[1], second);
    EXPECT_EQ(seen[2], first);
    for (IDispatch* d : seen) d->Release();
    e->Release();
    rot->Release();
    ctx->Release();
    // Both entries are revoked before the final releases, which expect no other holder.
    rot_revoke(c1);
    rot_revoke(c2);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(second->Release(), 0u);
    OleUninitialize();
    EXPECT_EQ(GetRunningObjectTable(0, &rot), OLE_E_NOTINITIALIZED);
}

TEST(DebugOutput, CollectsWhatIsWritten) {
    // The collected text is shared, so anything written earlier must go first.
    clear_debug_output();
    OutputDebugStringA("first ");
    OutputDebugStringA("second");
    // A null string adds nothing and does not disturb the text so far.
    OutputDebugStringA(nullptr);
    EXPECT_EQ(debug_output(), "first second");
    clear_debug_output();
    EXPECT_EQ(debug_output(), "");
}

TEST(Holders, EveryReferenceTakenIsGivenBackAndTheObjectsAreCounted) {
    // Compared as a difference, so objects alive before this test do not matter.
    const long before = live_dispatch_objects();
    {
        Ref<Calc> owner(new Calc);  // takes over the first reference
        EXPECT_EQ(live_dispatch_objects(), before + 1);
        Ref<Calc> second = Ref<Calc>::add(owner.get());
        // owner and second hold one each, and this call makes three.
        EXPECT_EQ(owner->AddRef(), 3u);
        EXPECT_EQ(owner->Release(), 2u);
        Ref<IDispatch> asked;
        ASSERT_EQ(owner->QueryInterface(IID_IDispatch, asked.out_void()), S_OK);
        // A move hands the reference over without changing the count.
        Ref<Calc> moved = std::move(second);
        EXPECT_FALSE(second);
        moved.reset();
        asked.reset();
        // With moved and asked reset only owner's reference remains, so one more makes 2.
        EXPECT_EQ(owner->AddRef(), 2u);
        EXPECT_EQ(owner->Release(), 1u);
        // A VARIANT's reference is given back when it goes (before owner's).
        Variant v;
        // This is the reference v will own; without it v and owner would both release the same
        // one.
        owner->AddRef();
        v.v.vt = VT_DISPATCH;
        v.v.pdispVal = owner.get();
    }
    EXPECT_EQ(live_dispatch_objects(), before);
}

}  // namespace
}  // namespace cvn::ole
