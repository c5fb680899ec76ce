// The host's automation objects: Application ("Application", "Run" with
// the named argument "Macro", "Range") registered as the active object of
// "Excel.Application" and in the running object table, and Range objects
// ("Formula" get and put, "Address" in R1C1 form). Address is a property
// on versions 8 and 9 and a method on every other, as the add-in calls it.
#include "cvn/ole/dispatch.hpp"
#include "host_impl.hpp"

namespace cvn::excel {

namespace {

using cvn::ole::DispatchObject;

// The ids from 1 to 11 stand for members, while kMacro stands for an argument name. Both classes
// below hand their name tables to DispatchObject and get the id back in call. A new member
// therefore needs a row in a constructor's table as well as a branch in the matching call.
constexpr DISPID kApplication = 1, kRun = 2, kRange = 3;
constexpr DISPID kMacro = 100;
constexpr DISPID kFormula = 10, kAddress = 11;

// Fills an optional result with a newly allocated BSTR; when out is null nothing is allocated. The
// old content of out is overwritten without being cleared, so out must not own anything yet.
// Whoever holds the VARIANT then owns the string.
void put_text(VARIANT* out, std::string_view text) {
    if (out == nullptr) return;
    out->vt = VT_BSTR;
    const std::u16string w = cvn::ole::wide(text);
    out->bstrVal = SysAllocStringLen(w.data(), static_cast<std::uint32_t>(w.size()));
}

// Takes over one reference on d from the caller: it moves into the VARIANT or, with no place for a
// result, is released here. A caller that wants to keep d alive must add a reference first, as the
// kApplication branch does, while a fresh range can be passed straight in.
void put_object(VARIANT* out, IDispatch* d) {
    if (out == nullptr) {
        d->Release();
        return;
    }
    out->vt = VT_DISPATCH;
    out->pdispVal = d;
}

class RangeObject;

// The COM face of the host: names are resolved in GetIDsOfNames, ids arrive in call, and the work
// is done by Host::Impl. It holds a plain reference to the host, which must outlive it.
class Application final : public DispatchObject {
public:
    explicit Application(Host::Impl& h)
        : DispatchObject({{u"Application", kApplication}, {u"Run", kRun}, {u"Range", kRange}},
                         {{u"Macro", kMacro}}),
          h_(h) {}
    // Replaced as a whole by Host::set_faults and read at each use, so a change shows on the next
    // call. The exception is formula_not_text, which new_range copies into a range when that range
    // is made.
    AutomationFaults faults;

