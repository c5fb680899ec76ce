// The thirty macro functions 1-2-3 scripts call, declared to the script
// engine at class registration and exported under their plain names, with
// the C signatures of the engine's interface header. Each makes its
// application argument the add-in object's application reference first;
// with no started add-in object or an invalid application it does nothing
// and answers 0 (mSetGlobalOptions and mSetGlobalOption: 1).
#pragma once

#include <cstdint>

#include "cvn/lotus/engine.h"

#if defined(CVNLOTUS_BUILDING)
// Default visibility keeps these functions in the library's export table even when it is built
// with hidden symbols. Code that only includes the header gets an empty macro.
#define CVNLOTUS_MACRO __attribute__((visibility("default")))
#else
#define CVNLOTUS_MACRO
#endif

extern "C" {

// The extern "C" block around these declarations keeps the names unmangled, so that each function
// can be found by its plain name.
CVNLOTUS_MACRO std::int32_t mCell(LsxObjectRef app, const char* sheet, char* text, std::int16_t* kind,
                                  std::int16_t size, const LsxMemberNames* names);
CVNLOTUS_MACRO std::int32_t mSetMenu(LsxObjectRef app);
// Size is the room in text, and at most 256 is given to the copy as its limit. Check the answer
// before using the text, because the copy is attempted after a failed call as well.
CVNLOTUS_MACRO std::int32_t mGetCurrency(LsxObjectRef app, const char* sheet, char* text, std::int16_t size);
CVNLOTUS_MACRO std::int32_t mSetCurrency(LsxObjectRef app, const char* sheet, const char* currency);
// Pass 2 or 3 in lock for the two special modes; any other number selects the ordinary one.
CVNLOTUS_MACRO std::int32_t mRetrieve(LsxObjectRef app, const char* sheet, const LsxRange* range,
                                      std::int16_t lock);
CVNLOTUS_MACRO std::int32_t mGetMemberInfo(LsxObjectRef app, const char* sheet, const char* member,
                                           std::int16_t action, std::int16_t aliases,
                                           const LsxRange* destination);
CVNLOTUS_MACRO std::int32_t mGetDataPoint(LsxObjectRef app, const char* sheet, const LsxRange* cell,
                                          const LsxRange* range, std::int16_t aliases,
                                          const LsxRange* destination);
// The value is stored only when the answer is a success; a null value pointer is answered with 1.
// The dimension matters only for style type 0.
CVNLOTUS_MACRO std::int32_t mGetStyleInt(LsxObjectRef app, const char* sheet, std::int32_t style_type,
                                         std::int16_t item, const char* dimension, std::int32_t* value);
// Every layer failure is answered with -1 and leaves text as it was.
CVNLOTUS_MACRO std::int32_t mGetStyleStr(LsxObjectRef app, const char* sheet, std::int32_t style_type,
                                         std::int16_t item, const char* dimension, char* text,
                                         std::int16_t size);
CVNLOTUS_MACRO std::int32_t mKeepOnly(LsxObjectRef app, const char* sheet, const LsxRange* range,
                                      const LsxRange* selection);
CVNLOTUS_MACRO std::int32_t mRemoveOnly(LsxObjectRef app, const char* sheet, const LsxRange* range,
                                        const LsxRange* selection);
// Only the low 16 bits of level are used, and across counts as set for any nonzero number.
CVNLOTUS_MACRO std::int32_t mZoomIn(LsxObjectRef app, const char* sheet, const LsxRange* range,
                                    const LsxRange* selection, std::int32_t level, std::int16_t across);
CVNLOTUS_MACRO std::int32_t mZoomOut(LsxObjectRef app, const char* sheet, const LsxRange* range,
                                     const LsxRange* selection);
// Start and end together form the selection; the other navigation functions take a single
// selection range.
CVNLOTUS_MACRO std::int32_t mPivot(LsxObjectRef app, const char* sheet, const LsxRange* range,
                                   const LsxRange* start, const LsxRange* end);
CVNLOTUS_MACRO std::int32_t mRedizAroz(LsxObjectRef app, const char* sheet, const LsxRange* range);
CVNLOTUS_MACRO std::int32_t mGetSheetOptionStr(LsxObjectRef app, const char* sheet, std::int16_t item,
                                               char* text, std::int16_t size);
// A null value pointer is answered with -1, a failed read with the layer's own code. Items stored
// as 16 bits are widened with their sign.
CVNLOTUS_MACRO std::int32_t mGetSheetOptionInt(LsxObjectRef app, const char* sheet, std::int16_t item,
                                               std::int32_t* value);
// When options is not null it must point at fifteen values, because that many are read without a
// length check. Values of 0 or below leave their option unchanged, though a negative one can still
// cause the sheet's current setting to be consulted for conflicts.
CVNLOTUS_MACRO std::int32_t mSetSheetOptions(LsxObjectRef app, const char* sheet, const char* missing_label,
                                             const char* alias_table, const std::int16_t* options);
// Text is used by items 9, 14, 19 and 28 and number by the rest. Item 20 and numbers outside 1 to
// 28 are refused as unknown.
CVNLOTUS_MACRO std::int32_t mSetSheetOpt(LsxObjectRef app, const char* sheet, std::int16_t item,
                                         const char* text, std::int16_t number);
// The answer is the option's value, or -1 when the layer fails.
CVNLOTUS_MACRO std::int32_t mGetGlobalOption(LsxObjectRef app, std::int16_t item);
// There is no way to leave an option out: each call sets all eleven. Use mSetGlobalOption to
// change a single one.
CVNLOTUS_MACRO std::int32_t mSetGlobalOptions(LsxObjectRef app, std::int16_t v1, std::int16_t v2,
                                              std::int16_t v3, std::int16_t v4, std::int16_t v5,
                                              std::int16_t v6, std::int16_t v7, std::int16_t v8,
                                              std::int16_t v9, std::int16_t v10, std::int16_t v11);
CVNLOTUS_MACRO std::int32_t mSetGlobalOption(LsxObjectRef app, std::int16_t item, std::int16_t value);
// The three switches count as set for any nonzero number. Level and list_file are cut to 16 bits.
CVNLOTUS_MACRO std::int32_t mCascade(LsxObjectRef app, const char* sheet, const LsxRange* range,
                                     const LsxRange* selection, const char* path, const char* prefix,
                                     const char* suffix, std::int32_t level, std::int16_t open,
                                     std::int16_t copy, std::int16_t overwrite, std::int32_t list_file);
CVNLOTUS_MACRO std::int32_t mUnlock(LsxObjectRef app, const char* sheet);
CVNLOTUS_MACRO std::int32_t mSend(LsxObjectRef app, const char* sheet, const LsxRange* range);
// A null or empty script selects the default calculation.
CVNLOTUS_MACRO std::int32_t mCalculate(LsxObjectRef app, const char* sheet, const char* script,
                                       std::int16_t synchronous);
CVNLOTUS_MACRO std::int32_t mCancelCalc(LsxObjectRef app, const char* sheet);
CVNLOTUS_MACRO std::int32_t mConnect(LsxObjectRef app, const char* sheet, const char* user,
                                     const char* password, const char* server, const char* application,
                                     const char* database);
CVNLOTUS_MACRO std::int32_t mDisconnect(LsxObjectRef app, const char* sheet);
// Text carries the value for every item: it is used as a text for item 2 and read as a decimal
// number for the others, where null is answered with 1.
CVNLOTUS_MACRO std::int32_t mSetStyle(LsxObjectRef app, const char* sheet, std::int32_t style_type,
                                      const char* dimension, std::int16_t item, const char* text);

}  // extern "C"
