// Automation access to the host: the Application object, Run, and a cell's
// Formula through Range. Names come from the add-in's string table (kept
// wide from open to close); "Range" and "Formula" are this file's own.
// Every result is checked for the type it must have before it is used as
// an interface or a text, and every interface obtained is released.
#include "automation.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "addin_state.hpp"
#include "cvn/ole/dispatch.hpp"
#include "cvn/ole/holders.hpp"
#include "cvn/ole/ole.hpp"
#include "layer_imports.hpp"

namespace cvn::excel {

namespace {

using ole::Variant;

// Name lookup and Invoke both use this one value, so a name is resolved and called under the same
// locale.
constexpr LCID kLocale = 0x400;
constexpr int kFailed = 1;

// Positions of the names kept at open.
enum NameIndex : std::size_t { kProgId = 0, kApplication = 5, kRun = 6, kMacro = 7 };

// The result points into the state's own list, so it holds only while that list is unchanged. Null
// stands for a position past the end as well as for an empty name, and callers then give up before
// making any call with it.
const std::u16string* kept_name(std::size_t i) {
    const auto& names = state().automation_names;
    if (i >= names.size() || names[i].empty()) return nullptr;
    return &names[i];
}

// One OLE session for the length of one routine.
class OleSession {
public:
    // OleInitialize also succeeds when the thread is already initialised, and that success must be
    // balanced too; only a failed call must not be, which is why the destructor looks at the kept
    // result.
    OleSession() : hr_(OleInitialize(nullptr)) {}
    ~OleSession() {
        if (!hr_failed(hr_)) OleUninitialize();
    }
    // A copy would call OleUninitialize a second time for one OleInitialize.
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;
    bool ok() const { return !hr_failed(hr_); }

private:
    HRESULT hr_;
};

const char* invoke_text(HRESULT hr) {
    // The cast makes the signed HRESULT comparable with the unsigned labels, all of which have the
    // top bit set. The texts are literals, so nobody frees them.
    switch (static_cast<std::uint32_t>(hr)) {
        case 0x80020001u:
            return "The interface identifier passed in riid is not IID_NULL. ";
        case 0x80020003u:
            return "The requested member does not exist, or the call to Invoke tried to set the value of a "
                   "read-only property. ";
        case 0x80020004u:
            return "One of the parameter DISPIDs does not correspond to a parameter on the method. In this "
                   "case, puArgErr should be set to the first argument that contains the error. ";
        case 0x80020005u:
            return "One or more of the arguments could not be coerced. The index within rgvarg of the first "
                   "parameter with the incorrect type is returned in the puArgErr parameter. ";
        case 0x80020007u:
            return "This implementation of IDispatch does not support named arguments. ";
        case 0x80020008u:
            return "One of the arguments in rgvarg is not a valid variant type. ";
        case 0x80020009u:
            return "The application needs to raise an exception. In this case, the structure passed in "
                   "pExcepInfo should be filled in.";
        case 0x8002000Au:
            return "One of the arguments in rgvarg could not be coerced to the specified type. ";
        case 0x8002000Cu:
            return "The member being invoked interprets string arguments according to the LCID, and the LCID "
                   "is not recognized. If the LCID is not needed to interpret arguments, this error should "
                   "not be returned. ";
        case 0x8002000Eu:
            return "The number of elements provided  to DISPPARAMS is different from the number of arguments "
                   "accepted by the method or property. ";
        case 0x8002000Fu:
            return "A required parameter was omitted. ";
        default:
            return "Idispatch::Invoke -error unknown";
    }
}

// A failed routine: the system's text for the last error, when it has one.
int failed() {
    // The code is taken from errno, so a caller that has an error code of its own stores it there
    // first, as get_cell_formula_status does after a failed conversion. Without a text nothing is
    // written, but the result is still kFailed.
    const std::string text = cvn::ole::system_message(static_cast<std::uint32_t>(errno), 120);
    if (!text.empty()) OutputDebugStringA(text.c_str());
    return kFailed;
}

// Invoke with the failure explained on the debugger output.
HRESULT invoke(IDispatch* d, DISPID id, std::uint16_t flags, DISPPARAMS* params, VARIANT* result) {
    // Zeroed, so the description is null when the call reports no exception, and SysFreeString
    // does nothing with null.
    EXCEPINFO excep{};
    std::uint32_t arg_err = 0;
    const HRESULT hr = d->Invoke(id, IID_NULL, kLocale, flags, params, result, &excep, &arg_err);
    SysFreeString(excep.bstrDescription);
    if (hr_failed(hr)) OutputDebugStringA(invoke_text(hr));
    return hr;
}

HRESULT id_of(IDispatch* d, const std::u16string& name, DISPID* id) {
    OLECHAR* names[1] = {const_cast<OLECHAR*>(name.c_str())};
    return d->GetIDsOfNames(IID_NULL, names, 1, kLocale, id);
}

// A member read as a method or property get with the arguments given,
// whose result must be an object: the object (a reference the caller
// releases), or null.
IDispatch* object_member(IDispatch* d, const std::u16string& name, DISPPARAMS* params) {
    // With late binding the caller cannot tell whether the member is a method or a property, so
    // the call below passes both flags. The variant's type is tested before pdispVal is read,
    // because the value is a union; a result of another type stays with its holder.
    DISPID id = DISPID_UNKNOWN;
    if (hr_failed(id_of(d, name, &id))) return nullptr;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Variant result;
    if (hr_failed(invoke(d, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, params != nullptr ? params : &none,
                         &result.v)))
        return nullptr;
    if (result.v.vt != VT_DISPATCH || result.v.pdispVal == nullptr) return nullptr;
    IDispatch* out = result.v.pdispVal;
    result.v.vt = VT_EMPTY;  // the reference passes to the caller
    return out;
}

// The reference on the object passed in stays with the caller; the one returned is new and has to
// be released separately.
IDispatch* application_of(IDispatch* d) {
    const std::u16string* name = kept_name(kApplication);
    return name != nullptr ? object_member(d, *name, nullptr) : nullptr;
}

// The active object of the program id, as IDispatch: its Application.
IDispatch* active_application() {
    const std::u16string* progid = kept_name(kProgId);
    if (progid == nullptr) return nullptr;
    CLSID clsid{};
    if (hr_failed(CLSIDFromProgID(progid->c_str(), &clsid))) return nullptr;
    ole::Ref<IUnknown> unknown;
    // This attaches to an instance that is already running and never starts one, so null is the
    // normal answer when the host has registered no active object.
    if (hr_failed(GetActiveObject(clsid, nullptr, unknown.out())) || unknown.get() == nullptr) return nullptr;
    ole::Ref<IDispatch> object;
    if (hr_failed(unknown.get()->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(object.out()))) ||
        object.get() == nullptr)
        return nullptr;
    // The holders release the class's object on return; the Application lives on through its own
    // reference.
    return application_of(object.get());
}

// Application.Run(Macro := name): true when it ran.
bool run_on(IDispatch* app, const std::u16string& procedure) {
    const std::u16string* run = kept_name(kRun);
    const std::u16string* macro = kept_name(kMacro);
    if (run == nullptr || macro == nullptr) return false;
    // GetIDsOfNames takes the member first and its parameter names after it, and answers in the
    // same order: ids[0] is the method, ids[1] its macro parameter.
    OLECHAR* names[2] = {const_cast<OLECHAR*>(run->c_str()), const_cast<OLECHAR*>(macro->c_str())};
    DISPID ids[2] = {DISPID_UNKNOWN, DISPID_UNKNOWN};
    if (hr_failed(app->GetIDsOfNames(IID_NULL, names, 2, kLocale, ids))) return false;
    Variant arg;
    arg.v.vt = VT_BSTR;
    arg.v.bstrVal = SysAllocString(procedure.c_str());
    if (arg.v.bstrVal == nullptr) return false;
    // One argument, and that one named: the id array points at ids[1]. The record only borrows the
    // string, which stays with arg until the call is over.
    DISPPARAMS params{&arg.v, &ids[1], 1, 1};
    Variant result;
    // Only the success of the call counts; whatever the macro returns is dropped with the holder.
    return !hr_failed(invoke(app, ids[0], DISPATCH_METHOD, &params, &result.v));
}

// Application.Range(address) as an object, or null.
IDispatch* range_at(IDispatch* app, const char* address) {
    Variant arg;
    arg.v.vt = VT_BSTR;
    arg.v.bstrVal = SysAllocString(cvn::ole::wide(address).c_str());
    if (arg.v.bstrVal == nullptr) return nullptr;
    // Here the argument goes by position, so there is no id array and the named count is 0, unlike
    // in run_on.
    DISPPARAMS params{&arg.v, nullptr, 1, 0};
    return object_member(app, u"Range", &params);
}

// Application.Range(address) of the active object and the id of its
// "Formula", inside an open session: the range (a reference the caller
// releases), or null.
IDispatch* formula_range(const char* address, DISPID* id) {
    ole::Ref<IDispatch> app(active_application());
    if (app.get() == nullptr) return nullptr;
    IDispatch* range = range_at(app.get(), address);
    if (range == nullptr) return nullptr;
    if (hr_failed(id_of(range, u"Formula", id))) {
        // The range is a bare pointer at this point, so this path must release it by hand; the
        // Application is released by its holder either way.
        range->Release();
        return nullptr;
    }
    return range;
}

}  // namespace

