// Outline data: creation with its alias table names, hash buckets and DTS
// slots; freeing in its fixed order; a new outline with its root item; the
// outline information record.
#include <cstring>
#include <memory>

#include "arena.hpp"
#include "name_hash.hpp"
#include "blocks.hpp"
#include "tree.hpp"

namespace cvn::outline {
namespace {

struct DtsName {
    const char* member;
    const char* generation;
};
constexpr DtsName kDtsNames[CVN_OTL_DTS_SLOTS] = {
    {"H-T-D", "History"}, {"Y-T-D", "Year"},  {"S-T-D", "Season"}, {"P-T-D", "Period"},
    {"Q-T-D", "Quarter"}, {"M-T-D", "Month"}, {"W-T-D", "Week"},   {"D-T-D", "Day"},
};

// Keeps at most width - 1 bytes and cuts longer text silently; a 31-byte field holds 30
// characters. strncpy writes no terminator when the text fills its limit, so the last byte is set
// by hand. The width must be at least 1.
void copy_field(char* field, std::size_t width, const char* text) noexcept {
    std::strncpy(field, text, width - 1);
    field[width - 1] = '\0';
}

// Accepts an outline that is only partly filled, because its record starts zeroed and free_block
// takes NULL. A failing free does not stop the rest; the first bad status is kept and returned at
// the end.
Status free_outline(const CvnSessionBlock& session, CvnOtlData* data) noexcept {
    if (data == nullptr) return Status();
    Status first;
    for (CvnOtlEdit* edit = data->first_edit; edit != nullptr;) {
        // The next link is read before the record that holds it is freed.
        CvnOtlEdit* next = edit->next;
        // The kind of the edit decides how many entries of texts are freed with it.
        const std::uint16_t n = cvn_otl_edit_texts(edit->kind);
        for (std::uint16_t t = 0; t < n; ++t) free_block(session, edit->texts[t], &first);
        free_block(session, edit, &first);
        edit = next;
    }
    data->first_edit = data->last_edit = nullptr;
    if (data->root != nullptr) {
        // The outline goes along as owner, so items carved from its blocks return to its free
        // list, while single-block items go back to the session. The block store must therefore
        // still exist here.
        if (Status s = free_sibling_list(session, data->root, data->alias_table_count, data);
            !s.ok() && first.ok()) {
            first = s;
        }
        data->root = nullptr;
    }
    if (data->alias_tables != nullptr) {
        for (int t = 0; t < CVN_OTL_MAX_ALIAS_TABLES; ++t) free_block(session, data->alias_tables[t], &first);
        free_block(session, data->alias_tables, &first);
    }
    for (CvnDtsSlot*& slot : data->dts) {
        free_block(session, slot, &first);
        slot = nullptr;
    }
    // The pending entries hang on the block store, so they are dropped while it is still there,
    // before arena_free.
    hash_drop_pending(*data);
    if (data->hash != nullptr) {
        for (int b = 0; b < CVN_OTL_HASH_BUCKETS; ++b) {
            // Arrays carved from the outline's blocks go with the blocks.
            if (!arena_owns(data, data->hash[b].entries)) free_block(session, data->hash[b].entries, &first);
        }
        // The bucket table itself is a single session block, unlike the entry arrays it may point
        // to.
        free_block(session, data->hash, &first);
    }
    if (data->match_tables != nullptr) {
        for (std::uint16_t m = 0; m < data->match_table_count; ++m) {
            free_block(session, data->match_tables[m].members, &first);
        }
        free_block(session, data->match_tables, &first);
    }
    // Comes after the items and the hash, since both ask arena_owns where their memory came from
    // and that needs the store. Only the outline record is left afterwards, and it goes last
    // because it holds the pointers used above.
    if (Status s = arena_free(session, *data); !s.ok() && first.ok()) first = s;
    free_block(session, data, &first);
    return first;
}

// Stores each block in the outline as soon as it is allocated. On an early return the caller's
// owning pointer then frees what was made so far, and nothing is undone here.
Status fill_outline(const CvnSessionBlock& session, CvnOtlData& data) noexcept {
    void* block = nullptr;
    // The array has room for the maximum number of alias tables from the start; unused entries
    // stay NULL, and only entry 0 gets a name.
    if (Status s = alloc_zeroed(session, CVN_OTL_MAX_ALIAS_TABLES * sizeof(char*), &block); !s.ok()) return s;
    data.alias_tables = static_cast<char**>(block);
    if (Status s = copy_text(session, CVN_OTL_DEFAULT_TABLE, &data.alias_tables[0]); !s.ok()) return s;
    data.alias_table_count = 1;
    if (Status s = alloc_zeroed(session, CVN_OTL_HASH_BUCKETS * sizeof(CvnOtlHashBucket), &block); !s.ok()) {
        return s;
    }
    data.hash = static_cast<CvnOtlHashBucket*>(block);
    for (int i = 0; i < CVN_OTL_DTS_SLOTS; ++i) {
        if (Status s = alloc_zeroed(session, sizeof(CvnDtsSlot), &block); !s.ok()) return s;
        CvnDtsSlot* slot = static_cast<CvnDtsSlot*>(block);
        // The slot joins the outline only after both names are written, with no failing step
        // between its allocation and that store.
        copy_field(slot->member_name, sizeof slot->member_name, kDtsNames[i].member);
        copy_field(slot->generation_name, sizeof slot->generation_name, kDtsNames[i].generation);
        data.dts[i] = slot;
    }
    return Status();
}

}  // namespace
}  // namespace cvn::outline

