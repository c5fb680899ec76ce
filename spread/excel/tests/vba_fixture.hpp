// The VBA exports' test frame: the host stand-in with the spy layer and
// the add-in loaded, VARIANT arguments the rows make and free, results
// shown as text, and a runner of rows (the call, the layer calls it makes,
// its result and the messages shown). Every BSTR and array is counted:
// none may be left when a test ends.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "addin_fixture.hpp"
#include "macro_rows.hpp"
#include "cvn/excel/xlcall.h"
#include "cvn/ole/ole.hpp"

namespace cvn::excel::test {

// A VARIANT as text: "I4 -3", "I2 -15", "R8 2.5", "BOOL -1", "EMPTY",
// "BSTR text", "ARRAY [a,b]".
inline std::string show(const VARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY:
            return "EMPTY";
        case VT_I2:
            return "I2 " + std::to_string(v.iVal);
        case VT_I4:
            return "I4 " + std::to_string(v.lVal);
        case VT_R8: {
            char b[32];
            std::snprintf(b, sizeof b, "R8 %g", v.dblVal);
            return b;
        }
        case VT_BOOL:
            return "BOOL " + std::to_string(v.boolVal);
        case VT_BSTR:
            return "BSTR " + cvn::ole::ansi(cvn::ole::view(v.bstrVal));
        case VT_ARRAY | VT_BSTR: {
            std::string out = "ARRAY [";
            std::int32_t lo = 0;
            std::int32_t hi = -1;
            SafeArrayGetLBound(v.parray, 1, &lo);
            SafeArrayGetUBound(v.parray, 1, &hi);
            for (std::int32_t i = lo; i <= hi; ++i) {
                BSTR e = nullptr;
                SafeArrayGetElement(v.parray, &i, &e);
                out += (i == lo ? "" : ",") + cvn::ole::ansi(cvn::ole::view(e));
                SysFreeString(e);
            }
            return out + "]";
        }
        default:
            return "type " + std::to_string(v.vt);
    }
}

// The VARIANTs of one call, freed with the holder (a Range object's
// reference, the BSTRs and arrays).
class Vars {
public:
    ~Vars() {
        for (auto& v : held_) (void)VariantClear(v.get());
    }
    VARIANT missing() {
        VARIANT v{};
        v.vt = VT_ERROR;
        v.scode = static_cast<std::int32_t>(0x80020004);
        return v;
    }
    VARIANT i4(std::int32_t i) {
        VARIANT v{};
        v.vt = VT_I4;
        v.lVal = i;
        return v;
    }
    VARIANT i2(std::int16_t i) {
        VARIANT v{};
        v.vt = VT_I2;
        v.iVal = i;
        return v;
    }
    VARIANT r8(double d) {
        VARIANT v{};
        v.vt = VT_R8;
        v.dblVal = d;
        return v;
    }
    VARIANT boolean(bool b) {
        VARIANT v{};
        v.vt = VT_BOOL;
        v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
        return v;
    }
    // UTF-16, as automation passes a string.
    VARIANT str(std::string_view text) {
        const std::u16string w = cvn::ole::wide(text);
        VARIANT& v = hold();
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringLen(w.data(), static_cast<std::uint32_t>(w.size()));
        return v;
    }
    // ANSI bytes, as a declared function receives a VBA String.
    VARIANT ansi(std::string_view bytes) {
        VARIANT& v = hold();
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringByteLen(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        return v;
    }
    VARIANT range(Host& h, std::vector<Area> areas) {
        VARIANT& v = hold();
        v.vt = VT_DISPATCH;
        v.pdispVal = h.make_range("", areas);
        return v;
    }
    // A one-dimensional array of VARIANTs (or of another element type).
    SAFEARRAY** array(const std::vector<VARIANT>& elements, VARTYPE vt = VT_VARIANT, std::uint32_t dims = 1) {
        SAFEARRAYBOUND bounds[2] = {{static_cast<std::uint32_t>(elements.size()), 1}, {1, 0}};
        SAFEARRAY* a = SafeArrayCreate(vt, dims, bounds);
        for (std::int32_t i = 0;
             dims == 1 && vt == VT_VARIANT && i < static_cast<std::int32_t>(elements.size()); ++i) {
            const std::int32_t index = i + 1;
            SafeArrayPutElement(a, &index, &elements[static_cast<std::size_t>(i)]);
        }
        VARIANT& v = hold();
        v.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
        v.parray = a;
        arrays_.push_back(std::make_unique<SAFEARRAY*>(a));
        return arrays_.back().get();
    }

private:
    VARIANT& hold() {
        held_.push_back(std::make_unique<VARIANT>());
        VariantInit(held_.back().get());
        return *held_.back();
    }
    std::vector<std::unique_ptr<VARIANT>> held_;
    std::vector<std::unique_ptr<SAFEARRAY*>> arrays_;
};

using IntFn0 = std::int32_t();
using IntFn1 = std::int32_t(VARIANT);
using IntFn2 = std::int32_t(VARIANT, VARIANT);
using IntFn3 = std::int32_t(VARIANT, VARIANT, VARIANT);
using IntFn4 = std::int32_t(VARIANT, VARIANT, VARIANT, VARIANT);
using IntFn5 = std::int32_t(VARIANT, VARIANT, VARIANT, VARIANT, VARIANT);
using IntFn6 = std::int32_t(VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT);
using IntFn11 = std::int32_t(VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT,
                             VARIANT, VARIANT);
using VarFn1 = VARIANT(VARIANT);
using CellFn = VARIANT(VARIANT, SAFEARRAY**);
using HctxFn = std::intptr_t(VARIANT);
using SetMenuFn = std::int32_t(std::int32_t);

struct VbaRow {
    const char* what;
    // Makes the call and answers its result as text (VARIANT results are
    // shown and cleared).
    std::function<std::string(Vars&)> call;
    std::string layer;  // "name arg ..." of the layer's calls, or ""
    std::string result;
    std::string message = {};
    std::function<void(Host&)> setup = nullptr;
};

// The macro functions' row frame (its workbook, layer calls and messages)
// with rows that call an export directly.
class VbaTest : public MacroRowsTest {
protected:
    void SetUp() override {
        MacroRowsTest::SetUp();
        ole_live_ = cvn::ole::live_allocations();
    }
    void TearDown() override {
        MacroRowsTest::TearDown();
        EXPECT_EQ(cvn::ole::live_allocations(), ole_live_) << "BSTRs or arrays left";
    }

    template <class F>
    F* fn(const char* name) {
        auto* f = reinterpret_cast<F*>(dlsym(seams_, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    template <class F, class... A>
    std::string integer(const char* name, A... args) {
        return std::to_string(fn<F>(name)(args...));
    }
    template <class F, class... A>
    std::string variant(const char* name, A... args) {
        VARIANT v = fn<F>(name)(args...);
        const std::string s = show(v);
        (void)VariantClear(&v);
        return s;
    }

    void run(const std::vector<VbaRow>& rows) {
        for (const VbaRow& r : rows) {
            SCOPED_TRACE(r.what);
            spy::layer().results.clear();
            if (r.setup) r.setup(host);
            spy::layer().calls.clear();
            spy::layer().messages.clear();
            {
                Vars vars;
                EXPECT_EQ(r.call(vars), r.result);
            }
            EXPECT_EQ(layer_calls(), r.layer);
            EXPECT_EQ(messages(), r.message);
            host.select("B2");
        }
        EXPECT_TRUE(host.errors().empty()) << ::testing::PrintToString(host.errors());
    }

    long ole_live_ = 0;
};

}  // namespace cvn::excel::test
