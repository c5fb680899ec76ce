// A second process for the instance tests: starts one API instance and
// exits with the low byte of its instance id (the machine-wide live count
// after it was added), or 255 when CvnInit delivers no instance. An
// instance delivered with a failure (the client id file's) is ended too, so
// that the probe leaves nothing behind. The environment (message database,
// Windows directory, named-object prefix) comes from the parent.
#include "cvnapi.h"

int main() {
    CvnInitRec init{};
    init.api_version = CVNAPI_VERSION;
    CVN_HINSTANCE instance = nullptr;
    (void)CvnInit(&init, &instance);
    if (instance == nullptr) return 255;
    const int count = instance->instance_id & 0xFF;
    (void)CvnTerm(instance);
    return count;
}