void run_command(int kind) {
    // The kind is also the position of the procedure's name in the kept list, so the bounds keep
    // other entries of that list, such as the program id at 0, from being run as macros.
    if (kind < kRunZoomIn || kind > kRunSetDataNav) return;
    const std::u16string* procedure = kept_name(static_cast<std::size_t>(kind));
    if (procedure == nullptr) return;
    // Declared before the interface holders so that it is destroyed after them: interfaces must be
    // released before OLE is shut down. The two cell routines rely on the same order.
    OleSession session;
    if (!session.ok()) return;
    {
        // The inner block releases the active Application before the search through the running
        // objects begins.
        ole::Ref<IDispatch> app(active_application());
        if (app.get() != nullptr && run_on(app.get(), *procedure)) return;
    }
    // The active object refused: every running object in turn.
    ole::Ref<IRunningObjectTable> rot;
    if (hr_failed(GetRunningObjectTable(0, rot.out())) || rot.get() == nullptr) {
        (void)failed();
        return;
    }
    ole::Ref<IEnumMoniker> running;
    if (hr_failed(rot.get()->EnumRunning(running.out())) || running.get() == nullptr) {
        (void)failed();
        return;
    }
    ole::Ref<IBindCtx> ctx;
    if (hr_failed(CreateBindCtx(0, ctx.out())) || ctx.get() == nullptr) {
        (void)failed();
        return;
    }
    (void)running.get()->Reset();
    for (;;) {
        // A fresh holder for each pass, so the moniker is released on every way out of the loop
        // body, the continue included.
        ole::Ref<IMoniker> moniker;
        std::uint32_t fetched = 0;
        if (running.get()->Next(1, moniker.out(), &fetched) != S_OK || fetched != 1 ||
            moniker.get() == nullptr)
            break;
        ole::Ref<IDispatch> object;
        // The table lists objects of other programs too; one that cannot be bound as IDispatch is
        // passed over and does not end the search.
        if (hr_failed(moniker.get()->BindToObject(ctx.get(), nullptr, IID_IDispatch,
                                                  reinterpret_cast<void**>(object.out()))) ||
            object.get() == nullptr)
            continue;
        ole::Ref<IDispatch> app(application_of(object.get()));
        // The search ends at the first object whose Run succeeds. An object without an Application
        // member gives null and is skipped.
        if (app.get() != nullptr && run_on(app.get(), *procedure)) return;
    }
    (void)failed();
}

