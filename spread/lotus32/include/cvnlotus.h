/* cvnlotus: the 1-2-3 add-in as a script engine extension. The engine
 * loads it by file name and calls MainEntryPoint, then the message
 * procedure and the class control procedure of class Ruradurizi. The
 * decorated names of the export table (_LSXMsgProc@12,
 * _RegisterClientClasses@12, _LSXFindSession@8,
 * _LSXConvertLSValToBoolean@4) are exported under their plain names. */
#ifndef CVNLOTUS_H
#define CVNLOTUS_H

#include <stdint.h>

/* The engine's records, declared by the engine's own header; here they are
 * named only, so that this header stands alone. */
struct LsxEntryRecord;
struct LsxEngineInstance;
struct LsxClassControlRecord;
struct LsxRegistration;
struct LsxArg;

#if defined(CVNLOTUS_BUILDING)
#define CVNLOTUS_API __attribute__((visibility("default")))
#else
#define CVNLOTUS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

CVNLOTUS_API struct LsxEntryRecord* MainEntryPoint(struct LsxEntryRecord* record, void* unused);
CVNLOTUS_API intptr_t LSXMsgProc(int32_t message, intptr_t arg1, intptr_t arg2);
CVNLOTUS_API int32_t LSXClassControl(struct LsxEngineInstance* instance, int32_t message,
                                     struct LsxClassControlRecord* record, void* argument);
CVNLOTUS_API int16_t RegisterClientClasses(const struct LsxRegistration* registration, intptr_t argument,
                                           const char* extension_text);
CVNLOTUS_API void* LSXFindSession(struct LsxEngineInstance* instance, int32_t kind);
CVNLOTUS_API int16_t LSXConvertLSValToBoolean(const struct LsxArg* value);

/* The mouse gestures in 1-2-3's document frames. Init subclasses the
 * frames and sets the window hook once: 1 when the hook cannot be set, else
 * 0. Term removes the hook and gives the frames their procedures back: 0
 * (also when the hook was not set), 1 when no document frame is left. */
CVNLOTUS_API int32_t ExternCInitCvnHook(void);
CVNLOTUS_API int32_t ExternCTermCvnHook(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* CVNLOTUS_H */
