// The host through automation, reached as the add-in reaches it: the
// active object of "Excel.Application", its Application, Run with the
// named argument "Macro", Range(address).Formula get and put, Address in
// R1C1 forms, the running-object walk, and balanced OLE sessions.
#include "addin_fixture.hpp"
#include "cvn/ole/dispatch.hpp"

namespace cvn::excel::test {
namespace {

using namespace cvn::ole;

// Drives the host's automation objects through raw IDispatch calls and checks both the returned
// statuses and the cells they change. Small helpers look up member ids and build arguments;
// application_of and range_of hand back an object reference the caller must release, which Disp
// does at the end of its scope. run_command chains them into a whole session: the active object
// first, then the running-object table. Disp takes over a reference without adding one, so a
// pointer the host keeps for itself needs an AddRef before it is wrapped.
struct Disp {
    IDispatch* p = nullptr;
    Disp() = default;
    explicit Disp(IDispatch* d) : p(d) {}
    Disp(const Disp&) = delete;
    Disp& operator=(const Disp&) = delete;
    ~Disp() {
        if (p != nullptr) p->Release();
    }
};

// The id starts as DISPID_UNKNOWN, so a failed lookup does not leave it unset; callers that care
// about the reason pass hr.
DISPID id_of(IDispatch* d, const char16_t* name, HRESULT* hr = nullptr) {
    OLECHAR* names[] = {const_cast<OLECHAR*>(name)};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT r = d->GetIDsOfNames(IID_NULL, names, 1, 0x400, &id);
    if (hr != nullptr) *hr = r;
    return id;
}

// The variant owns the allocated string, so each caller must pass it to VariantClear, whether or
// not the call it was built for succeeds.
VARIANT bstr(std::string_view s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    const std::u16string w = wide(s);
    v.bstrVal = SysAllocStringLen(w.data(), static_cast<std::uint32_t>(w.size()));
    return v;
}

// VARIANT_TRUE is -1, not 1, so the bool is mapped explicitly. The result owns no memory and needs
// no clearing.
VARIANT boolean_variant(bool b) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// Application of an object: "Application" as a property get; must be an object.
HRESULT application_of(IDispatch* obj, IDispatch** out) {
    const DISPID id = id_of(obj, u"Application");
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT r;
    VariantInit(&r);
    const HRESULT hr =
        obj->Invoke(id, IID_NULL, 0x400, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr);
    if (hr_failed(hr)) return hr;
    // A call can succeed and still return something other than an object. That result is cleared
    // here, because the caller gets only the status.
    if (r.vt != VT_DISPATCH) {
        VariantClear(&r);
        return DISP_E_TYPEMISMATCH;
    }
    *out = r.pdispVal;
    // The reference held in r has moved to the caller, so r must not be cleared here; doing so
    // would release the object just handed out.
    return S_OK;
}

HRESULT run_on(IDispatch* app, const char* macro) {
    // GetIDsOfNames takes the member name first and its argument names after it, so ids[0] is Run
    // and ids[1] is the Macro argument of Run.
    OLECHAR* names[] = {const_cast<OLECHAR*>(u"Run"), const_cast<OLECHAR*>(u"Macro")};
    DISPID ids[2];
    HRESULT hr = app->GetIDsOfNames(IID_NULL, names, 2, 0x400, ids);
    if (hr_failed(hr)) return hr;
    VARIANT arg = bstr(macro);
    // One argument, and that one is named: the id array pairs ids[1] with arg.
    DISPPARAMS p{&arg, &ids[1], 1, 1};
    VARIANT r;
    VariantInit(&r);
    hr = app->Invoke(ids[0], IID_NULL, 0x400, DISPATCH_METHOD, &p, &r, nullptr, nullptr);
    VariantClear(&arg);
    VariantClear(&r);
    return hr;
}

// Runs a command as the add-in's automation routine does: the active
// object first, then every running object until one Run succeeds.
HRESULT run_command(const char* macro) {
    OleInitialize(nullptr);
    // Starting from a failure makes the walk below run whenever any step towards the active object
    // fails, not just when Run itself does.
    HRESULT hr = OLE_E_UNAVAILABLE;
    CLSID clsid{};
    IUnknown* unk = nullptr;
    if (!hr_failed(CLSIDFromProgID(u"Excel.Application", &clsid)) &&
        !hr_failed(GetActiveObject(clsid, nullptr, &unk))) {
        void* d = nullptr;
        if (!hr_failed(unk->QueryInterface(IID_IDispatch, &d))) {
            Disp obj(static_cast<IDispatch*>(d));
            IDispatch* app = nullptr;
            hr = application_of(obj.p, &app);
            if (!hr_failed(hr)) {
                Disp a(app);
                hr = run_on(app, macro);
            }
        }
        // The dispatch pointer from QueryInterface carries its own reference, so unk is released
        // separately, even when that query failed.
        unk->Release();
    }
    if (hr_failed(hr)) {
        IBindCtx* ctx = nullptr;
        IRunningObjectTable* rot = nullptr;
        IEnumMoniker* e = nullptr;
        if (!hr_failed(CreateBindCtx(0, &ctx)) && !hr_failed(GetRunningObjectTable(0, &rot)) &&
            !hr_failed(rot->EnumRunning(&e))) {
            e->Reset();
            IMoniker* m = nullptr;
            std::uint32_t got = 0;
            // Monikers are fetched one at a time, and the loop ends at the first Run that succeeds
            // or when the table has no more.
            while (hr_failed(hr) && e->Next(1, &m, &got) == S_OK && got == 1) {
                void* d = nullptr;
                if (!hr_failed(m->BindToObject(ctx, nullptr, IID_IDispatch, &d))) {
                    Disp obj(static_cast<IDispatch*>(d));
                    IDispatch* app = nullptr;
                    // The status of application_of is dropped here on purpose of the result: an
                    // object without a usable Application leaves hr at the last Run failure, or at
                    // the failure from the active object.
                    if (!hr_failed(application_of(obj.p, &app))) {
                        Disp a(app);
                        hr = run_on(app, macro);
                    }
                }
                m->Release();
            }
        }
        // The chain of calls above stops at its first failure, so the later pointers may still be
        // null.
        if (e != nullptr) e->Release();
        if (rot != nullptr) rot->Release();
        if (ctx != nullptr) ctx->Release();
    }
    // By now every interface pointer taken above has been released; this call balances
    // OleInitialize, which the tests check through session_count().
    OleUninitialize();
    return hr;
}

// Passes the address as a positional argument, hence no named ids. On S_OK the caller owns *out;
// on failure *out is left untouched.
HRESULT range_of(IDispatch* app, const char* address, IDispatch** out) {
    const DISPID id = id_of(app, u"Range");
    VARIANT arg = bstr(address);
    DISPPARAMS p{&arg, nullptr, 1, 0};
    VARIANT r;
    VariantInit(&r);
    HRESULT hr =
        app->Invoke(id, IID_NULL, 0x400, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &p, &r, nullptr, nullptr);
    VariantClear(&arg);
    if (hr_failed(hr)) return hr;
    if (r.vt != VT_DISPATCH) {
        VariantClear(&r);
        return DISP_E_TYPEMISMATCH;
    }
    *out = r.pdispVal;
    return S_OK;
}

using Automation = AddinTest;

// Starts from a default record and lets the callback change single fields, so each use states only
// the faults it wants.
template <class F>
AutomationFaults faults(F&& set) {
    AutomationFaults f;
    set(f);
    return f;
}

// The command writes into the active cell, so B2 must be selected before the run for the result to
// land there.
TEST_F(Automation, RunByNameRunsTheCommand) {
    host.select("B2");
    EXPECT_EQ(run_command("TMenuHello"), S_OK);
    EXPECT_EQ(host.value("B2"), Value::str("hello"));
    EXPECT_EQ(session_count(), 0);
}

// Calls Invoke directly with bad argument lists, since run_on always sends one well-formed Macro
// argument.
TEST_F(Automation, RunFailuresAnswerTheirStatus) {
    IDispatch* app = host.application();
    const DISPID run = id_of(app, u"Run");
    struct Case {
        const char* name;
        std::vector<VARIANT> argv;  // reversed, named first
        std::vector<DISPID> named;
        HRESULT want;
        // 99 is the value err is preset to, so expecting 99 means Invoke must leave the argument
        // index alone; 0 means it must point at the first entry.
        std::uint32_t want_arg_err;
    };
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 5;
    const Case kCases[] = {
        {"no arguments", {}, {}, DISP_E_PARAMNOTOPTIONAL, 99},
        {"wrong argument type", {number}, {100}, DISP_E_TYPEMISMATCH, 0},
        {"unknown named argument", {number}, {77}, DISP_E_PARAMNOTFOUND, 0},
        {"unknown procedure", {bstr("NoSuchMacro")}, {100}, DISP_E_EXCEPTION, 99},
    };
    // The copy gives DISPPARAMS the non-const pointers it needs. It is shallow for strings:
    // clearing the copy's variants frees the BSTR that the table entry also points to, so each
    // case can be used only once.
    for (Case c : kCases) {
        SCOPED_TRACE(c.name);
        DISPPARAMS p{c.argv.data(), c.named.data(), static_cast<std::uint32_t>(c.argv.size()),
                     static_cast<std::uint32_t>(c.named.size())};
        std::uint32_t err = 99;
        EXPECT_EQ(app->Invoke(run, IID_NULL, 0x400, DISPATCH_METHOD, &p, nullptr, nullptr, &err), c.want);
        EXPECT_EQ(err, c.want_arg_err);
        for (VARIANT& v : c.argv) VariantClear(&v);
    }
    HRESULT hr = S_OK;
    id_of(app, u"Quit", &hr);
    EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
    // Hiding the member makes the name lookup itself fail, before any Invoke, just as for a name
    // like Quit.
    host.set_faults(app, faults([](AutomationFaults& f) { f.missing_member = "Run"; }));
    id_of(app, u"Run", &hr);
    EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
}

// The first application refuses Run, so the first run_command can succeed only through the walk,
// which finds the second one.
TEST_F(Automation, WalkReachesTheSecondApplicationWhenTheFirstRefuses) {
    IDispatch* second = host.add_application();
    host.set_faults(host.application(), faults([](AutomationFaults& f) { f.run = DISP_E_EXCEPTION; }));
    host.select("C3");
    EXPECT_EQ(run_command("TMenuHello"), S_OK);
    EXPECT_EQ(host.value("C3"), Value::str("hello"));
    // Now neither works. The second application fails in application_of with a type mismatch,
    // which the walk drops, so the answer is still the DISP_E_EXCEPTION from the first one's Run.
    host.set_faults(second, faults([](AutomationFaults& f) { f.application_not_object = true; }));
    EXPECT_EQ(run_command("TMenuHello"), DISP_E_EXCEPTION);
    EXPECT_EQ(session_count(), 0);
}

TEST_F(Automation, FormulaGetAndPut) {
    host.type("[Book1]Sheet2!B3", "=1+2");
    Disp app(host.application());
    // Disp will release one reference at the end of the test; this adds the one it gives back,
    // leaving the host's own count unchanged.
    app.p->AddRef();
    IDispatch* r = nullptr;
    ASSERT_EQ(range_of(app.p, "'[Book1]Sheet2'!B3", &r), S_OK);
    Disp range(r);
    const DISPID formula = id_of(r, u"Formula");
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT v;
    EXPECT_EQ(r->Invoke(formula, IID_NULL, 0x400, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr), S_OK);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(view(v.bstrVal), u"=1+2");
    VariantClear(&v);

    VARIANT put = bstr("=B2*2");
    // A property put passes its new value as an argument named DISPID_PROPERTYPUT; the unnamed
    // call further down shows that the host insists on it.
    DISPID put_id = DISPID_PROPERTYPUT;
    DISPPARAMS p{&put, &put_id, 1, 1};
    // B2 is filled before the put, so the new formula in B3 gives 21 * 2 = 42.
    host.type("[Book1]Sheet2!B2", "21");
    EXPECT_EQ(r->Invoke(formula, IID_NULL, 0x400, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(host.formula("[Book1]Sheet2!B3"), "=B2*2");
    EXPECT_EQ(host.value("[Book1]Sheet2!B3"), Value::number(42));
    DISPPARAMS unnamed{&put, nullptr, 1, 0};
    EXPECT_EQ(r->Invoke(formula, IID_NULL, 0x400, DISPATCH_PROPERTYPUT, &unnamed, nullptr, nullptr, nullptr),
              DISP_E_PARAMNOTOPTIONAL);
    // Both puts share this variant, so its string is freed only after the second.
    VariantClear(&put);

    // An empty cell of the active sheet reads as an empty text.
    IDispatch* e = nullptr;
    ASSERT_EQ(range_of(app.p, "Z99", &e), S_OK);
    Disp empty(e);
    // The id looked up on the first range is used again here, so Formula must have the same id on
    // every range object. This read also sets both call flags, where the first one set only
    // DISPATCH_PROPERTYGET.
    EXPECT_EQ(e->Invoke(formula, IID_NULL, 0x400, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &v, nullptr,
                        nullptr),
              S_OK);
    EXPECT_EQ(view(v.bstrVal), u"");
    VariantClear(&v);
    IDispatch* none_range = nullptr;
    // The call fails, so none_range stays null and there is nothing to release.
    EXPECT_EQ(range_of(app.p, "[Book7]Sheet1!A1", &none_range), DISP_E_EXCEPTION);
}

TEST_F(Automation, AddressFormsByVersion) {
    struct Case {
        std::vector<Area> areas;
        const char* want;
    };
    // Areas hold zero-based first row, last row, first column, last column, while the text counts
    // from 1: {0, 4, 0, 2} reads R1C1:R5C3. Columns 0 to 255 span the sheet, so the column part is
    // dropped and only R1 remains.
    const Case kCases[] = {
        {{Area{1, 1, 1, 1}}, "R2C2"},
        {{Area{1, 3, 1, 3}}, "R2C2:R4C4"},
        {{Area{0, 4, 0, 2}, Area{7, 7, 0, 0}}, "R1C1:R5C3,R8C1"},
        {{Area{0, 0, 0, 255}}, "R1"},
        {{Area{0, 2, 0, 255}}, "R1:R3"},
    };
    for (const char* version : {"5.0", "8.0", "9.0", "10.0"}) {
        SCOPED_TRACE(version);
        host.set_version(version);
        // The row count follows the version just set, so it must be read after set_version; the
        // whole-column areas below depend on it.
        const int rows = host.row_limit();
        // Only the first character is tested, so "10.0" counts as '1' and expects a method call,
        // as "5.0" does.
        const bool property = version[0] == '8' || version[0] == '9';
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.want);
            Disp r(host.make_range("", c.areas));
            const DISPID address = id_of(r.p, u"Address");
            // Invoke takes arguments last first, so the member sees true, true, false.
            VARIANT argv[3] = {boolean_variant(false), boolean_variant(true), boolean_variant(true)};
            DISPPARAMS p{argv, nullptr, 3, 0};
            VARIANT v;
            const std::uint16_t good = property ? DISPATCH_PROPERTYGET : DISPATCH_METHOD;
            const std::uint16_t bad = property ? DISPATCH_METHOD : DISPATCH_PROPERTYGET;
            ASSERT_EQ(r.p->Invoke(address, IID_NULL, 0x400, good, &p, &v, nullptr, nullptr), S_OK);
            EXPECT_EQ(ansi(view(v.bstrVal)), c.want);
            VariantClear(&v);
            // The same arguments with the other call flag must be refused: in each version Address
            // is either a property or a method, not both.
            EXPECT_EQ(r.p->Invoke(address, IID_NULL, 0x400, bad, &p, &v, nullptr, nullptr),
                      DISP_E_MEMBERNOTFOUND);
        }
        // Rows 0 to rows - 1 cover whole columns, so the row part is dropped: columns 2 to 4 read
        // C3:C5.
        for (const auto& [area, want] :
             {std::pair{Area{0, rows - 1, 2, 2}, "C3"}, std::pair{Area{0, rows - 1, 2, 4}, "C3:C5"}}) {
            Disp r(host.make_range("", {area}));
            VARIANT argv[3] = {boolean_variant(false), boolean_variant(true), boolean_variant(true)};
            DISPPARAMS p{argv, nullptr, 3, 0};
            VARIANT v;
            ASSERT_EQ(
                r.p->Invoke(id_of(r.p, u"Address"), IID_NULL, 0x400,
                            property ? DISPATCH_PROPERTYGET : DISPATCH_METHOD, &p, &v, nullptr, nullptr),
                S_OK);
            EXPECT_EQ(ansi(view(v.bstrVal)), want);
            VariantClear(&v);
        }
    }
}

TEST_F(Automation, ScriptedWrongResultTypes) {
    Disp app(host.application());
    app.p->AddRef();
    host.set_faults(app.p, faults([](AutomationFaults& f) { f.range_not_object = true; }));
    IDispatch* r = nullptr;
    EXPECT_EQ(range_of(app.p, "A1", &r), DISP_E_TYPEMISMATCH);
    // This record replaces the earlier one and starts from defaults, so range_not_object is off
    // again and range_of succeeds.
    host.set_faults(app.p, faults([](AutomationFaults& f) { f.formula_not_text = true; }));
    ASSERT_EQ(range_of(app.p, "A1", &r), S_OK);
    Disp range(r);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT v;
    EXPECT_EQ(
        r->Invoke(id_of(r, u"Formula"), IID_NULL, 0x400, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr),
        S_OK);
    // The get reports S_OK although the value is a number, so a caller must check vt before
    // reading bstrVal.
    EXPECT_EQ(v.vt, VT_I4);
}

}  // namespace
}  // namespace cvn::excel::test