    HRESULT GetIDsOfNames(const IID& riid, OLECHAR** names, std::uint32_t count, LCID lcid,
                          DISPID* ids) override {
        // Only names[0] is compared, because it is the member; later entries are names of its
        // arguments. On a match every id becomes DISPID_UNKNOWN, so the client sees what it would
        // see for a member that does not exist. An empty missing_member turns this off.
        if (!faults.missing_member.empty() && names != nullptr && count > 0 && names[0] != nullptr &&
            iequal(cvn::ole::ansi(names[0]), faults.missing_member)) {
            for (std::uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
            return DISP_E_UNKNOWNNAME;
        }
        return DispatchObject::GetIDsOfNames(riid, names, count, lcid, ids);
    }

protected:
    HRESULT call(DISPID id, std::uint16_t flags, const Args& args, VARIANT* result,
                 std::uint32_t* arg_err) override;

private:
    Host::Impl& h_;
};

// A range handed to an automation client. It keeps the sheet's id instead of a pointer and looks
// the sheet up on each call, so a sheet that can no longer be found gives an error rather than a
// stale pointer. Address covers all areas, Formula only the top left cell of the first.
class RangeObject final : public DispatchObject {
public:
    RangeObject(Host::Impl& h, std::int32_t sheet, std::vector<Area> areas, bool formula_not_text)
        : DispatchObject({{u"Formula", kFormula}, {u"Address", kAddress}}, {}),
          h_(h),
          sheet_(sheet),
          areas_(std::move(areas)),
          formula_not_text_(formula_not_text) {}

protected:
    HRESULT call(DISPID id, std::uint16_t flags, const Args& args, VARIANT* result,
                 std::uint32_t* arg_err) override {
        Sheet* s = h_.sheet_by_id(sheet_);
        // An empty area list is refused here because the formula branch below reads areas_[0]
        // without a check.
        if (s == nullptr || areas_.empty()) return DISP_E_EXCEPTION;
        if (id == kAddress) {
            // Versions 8 and 9 know Address as a property, every other
            // version as a method; the other form is not found.
            const bool property = h_.major_version() == 8 || h_.major_version() == 9;
            const std::uint16_t wanted = property ? DISPATCH_PROPERTYGET : DISPATCH_METHOD;
            // One matching bit is enough, so a client that sends the method and property-get flags
            // together is served on all versions.
            if ((flags & wanted) == 0) return DISP_E_MEMBERNOTFOUND;
            // Of the up to three arguments only the third, index 2, has an effect: false selects
            // the R1C1 form, while true or leaving it out keeps A1. An omitted argument arrives as
            // VT_ERROR or VT_EMPTY and is skipped, so the third can be given without the first
            // two.
            bool a1 = true;
            if (args.positional.size() > 3) return DISP_E_BADPARAMCOUNT;
            for (std::size_t i = 0; i < args.positional.size(); ++i) {
                const VARIANT* v = cvn::ole::deref(args.positional[i]);
                if (v->vt == VT_ERROR || v->vt == VT_EMPTY) continue;
                if (v->vt != VT_BOOL) {
                    if (arg_err != nullptr) *arg_err = args.rgvarg_index(i);
                    return DISP_E_TYPEMISMATCH;
                }
                if (i == 2) a1 = v->boolVal != 0;
            }
            put_text(result, h_.address_text(areas_, a1));
            return S_OK;
        }
        const Area& a = areas_[0];
        // In a property put the new value arrives as the named argument DISPID_PROPERTYPUT, not as
        // a positional one. This branch comes before the formula_not_text_ test, so that fault
        // affects reads only.
        if ((flags & DISPATCH_PROPERTYPUT) != 0) {
            const VARIANT* v = args.named_arg(DISPID_PROPERTYPUT);
            if (v == nullptr) return DISP_E_PARAMNOTOPTIONAL;
            v = cvn::ole::deref(v);
            if (v->vt != VT_BSTR) {
                if (arg_err != nullptr) *arg_err = 0;
                return DISP_E_TYPEMISMATCH;
            }
            std::string text;
            std::uint32_t err = 0;
            // When the conversion fails, the call ends before enter, so the cell keeps what it
            // had.
            if (!cvn::ole::wide_to_ansi(cvn::ole::view(v->bstrVal), text, err))
                return hresult_from_error(err);
            h_.enter(*s, a.first_row, a.first_col, text);
            return S_OK;
        }
        if (formula_not_text_) {
            if (result != nullptr) {
                result->vt = VT_I4;
                result->lVal = 0;
            }
            return S_OK;
        }
        const CellData* d = s->find(a.first_row, a.first_col);
        std::string text;
        // A cell without a formula answers with its value as text, and a cell that is not stored
        // answers with an empty string.
        if (d != nullptr) text = d->cell.formula.empty() ? d->cell.value.show() : d->cell.formula;
        put_text(result, text);
        return S_OK;
    }

private:
    Host::Impl& h_;
    std::int32_t sheet_;
    std::vector<Area> areas_;
    bool formula_not_text_;
};

HRESULT Application::call(DISPID id, std::uint16_t flags, const Args& args, VARIANT* result,
                          std::uint32_t* arg_err) {
    switch (id) {
        case kApplication:
            if ((flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0) return DISP_E_MEMBERNOTFOUND;
            if (faults.application_not_object) {
                if (result != nullptr) {
                    result->vt = VT_I4;
                    result->lVal = 1;
                }
                return S_OK;
            }
            // The client gets a reference of its own to this same object. Without it, the client's
            // Release would use up the one that the host gives back in stop_automation.
            AddRef();
            put_object(result, this);
            return S_OK;
        case kRun: {
            if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
            // The procedure's name: the named argument "Macro", else the
            // first positional one; where tells the argument-error index.
            const VARIANT* macro = nullptr;
            std::uint32_t where = 0;
            // Any named argument other than "Macro" ends the call with its index reported. Named
            // arguments stand first in the rgvarg array, so i is the index, whereas positional
            // ones are stored in reverse and need rgvarg_index.
            for (std::size_t i = 0; i < args.named.size(); ++i) {
                if (args.named[i].first != kMacro) {
                    if (arg_err != nullptr) *arg_err = static_cast<std::uint32_t>(i);
                    return DISP_E_PARAMNOTFOUND;
                }
                macro = args.named[i].second;
                where = static_cast<std::uint32_t>(i);
            }
            if (macro == nullptr && !args.positional.empty()) {
                macro = args.positional[0];
                where = args.rgvarg_index(0);
            }
            if (macro == nullptr) return DISP_E_PARAMNOTOPTIONAL;
            macro = cvn::ole::deref(macro);
            if (macro->vt != VT_BSTR) {
                if (arg_err != nullptr) *arg_err = where;
                return DISP_E_TYPEMISMATCH;
            }
            // The scripted failure comes after the argument checks, so a malformed call still gets
            // its own error, and before call_by_name, so the procedure does not run.
            if (faults.run != S_OK) return faults.run;
            const std::string name = cvn::ole::ansi(cvn::ole::view(macro->bstrVal));
            const CallResult r = h_.call_by_name(name, {}, Context::Command);
            if (!r.ok) return DISP_E_EXCEPTION;
            if (result != nullptr) {
                result->vt = VT_R8;
                // The result is a double in every case; a procedure that returns something other
                // than a number reports 0.
                result->dblVal = r.value.kind == Value::Kind::Number ? r.value.num : 0;
            }
            return S_OK;
        }
        case kRange: {
            if ((flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0) return DISP_E_MEMBERNOTFOUND;
            if (args.positional.empty()) return DISP_E_PARAMNOTOPTIONAL;
            const VARIANT* a = cvn::ole::deref(args.positional[0]);
            if (a->vt != VT_BSTR) {
                if (arg_err != nullptr) *arg_err = args.rgvarg_index(0);
                return DISP_E_TYPEMISMATCH;
            }
            if (faults.range_not_object) {
                if (result != nullptr) {
                    result->vt = VT_I4;
                    result->lVal = 0;
                }
                return S_OK;
            }
            const std::string text = cvn::ole::ansi(cvn::ole::view(a->bstrVal));
            const auto where = h_.address(text);
            if (!where) return DISP_E_EXCEPTION;
            put_object(result, h_.new_range(where->first->id, {where->second}));
            return S_OK;
        }
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

bool whole_rows(const Area& a) {
    return a.first_col == 0 && a.last_col == kColumns - 1;
}

}  // namespace

// Stored rows and columns count from 0 and the text from 1, so rows 1 to 3 of column 2 give
// $C$2:$C$4 or R2C3:R4C3. Only the R1C1 form shortens full rows and columns: rows 0 to 2 at full
// width give R1:R3. An area covering the whole sheet is written as rows, because that test comes
// first.
std::string Host::Impl::address_text(const std::vector<Area>& areas, bool a1) const {
    std::string out;
    for (const Area& a : areas) {
        if (!out.empty()) out += ",";
        const bool rows = whole_rows(a);
        const bool cols = a.first_row == 0 && a.last_row == row_limit() - 1;
        const bool single = a.first_row == a.last_row && a.first_col == a.last_col;
        if (a1) {
            out += "$" + column_letters(a.first_col) + "$" + std::to_string(a.first_row + 1);
            if (!single) out += ":$" + column_letters(a.last_col) + "$" + std::to_string(a.last_row + 1);
            continue;
        }
        if (rows) {
            out += "R" + std::to_string(a.first_row + 1);
            if (a.last_row != a.first_row) out += ":R" + std::to_string(a.last_row + 1);
        } else if (cols) {
            out += "C" + std::to_string(a.first_col + 1);
            if (a.last_col != a.first_col) out += ":C" + std::to_string(a.last_col + 1);
        } else {
            out += "R" + std::to_string(a.first_row + 1) + "C" + std::to_string(a.first_col + 1);
            if (!single) out += ":R" + std::to_string(a.last_row + 1) + "C" + std::to_string(a.last_col + 1);
        }
    }
    return out;
}

IDispatch* Host::Impl::new_application() {
    return new Application(*this);
}

IDispatch* Host::Impl::new_range(std::int32_t sheet_id, std::vector<Area> areas) {
    // The fault is read from the main application, even when the range is requested through one of
    // more_apps. While app is null no fault applies. The cast relies on app having come from
    // new_application.
    const bool bad_formula = app != nullptr && static_cast<Application*>(app)->faults.formula_not_text;
    return new RangeObject(*this, sheet_id, std::move(areas), bad_formula);
}

void Host::Impl::start_automation() {
    app = new_application();
    const CLSID clsid = cvn::ole::register_progid(u"Excel.Application");
    active_cookie = cvn::ole::register_active(clsid, app);
    rot_cookies.push_back(cvn::ole::rot_register(app));
}

// Undoes start_automation and add_application. The registrations are revoked before the references
// are released, so the tables do not offer an object that the host is giving up. Clearing the
// lists and app keeps a second call from releasing an object twice.
void Host::Impl::stop_automation() {
    cvn::ole::revoke_active(active_cookie);
    for (std::uint32_t c : rot_cookies) cvn::ole::rot_revoke(c);
    rot_cookies.clear();
    for (IDispatch* d : more_apps) d->Release();
    more_apps.clear();
    if (app != nullptr) app->Release();
    app = nullptr;
}

// The pointer is lent: no reference is added, and the host releases its own in stop_automation.
IDispatch* Host::application() {
    return impl_->app;
}

// An extra application goes into the running object table but is not made the active object. The
// host keeps the reference, so the caller must not release the returned pointer without adding
// one.
IDispatch* Host::add_application() {
    IDispatch* d = impl_->new_application();
    impl_->more_apps.push_back(d);
    impl_->rot_cookies.push_back(cvn::ole::rot_register(d));
    return d;
}

void Host::set_faults(IDispatch* application, const AutomationFaults& faults) {
    if (application == impl_->app) {
        static_cast<Application*>(application)->faults = faults;
        return;
    }
    // The cast is made only on a match with an object the host holds; a pointer that matches none
    // is ignored.
    for (IDispatch* d : impl_->more_apps) {
        if (d == application) static_cast<Application*>(d)->faults = faults;
    }
}

// An empty sheet name means the active sheet. The result is null for an unknown sheet or an empty
// area list; otherwise the caller owns the new object's reference.
IDispatch* Host::make_range(std::string_view sheet, const std::vector<Area>& areas) {
    const Sheet* s = sheet.empty() ? impl_->active_sheet() : impl_->sheet_by_name(sheet);
    if (s == nullptr || areas.empty()) return nullptr;
    return impl_->new_range(s->id, areas);
}

}  // namespace cvn::excel
