// The workbook automation object: registered as the active object of
// "Lotus123.Workbook" while a document is open (the active document's
// workbook). Property 0x01140401 answers a VARIANT holding the active
// sheet's object, whose method 0x01181100 takes a command text "{Name}"
// naming a sub of the host script and queues it: the host's message loop
// runs it after the call has returned. Faults can be scripted.
#include <atomic>

#include "cvn/ole/dispatch.hpp"
#include "cvn/winui/window_services.hpp"
#include "app_impl.hpp"
#include "host_impl.hpp"

namespace cvn::lotus {

namespace w = cvn::winui;

namespace {

using cvn::ole::DispatchObject;

// Both ids stand in an object's name table and are tested again in its call(), so a lookup by name
// and a call by id reach the same member.
constexpr DISPID kActiveSheetMember = 0x01140401;
constexpr DISPID kRunCommand = 0x01181100;

// One count for the whole process, shared by all Lotus123 instances. It includes objects that only
// a client still holds, so it can stay above zero after the registration has ended.
std::atomic<long> g_live_objects{0};

// Counts itself among the live automation objects.
class CountedObject : public DispatchObject {
protected:
    explicit CountedObject(std::vector<Name> members) : DispatchObject(std::move(members), {}) {
        ++g_live_objects;
    }
    ~CountedObject() override { --g_live_objects; }
};

// Holds the document's id, not a pointer, because a client may keep the object after the document
// closes; each command looks the id up again. app_ is a plain reference, so Impl must outlive any
// use.
class SheetObject final : public CountedObject {
public:
    SheetObject(Lotus123::Impl& app, std::uint32_t document)
        : CountedObject({{u"Run", kRunCommand}}), app_(app), document_(document) {}

protected:
    HRESULT call(DISPID id, std::uint16_t flags, const Args& args, VARIANT*,
                 std::uint32_t* arg_err) override {
        if (id != kRunCommand || (flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
        // A scripted fault answers before the arguments are looked at, so such a call leaves no
        // entry in script_log.
        if (app_.faults.method != S_OK) return app_.faults.method;
        if (args.positional.size() != 1) return DISP_E_BADPARAMCOUNT;
        const VARIANT* v = cvn::ole::deref(args.positional[0]);
        if (v->vt != VT_BSTR) {
            // The single argument has index 0.
            if (arg_err != nullptr) *arg_err = 0;
            return DISP_E_TYPEMISMATCH;
        }
        const std::string text = cvn::ole::ansi(cvn::ole::view(v->bstrVal));
        // Logged before the checks below, so a command that is then turned down still appears.
        app_.script_log.push_back("command " + text);
        if (app_.document(document_) == nullptr) return DISP_E_EXCEPTION;
        // "{Name}" names a sub of the host script.
        if (text.size() < 3 || text.front() != '{' || text.back() != '}') return DISP_E_MEMBERNOTFOUND;
        // Drops the braces: "{LSXCvnCalc}" has 12 characters, and the 10 from position 1 are the
        // name.
        const std::string sub = text.substr(1, text.size() - 2);
        // Tested now because the sub runs after this call has returned, when the caller can no
        // longer be told.
        if (!app_.has_sub(sub)) return DISP_E_MEMBERNOTFOUND;
        app_.queue_sub(sub);
        return S_OK;
    }

private:
    Lotus123::Impl& app_;
    std::uint32_t document_;
};

class WorkbookObject final : public CountedObject {
public:
    WorkbookObject(Lotus123::Impl& app, std::uint32_t document)
        : CountedObject({{u"ActiveSheet", kActiveSheetMember}}), app_(app), document_(document) {}

    HRESULT QueryInterface(const IID& iid, void** out) override {
        // Turns down each interface asked for, with the out pointer cleared and no reference
        // added.
        if (app_.faults.refuse_interface) {
            if (out != nullptr) *out = nullptr;
            return OLE_E_NOINTERFACE;
        }
        return DispatchObject::QueryInterface(iid, out);
    }

protected:
    HRESULT call(DISPID id, std::uint16_t flags, const Args&, VARIANT* result, std::uint32_t*) override {
        // The flag is tested as a bit, so a caller that combines method and property get is served
        // too.
        if (id != kActiveSheetMember || (flags & DISPATCH_PROPERTYGET) == 0) return DISP_E_MEMBERNOTFOUND;
        if (app_.faults.property != S_OK) return app_.faults.property;
        if (app_.document(document_) == nullptr) return DISP_E_EXCEPTION;
        // The new object's first reference passes to the caller through result; with no result to
        // fill, it is released at once.
        auto* sheet = new SheetObject(app_, document_);
        if (result == nullptr) {
            sheet->Release();
            return S_OK;
        }
        result->vt = VT_DISPATCH;
        result->pdispVal = sheet;
        return S_OK;
    }

private:
    Lotus123::Impl& app_;
    std::uint32_t document_;
};

const char16_t kProgId[] = u"Lotus123.Workbook";

}  // namespace

void Lotus123::Impl::sync_automation() {
    const std::uint32_t want = faults.not_registered ? 0 : active_document;
    // Nothing to do when the wanted document is already registered, or when none is wanted and
    // none is held. Going from document 3 to 5 falls through and replaces the object.
    if (want == workbook_document && (want == 0) == (workbook == nullptr)) return;
    stop_automation();
    if (want == 0) return;
    workbook = new WorkbookObject(*this, want);
    workbook_document = want;
    active_cookie = cvn::ole::register_active(cvn::ole::register_progid(kProgId), workbook);
}

// Withdraws the registration before giving up Impl's own reference. Clearing the fields makes a
// repeated call harmless, which sync_automation relies on when nothing is registered yet.
void Lotus123::Impl::stop_automation() {
    if (active_cookie != 0) cvn::ole::revoke_active(active_cookie);
    active_cookie = 0;
    if (workbook != nullptr) workbook->Release();
    workbook = nullptr;
    workbook_document = 0;
}

void Lotus123::set_automation_faults(const AutomationFaults& f) {
    // Replaces the whole set of faults. Objects already handed out read it at each call, so they
    // change behaviour at once.
    impl_->faults = f;
    if (f.not_foreground) {
        // Created on first need and then kept, so later calls reuse the same window.
        if (impl_->other_window == nullptr)
            impl_->other_window =
                w::create_window("STATIC", "Other", w::WS_VISIBLE, 0, 0, 10, 10, nullptr, 0);
        w::set_foreground_window(impl_->other_window);
    } else if (impl_->main != nullptr) {
        w::set_foreground_window(impl_->main);
    }
    // Applies not_registered right away: the object is withdrawn when the fault is set and
    // registered again when it is cleared and a document is active.
    impl_->sync_automation();
}

long Lotus123::live_automation_objects() {
    return g_live_objects.load();
}

}  // namespace cvn::lotus