using namespace cvn;
using namespace cvn::outline;

CVNOUTSHR_API int32_t otlCreateOutlineData(CvnSessionBlock* session, CvnOtlData** outline) {
    if (session == nullptr || outline == nullptr) return CVNOTL_NULL_ARG;
    *outline = nullptr;
    void* block = nullptr;
    if (Status s = alloc_zeroed(*session, sizeof(CvnOtlData), &block); !s.ok()) return s.code();
    // From here each failing return frees the record and whatever fill_outline has attached to it.
    OwnedOutline data(static_cast<CvnOtlData*>(block), OutlineFree{session});
    // The outline keeps the pointer and not a copy, so the session block must outlive the outline.
    data->session = session;
    if (Status s = fill_outline(*session, *data); !s.ok()) return s.code();
    // The caller owns the outline from here.
    *outline = data.release();
    return 0;
}

// A NULL session means the one stored at creation, which is how nxShrOtlCloseOutline calls it. The
// status of the frees is dropped, so the answer is 0 in every case.
CVNOUTSHR_API int32_t otlFreeOutlineData(CvnSessionBlock* session, CvnOtlData* outline) {
    if (outline == nullptr) return 0;
    const CvnSessionBlock* s = session != nullptr ? session : outline->session;
    if (s != nullptr) (void)free_outline(*s, outline);
    return 0;
}

CVNOUTSHR_API int32_t nxShrOtlCloseOutline(CVN_HOUTLINE outline) {
    return otlFreeOutlineData(nullptr, outline);
}

CVNOUTSHR_API int32_t nxShrOtlNewOutline(CvnSessionBlock* session, const CvnOutlineInfo* info,
                                         CVN_HOUTLINE* outline) {
    if (session == nullptr || info == nullptr || outline == nullptr) return CVNOTL_NULL_ARG;
    *outline = nullptr;
    // The type is checked before anything is allocated; a refused type leaves *outline NULL.
    const std::uint16_t type = info->outline_type;
    if (type != 0 && type != 1) return CVNOTL_BAD_OUTLINE_TYPE;
    CvnOtlData* made = nullptr;
    if (int32_t rc = otlCreateOutlineData(session, &made); rc != 0) return rc;
    // Takes ownership at once, so that a failure to make the root item below also frees the
    // outline.
    OwnedOutline data(made, OutlineFree{session});
    // Any nonzero flag is stored as 1.
    data->case_sensitive = info->case_sensitive != 0 ? 1 : 0;
    data->outline_type = type;
    data->auto_dense_sparse = info->auto_dense_sparse != 0 ? 1 : 0;
    CvnOtlItem* root = nullptr;
    // The root is a single session block, not a slot of the outline's blocks; free_item tells the
    // two apart when the outline is freed.
    if (int32_t rc = otlNewItem(session, &root); rc != 0) return rc;
    copy_field(root->info.name, sizeof root->info.name, CVN_OTL_ROOT_NAME);
    data->root = root;
    // The caller owns the outline from here.
    *outline = data.release();
    return 0;
}

// Builds the record and its names as one block from the outline's session, so the caller has a
// single block to free. *info stays NULL if the allocation fails.
CVNOUTSHR_API int32_t nxShrOtlGetOutlineInfo(CVN_HOUTLINE outline, CvnOutlineInfo** info) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (info == nullptr || outline->session == nullptr) return CVNOTL_NULL_ARG;
    *info = nullptr;
    const std::uint16_t n = outline->alias_table_count;
    // The size is counted from where the names begin, not from the size of the record: two tables
    // need names_at + 62 bytes, with the second name at names_at + 31.
    const std::size_t names_at = offsetof(CvnOutlineInfo, alias_tables);
    void* block = nullptr;
    if (Status s =
            alloc_zeroed(*outline->session, names_at + CVN_OTL_TABLE_NAME_SIZE * std::size_t{n}, &block);
        !s.ok()) {
        return s.code();
    }
    CvnOutlineInfo* rec = static_cast<CvnOutlineInfo*>(block);
    rec->case_sensitive = outline->case_sensitive;
    rec->outline_type = outline->outline_type;
    rec->auto_dense_sparse = outline->auto_dense_sparse;
    rec->alias_count = n;
    // The names follow the head, 31 bytes each, as many as there are tables.
    char* names = static_cast<char*>(block) + names_at;
    for (std::uint16_t t = 0; t < n && t < CVN_OTL_MAX_ALIAS_TABLES; ++t) {
        const char* name = outline->alias_tables != nullptr ? outline->alias_tables[t] : nullptr;
        // A table without a name keeps its zeroed entry, which reads as an empty string, so the
        // later names do not shift.
        if (name != nullptr) copy_field(names + CVN_OTL_TABLE_NAME_SIZE * t, CVN_OTL_TABLE_NAME_SIZE, name);
    }
    *info = rec;
    return 0;
}
