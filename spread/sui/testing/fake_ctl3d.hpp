// The tests' 3-D control library: the record of its calls, and a scope
// that starts and ends with the application object's 3-D state as at
// load (native look, the library not loaded), so that counts and the
// loaded module never carry from one test to the next.
#pragma once

namespace cvn::sheetui::test {

struct FakeCtl3dCalls {
    int registers = 0;
    int subclasses = 0;
    void* module = nullptr;
    int enabled_asks = 0;
    int unregisters = 0;
    void* unregistered = nullptr;
};

// The loaded fake's record (its export fake_ctl3d_calls); null when the
// module is not the fake.
FakeCtl3dCalls* fake_ctl3d_calls(void* module);

class Fresh3dLook {
public:
    Fresh3dLook() { reset(); }
    ~Fresh3dLook() { reset(); }
    Fresh3dLook(const Fresh3dLook&) = delete;
    Fresh3dLook& operator=(const Fresh3dLook&) = delete;

private:
    static void reset();
};

}  // namespace cvn::sheetui::test
