/* Transport (cvnnet): the type of the outline engine's table of calls.
 * The outline engine (cvnoutshr) links the client API, and the client API
 * links the data-load library; both of those call the engine, so neither can
 * link it. The engine hands this table to the client API when it is loaded
 * (cVNRegisterOutlineEngine, cvnapi_otl_engine.h), which passes it on to the
 * data-load library. The type lives here, on the floor below both, so that
 * each sees it without including the other's headers.
 *
 * Every call returns 0, a message number (group 1060 for the engine's own
 * refusals) or the status of the session block's allocator. Outline and
 * member handles are the engine's outline data and outline items
 * (cvnoutshr.h); here they are opaque. */
#ifndef CVNNET_OTL_ENGINE_H
#define CVNNET_OTL_ENGINE_H

#include <stdint.h>

#include "cvnnet_records.h"
#include "cvnsession.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CvnOtlData;
struct CvnOtlItem;
/* Outline handle: the engine's outline data. */
typedef struct CvnOtlData* CVN_HOUTLINE;
/* Member handle: one outline item. */
typedef struct CvnOtlItem* CVN_HMEMBER;

/* Comparison of a caller's sibling sort: negative when a belongs before b,
 * positive when after, 0 when either order is fine. */
typedef int32_t (*CvnOtlCompareFunc)(CVN_HMEMBER a, CVN_HMEMBER b, void* user);

/* Member information records (CvnMemberInfo) are the 184-byte short form
 * when the session block's API version is below 0x50000, else the 444-byte
 * long form; a short record is read only as far as its head. */
typedef struct CvnOtlEngine {
    /* sizeof(CvnOtlEngine) of the registrant; slots past it count as
     * empty. */
    uint32_t size;

    /* Outlines: files, creation, settings. */
    int32_t (*open_outline)(CvnSessionBlock* session, const char* path, uint8_t track_changes,
                            CVN_HOUTLINE* outline);
    int32_t (*write_outline)(CVN_HOUTLINE outline, const char* path, uint8_t no_verify);
    int32_t (*close_outline)(CVN_HOUTLINE outline);
    int32_t (*new_outline)(CvnSessionBlock* session, const CvnOutlineInfo* info, CVN_HOUTLINE* outline);
    int32_t (*get_outline_info)(CVN_HOUTLINE outline, CvnOutlineInfo** info);
    int32_t (*set_outline_info)(CVN_HOUTLINE outline, const CvnOutlineInfo* info);

    /* Navigation. */
    int32_t (*count_dims)(CVN_HOUTLINE outline, uint16_t* count);
    int32_t (*get_first_member)(CVN_HOUTLINE outline, CVN_HMEMBER* member);
    int32_t (*get_child)(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* child);
    int32_t (*get_parent)(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* parent);
    int32_t (*get_next_sibling)(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* next);
    int32_t (*get_prev_sibling)(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* prev);
    int32_t (*get_last_child)(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* child);
    int32_t (*find_dim)(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER* dimension);

    /* Lookup by name. */
    int32_t (*find_member)(CVN_HOUTLINE outline, const char* name, CVN_HMEMBER* member);
    int32_t (*find_member_parent_combo)(CVN_HOUTLINE outline, const char* name, const char* parent,
                                        CVN_HMEMBER* member);
    int32_t (*find_alias)(CVN_HOUTLINE outline, const char* alias, const char* table, CVN_HMEMBER* member);
    int32_t (*get_next_shared_member_using_hash)(CVN_HOUTLINE outline, const char* name, CVN_HMEMBER* member,
                                                 int32_t* position);
    int32_t (*find_parent_low_mbr)(CVN_HOUTLINE outline, const char* name, char* parent_name,
                                   uint16_t* generation);

    /* Members and their properties. */
    int32_t (*get_member_info)(CVN_HOUTLINE outline, CVN_HMEMBER member, CvnMemberInfo** info);
    int32_t (*set_member_info)(CVN_HOUTLINE outline, CVN_HMEMBER member, const CvnMemberInfo* info,
                               uint16_t mode);
    int32_t (*add_member)(CVN_HOUTLINE outline, const CvnMemberInfo* info, CVN_HMEMBER parent,
                          CVN_HMEMBER prev_sibling, CVN_HMEMBER* member, uint16_t mode);
    int32_t (*move_member)(CVN_HOUTLINE outline, CVN_HMEMBER member, CVN_HMEMBER parent,
                           CVN_HMEMBER prev_sibling);
    int32_t (*get_member_alias)(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* table, char** alias);
    int32_t (*set_member_alias)(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* table,
                                const char* alias, uint16_t mode);
    int32_t (*set_member_formula)(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* formula);
    int32_t (*set_user_attribute)(CVN_HOUTLINE outline, CVN_HMEMBER member, const char* attribute);
    int32_t (*set_gen_name)(CVN_HOUTLINE outline, const char* dimension, uint16_t generation,
                            const char* name);
    int32_t (*set_level_name)(CVN_HOUTLINE outline, const char* dimension, uint16_t level, const char* name);
    int32_t (*delete_gen_name)(CVN_HOUTLINE outline, const char* dimension, uint16_t generation);
    int32_t (*delete_level_name)(CVN_HOUTLINE outline, const char* dimension, uint16_t level);
    int32_t (*sort_children)(CVN_HOUTLINE outline, CVN_HMEMBER parent, uint16_t type,
                             CvnOtlCompareFunc compare, void* user);

    /* Dimension build: marks and match tables. */
    int32_t (*mark_dim)(CVN_HOUTLINE outline, const char* dimension);
    int32_t (*mark_mbr)(CVN_HOUTLINE outline, const char* name, uint16_t value);
    int32_t (*mark_mbr_by_handle)(CVN_HOUTLINE outline, CVN_HMEMBER member, uint16_t value);
    int32_t (*delete_marked)(CVN_HOUTLINE outline, const char* dimension);
    int32_t (*set_match_dim)(CVN_HOUTLINE outline, const char* dimension);
    int32_t (*find_match)(CVN_HOUTLINE outline, const char* name, const char* dimension, char* parent_name);
    int32_t (*clean_match)(CVN_HOUTLINE outline);
} CvnOtlEngine;

#ifdef __cplusplus
}  // extern "C"
#endif

#endif
