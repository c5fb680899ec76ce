// The layer's neighbour-services table: every call of the layer into the
// member list control, member selection, option and style dialogs, style
// store, free-form retrieval, retrieval wizard, cell-attached objects and
// drill-through libraries goes through these function pointers. cslInit
// binds them from the libraries present in the layer's own folder
// (cvnsheetui and cvnclues by ordinal); an entry whose library is missing
// keeps its default, which answers "not available" (-14; the style store:
// no styles). Tests install fakes in the same table.
#pragma once

#include <cstdint>

#include "cvnsheet.h"

// The drill-through library's session, column record and cell, by the tags
// its exports are declared with: a library function is called through a
// pointer of its own type. The layer reads the records through its own
// views of the same bytes (drill_through.hpp).
struct CvnDTSession;
struct CvnDTColumn;
// The member selection library's object, opaque here.
struct MslObject;
struct CvnDTDataCell;

namespace cvn::sheet {

struct Neighbours {
    // cvnmbrlist
    void (*mlbInitialize)();
    // cvnmbrsel: the types exactly as the library declares them (a call
    // through a pointer of another function type is undefined).
    std::int32_t (*mslCreate)(CVN_HINSTANCE instance, CVN_HCTX context, MslObject** handle);
    std::int32_t (*mslDestroy)(MslObject* handle);
    std::int32_t (*mslGetDimension)(MslObject* handle, std::uint32_t index, char* name);
    std::int32_t (*mslSetDefaultDim)(MslObject* handle, const char* name);
    std::int32_t (*mslSetSSMode)(MslObject* handle, std::int32_t mode);
    std::int32_t (*mslSetSSAcross)(MslObject* handle, std::int32_t across);
    std::int32_t (*mslSetUseAliases)(MslObject* handle, std::int32_t flag);
    std::int32_t (*mslSetAliasTable)(MslObject* handle, const char* table);
    std::int32_t (*mslSetSavePrompt)(MslObject* handle, std::int32_t flag);
    std::int32_t (*mslSetLatestDTSMbr)(MslObject* handle, const char* member);
    std::int32_t (*mslSetVersion)(MslObject* handle, std::uint32_t version);
    std::int32_t (*mslDisplayDialog)(MslObject* handle, void* owner, std::uint32_t version,
                                     std::int32_t* answer);
    std::int32_t (*mslGetActiveDim)(MslObject* handle, char* name);
    std::int32_t (*mslGetListFromDim)(MslObject* handle, const char* dimension, char*** members,
                                      std::uint32_t* count);
    std::int32_t (*mslGetSSAcross)(MslObject* handle, std::uint8_t* across);
    std::int32_t (*mslGetSSInsert)(MslObject* handle, std::uint8_t* insert);
    // cvnsheetui (ordinals 101, 102, 104)
    std::int32_t (*suiOptionsDialog)(CslOptionsDialogRecord* record, CVN_HINSTANCE instance, void* owner);
    std::int32_t (*suiCascadeDialog)(CslCascadeRecord* record, CslCascadeMember* first, void* parent);
    std::int32_t (*suiLRegLoginDlg)(CslLinkEntry* entry, void* parent);
    // cvnclues (ordinals 2, 4, 5, 6, 8, 10, 11)
    std::int32_t (*vicReadStyles)(CslSheetConnection* sheet);
    std::int32_t (*vicApplyStyles)(std::uint32_t kind_bits, void* style_set, void* dim_entry,
                                   CslCellStyle** out);
    std::int32_t (*vicFindDimStyle)(const char* dimension, void* style_set, void** entry);
    std::int32_t (*vicFreeCellStyle)(CslCellStyle** style);
    std::int32_t (*vicFreeStyles)(void** style_set);
    std::int32_t (*vicSetStyleOption)(CslDatabaseRecord* database, std::uint16_t kind, const char* dimension,
                                      std::uint16_t attribute, const char* text, std::int32_t value1,
                                      std::int32_t value2);
    std::int32_t (*vicGetStyleOption)(CslDatabaseRecord* database, std::uint16_t kind, const char* dimension,
                                      std::int32_t attribute, void* value);
    // cvnv2compat
    std::int32_t (*PerformV2XQuery)(CslSheetConnection* sheet, CVN_HINSTANCE instance, const char* text,
                                    CslRange* range, CslRange* result, void* selection,
                                    CslSheetOptions* options, const char* condition, std::uint16_t operation,
                                    char** remove_members, std::int32_t count, char** answer);
    // cvnwizard
    std::int32_t (*CvnDataWizard)(CVN_HCTX context, void* parent, const void* query, const char* alias_table,
                                  void* state, std::int32_t reserved, CslWizardOutput* output,
                                  void* memory_file);
    // cvnanx
    std::int32_t (*anxObjectManager)(CVN_HCTX context, CslLinkEntry** chosen, CslLinkEntry* entries,
                                     std::uint16_t count, CslRange* cell, std::uint16_t* action,
                                     std::int32_t member_count, char** members, std::int32_t flags,
                                     CslAnxCallbackRecord* callback);
    // cvndt / cvndtapi
    std::int32_t (*CvnDTInit)(std::int32_t reserved, CvnDTSession** session);
    std::int32_t (*CvnDTOpen)(CvnDTSession* session, std::int32_t count, const char* const* strings,
                              const char* connection);
    std::int32_t (*CvnDTGetHeaderInfo)(CvnDTSession* session, CvnDTColumn** columns, std::int32_t* count);
    std::int32_t (*CvnDTGetData)(CvnDTSession* session, CvnDTDataCell** cells, std::int32_t* count);
    std::int32_t (*CvnDTClose)(CvnDTSession* session);
    std::int32_t (*CvnDTExit)(CvnDTSession* session);
};

// The table the layer calls through (process-wide). Tests may change its
// entries; restore_default_neighbours() puts every default back.
CVNSHEET_EXPORT Neighbours& neighbours() noexcept;
CVNSHEET_EXPORT void restore_default_neighbours() noexcept;

}  // namespace cvn::sheet
