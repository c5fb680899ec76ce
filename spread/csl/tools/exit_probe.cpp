// A host that ends without cslTerminate: starts the layer and an instance
// without user interface, connects a sheet to the server that corvane.cfg
// names (127.0.0.1, Acme/Plan, user admin, the password from the
// environment variable CVNSHEET_PROBE_PASSWORD), opens a cell session on
// it, and returns from main with the instance alive. The exit status says
// which step failed (0: every step went through).
#include <cstdlib>

#include "cvnsheet.h"

int main() {
    const char* password = std::getenv("CVNSHEET_PROBE_PASSWORD");
    if (password == nullptr) return 2;
    (void)CSLLibMain();
    int32_t version = 0;
    if (cslVersion(&version) != 0 || version != CSL_INTERFACE_VERSION) return 3;
    void* block = nullptr;
    if (CSLAlloc(static_cast<int32_t>(sizeof(CslInitRecord)), &block) != 0 || block == nullptr) return 4;
    auto* init = static_cast<CslInitRecord*>(block);
    init->maxRows = 65536;
    init->maxColumns = 256;
    init->adapterMode = CSL_MODE_NO_UI;
    uint16_t number = 0;
    const int32_t started = cslInit(init, &number);
    (void)CSLFree(init);
    if (started != 0) return 5;
    if (cslConnect(number, "Sheet1", "admin", password, "127.0.0.1", "Acme", "Plan", CSL_OP_QUIET) != 0)
        return 6;
    // The cell function keeps the sheet's connection open as its session.
    CslCell cell{};
    if (cslCell(number, "Sheet1", &cell, nullptr, nullptr, "Jan", "Revenue", "Boston", "Tools", "Actual",
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
        return 7;
    return 0;
}
