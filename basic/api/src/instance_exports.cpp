// The instance family of cvbapi: version, path, start and end of an
// instance, and the message stack's reader.
#include "conventions.hpp"
#include "cvbapi.h"
#include "cvnapi_instance.h"
#include "handles.hpp"
#include "instance_start.hpp"
#include "message_stack.hpp"
#include "pending_slot.hpp"

using namespace cvn::basic;

CVBAPI_API int32_t CvbGetAPIVersion(int32_t* version) {
    return guarded([&] {
        if (version != nullptr) *version = static_cast<std::int32_t>(CVNAPI_VERSION);
        return 0;
    });
}

CVBAPI_API int32_t CvbSetPath(char* path) {
    return guarded([&] { return CvnSetPath(path); });
}

CVBAPI_API int32_t CvbInit(const void* init_record, int32_t* instance) {
    return guarded([&] { return start_instance(static_cast<const std::uint8_t*>(init_record), instance); });
}

CVBAPI_API int32_t CvbGetMessage(int32_t instance, int16_t* level, int32_t* number, char* buffer,
                                 int32_t length) {
    return guarded([&] {
        const std::uint16_t size = length_arg(length);
        if (size == 0) {
            if (buffer != nullptr) buffer[0] = '\0';
            return 0;
        }
        pop_message(instance_arg(instance), level, number, buffer, size);
        return 0;
    });
}

CVBAPI_API int32_t CvbTerm(int32_t instance) {
    return guarded([&] {
        CvnInstanceRec* inst = instance_arg(instance);
        if (inst != nullptr) {
            free_stack(*inst);
            // The contexts' pending lists go first: the client API ends the
            // contexts without knowing their slots.
            for (std::uint16_t i = 0; i < inst->max_contexts; ++i) {
                if (CvnContextRec* ctx = inst->contexts[i]; ctx != nullptr) detach_slot(*ctx);
            }
        }
        return CvnTerm(inst);
    });
}
