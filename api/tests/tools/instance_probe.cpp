// A second process for the instance tests: starts one API instance and
// exits with the low byte of its instance id (the machine-wide live count
// after it was added), or 255 when CvnInit fails. The environment (message
// database, Windows directory, named-object prefix) comes from the parent.
#include "cvnapi.h"

int main() {
    CvnInitRec init{};
    init.api_version = CVNAPI_VERSION;
    CVN_HINSTANCE instance = nullptr;
    if (CvnInit(&init, &instance) != 0) return 255;
    const int count = instance->instance_id & 0xFF;
    (void)CvnTerm(instance);
    return count;
}