int set_cell_formula(const char* address, const char* formula) {
    // No system call has been made yet, so no error text is written, unlike on the later failures.
    if (address == nullptr) return kFailed;
    OleSession session;
    if (!session.ok()) return failed();
    DISPID id = DISPID_UNKNOWN;
    ole::Ref<IDispatch> range(formula_range(address, &id));
    if (range.get() == nullptr) return failed();
    Variant arg;
    arg.v.vt = VT_BSTR;
    // A null formula is written as empty text and is not an error.
    arg.v.bstrVal = SysAllocString(cvn::ole::wide(formula != nullptr ? formula : "").c_str());
    if (arg.v.bstrVal == nullptr) return failed();
    // A property put must pass the new value as a named argument with this reserved id, even
    // though it is the only argument.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{&arg.v, &put, 1, 1};
    if (hr_failed(invoke(range.get(), id, DISPATCH_PROPERTYPUT, &params, nullptr))) return failed();
    return 0;
}

int get_cell_formula_status(const char* address, char** formula) {
    *formula = nullptr;
    // The output is already null here, so every failure leaves the caller with null; the formula
    // pointer itself must be valid.
    if (address == nullptr) return kFailed;
    OleSession session;
    if (!session.ok()) return failed();
    DISPID id = DISPID_UNKNOWN;
    ole::Ref<IDispatch> range(formula_range(address, &id));
    if (range.get() == nullptr) return failed();
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Variant result;
    if (hr_failed(invoke(range.get(), id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result.v)))
        return failed();
    const VARIANT* v = cvn::ole::deref(&result.v);
    // A range of several cells yields an array for Formula, not a text, and so fails here; the
    // address should name one cell.
    if (v == nullptr || v->vt != VT_BSTR) return failed();
    std::string text;
    std::uint32_t error = 0;
    if (!cvn::ole::wide_to_ansi(cvn::ole::view(v->bstrVal), text, error)) {
        // Hands the conversion's error code to failed(), which reads errno.
        errno = static_cast<int>(error);
        return failed();
    }
    void* block = nullptr;
    // The block comes from the layer's allocator and passes to the caller. Its size counts the
    // terminator: "=A1+B1" needs 7 bytes. A failed allocation answers -13, apart from kFailed, so
    // the two can be told apart.
    if (layer_alloc(static_cast<std::int32_t>(text.size() + 1), &block) != 0 || block == nullptr) return -13;
    std::memcpy(block, text.c_str(), text.size() + 1);
    *formula = static_cast<char*>(block);
    return 0;
}

int get_cell_formula(const char* address, char** formula) {
    const int r = get_cell_formula_status(address, formula);
    // Folds -13 into kFailed, so callers of this form see only 0 or 1.
    return r == 0 ? 0 : kFailed;
}

}  // namespace cvn::excel
