// The pending-list slot's life: attached after a login or a new local
// context, released by each new list, freed before the context ends.
#include "pending_slot.hpp"

#include <cstring>

#include "checked_alloc.hpp"
#include "cvn/basic_handles.hpp"
#include "cvnapi_annex.h"
#include "cvnapi_instance.h"

namespace cvn::basic {

PendingSlot* slot_of(const CvnContextRec& context) noexcept {
    return static_cast<PendingSlot*>(cvn::api::context_basic_slot(&context));
}

void attach_slot(CvnContextRec& context) noexcept {
    CvnInstanceRec* instance = context.instance;
    void* block = nullptr;
    if (!alloc_cleared(*instance, 1, sizeof(PendingSlot), &block).ok()) return;
    InstanceBlock<void> slot = owned(instance, block);
    if (cvn::api::set_context_basic_slot(&context, slot.get())) (void)slot.release();
}

void free_list(CvnInstanceRec& instance, std::uint16_t kind, std::uint32_t count, void* array) noexcept {
    const InstanceBlock<void> list = owned(&instance, array);
    if (list == nullptr || kind != kListAnnexed) return;
    // Each annexed object of a catalogue owns its member names.
    auto* objects = static_cast<CvnAnxDescriptor*>(list.get());
    for (std::uint32_t i = 0; i < count; ++i) {
        give_back(&instance, objects[i].member_names);
        objects[i].member_names = nullptr;
    }
}

void release_slot(CvnInstanceRec& instance, PendingSlot& slot) noexcept {
    // Every block the slot points to is freed, whatever the count says: a
    // list kept with a count of 0, or the last text of an ended stream,
    // would otherwise be lost.
    // (The slot is byte-packed: its fields are read and cleared by value.)
    give_back(&instance, slot.held_text);
    give_back(&instance, slot.lines);
    free_list(instance, slot.kind, slot.count, slot.array);
    slot.held_text = nullptr;
    slot.lines = nullptr;
    slot.array = nullptr;
    slot.count = 0;
    slot.position = 0;
    slot.kind = 0;
}

void detach_slot(CvnContextRec& context) noexcept {
    const InstanceBlock<PendingSlot> slot = owned(context.instance, slot_of(context));
    if (slot == nullptr) return;
    release_slot(*context.instance, *slot);
    (void)cvn::api::set_context_basic_slot(&context, nullptr);
}

void keep_list(CvnContextRec& context, std::uint16_t kind, std::uint32_t count, void* array) noexcept {
    CvnInstanceRec& instance = *context.instance;
    PendingSlot* slot = slot_of(context);
    if (slot == nullptr) {
        free_list(instance, kind, count, array);
        return;
    }
    release_slot(instance, *slot);
    slot->kind = kind;
    slot->count = count;
    slot->position = 0;
    slot->array = array;
}

}  // namespace cvn::basic
