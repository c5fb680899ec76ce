// The list kinds' element conversions, the producer helper and the readers
// of the pending-list slot. The slot holds one thing at a time: a list, the
// line state of CvbGetString (kind 80 with a line table) or the text of
// CvbGetStringBuf (kind 80 without one); whoever takes it over from another
// owner releases everything it holds first.
#include "pending_lists.hpp"

#include <algorithm>
#include <cstring>

#include "basic_records.hpp"
#include "checked_alloc.hpp"
#include "conventions.hpp"
#include "cvn/basic_handles.hpp"
#include "cvnapi_instance.h"
#include "cvnapi_stream.h"
#include "message_stack.hpp"

namespace cvn::basic {

namespace {

// strncpy of a C text of width + 1 bytes into a Basic field of width.
void text_field(const std::uint8_t* c, std::uint8_t* basic, std::size_t width) {
    std::size_t n = 0;
    while (n < width && c[n] != 0) ++n;
    std::memcpy(basic, c, n);
}

template <std::size_t Width, std::size_t Count>
void texts(const std::uint8_t* c, std::uint8_t* basic) {
    for (std::size_t i = 0; i < Count; ++i) text_field(c + i * (Width + 1), basic + i * Width, Width);
}

template <std::size_t Bytes>
void whole(const std::uint8_t* c, std::uint8_t* basic) {
    std::memcpy(basic, c, Bytes);
}

template <const RecordMap* Map, std::size_t BasicSize>
void record(const std::uint8_t* c, std::uint8_t* basic) {
    to_basic(*Map, c, basic, BasicSize);
}

// Kind 13: a fixed string of 30, blank-padded, no terminator.
void blank_padded_30(const std::uint8_t* c, std::uint8_t* basic) {
    std::memset(basic, ' ', 30);
    text_field(c, basic, 30);
}

// Kind 27: a member handle becomes the number its query gave it; 0 once
// that number ended (the member released, its outline closed). No number
// is given here: one given now would belong to no outline.
void member_handle(const std::uint8_t* c, std::uint8_t* basic) {
    QueriedMemberEntry e{};
    std::memcpy(&e, c, sizeof e);
    const std::uint32_t number =
        cvn::api::owned_handle_number(e.member, cvn::api::HandleKind::QueriedMember, e.outline);
    std::memcpy(basic, &number, 4);
}

void annex(const std::uint8_t* c, std::uint8_t* basic) {
    CvnAnxDescriptor d;
    std::memcpy(&d, c, sizeof d);
    BasicAnnex b;
    annex_to_basic(d, b);
    std::memcpy(basic, &b, sizeof b);
}

constexpr std::uint16_t kPairSize = 18;  // two names of 9
constexpr std::uint16_t kName9 = 9;
constexpr std::uint16_t kName31 = 31;
constexpr std::uint16_t kName81 = 81;

// Index: the list kind. Kinds without a conversion have a zero row.
constexpr ListKind kKinds[] = {
    {},
    {sizeof(CvnUserInfo), sizeof(BasicUser), &record<&kUserMap, sizeof(BasicUser)>},                  // 1
    {sizeof(CvnUserInfo), sizeof(BasicUser), &record<&kGroupListMap, sizeof(BasicUser)>},             // 2
    {sizeof(CvnAppAccess), sizeof(BasicAppAccess), &record<&kAppAccessMap, sizeof(BasicAppAccess)>},  // 3
    {sizeof(CvnDbAccess), sizeof(BasicDbAccess), &record<&kDbAccessMap, sizeof(BasicDbAccess)>},      // 4
    {sizeof(CvnLockInfo), sizeof(BasicLock), &record<&kLockMap, sizeof(BasicLock)>},                  // 5
    {sizeof(CvnObjectInfo), sizeof(BasicObject), &record<&kObjectMap, sizeof(BasicObject)>},          // 6
    {kPairSize, 16, &texts<8, 2>},                                                                    // 7
    {kPairSize, 16, &texts<8, 2>},                                                                    // 8
    {kName9, kName9, &whole<kName9>},                                                                 // 9
    {kName9, kName9, &whole<kName9>},                                                                 // 10
    {kName31, kName31, &whole<kName31>},                                                              // 11
    {kName31, kName31, &whole<kName31>},                                                              // 12
    {kName31, 30, &blank_padded_30},                                                                  // 13
    {kName9, kName9, &whole<kName9>},                                                                 // 14
    {sizeof(CvnUtilDimStats), sizeof(BasicStatsEntry),
     &record<&kStatsEntryMap, sizeof(BasicStatsEntry)>},                                              // 15
    {},                                                                                               // 16
    {kPairSize, 16, &texts<8, 2>},                                                                    // 17
    {kName31, kName31, &whole<kName31>},                                                              // 18
    {2 * kName81, 160, &texts<80, 2>},                                                                // 19
    {sizeof(CvnCurrencyRateInfo), 400, &texts<80, 5>},                                                // 20
    {kName31, 30, &texts<30, 1>, 6},                                                                  // 21
    {8, 8, &whole<8>},                                                                                // 22
    {kName81, kName81, &whole<kName81>},                                                              // 23
    {sizeof(CvnAppInfoEx), sizeof(BasicAppInfoEx), &record<&kAppInfoExMap, sizeof(BasicAppInfoEx)>},  // 24
    {sizeof(CvnUtilDbRequest), sizeof(BasicDbInfoEntry),
     &record<&kDbInfoEntryMap, sizeof(BasicDbInfoEntry)>},                                           // 25
    {sizeof(CvnDimInfo), sizeof(BasicDimension), &record<&kDimensionMap, sizeof(BasicDimension)>},   // 26
    {sizeof(QueriedMemberEntry), 4, &member_handle},                                                 // 27
    {2 + kName81, 2 + kName81, &whole<2 + kName81>},                                                 // 28
    {sizeof(CvnVariableRec), sizeof(BasicVariable), &record<&kVariableMap, sizeof(BasicVariable)>},  // 29
    {sizeof(CvnAnxDescriptor), sizeof(BasicAnnex), &annex},                                          // 30
    {sizeof(CvnPartitionInfo), sizeof(BasicPartition),
     &record<&kPartitionMap, sizeof(BasicPartition)>},  // 31
    {2 + kName81, kName81, &whole<kName81>},            // 32
    {kName81, kName81, &whole<kName81>},                // 33
};
static_assert(std::size(kKinds) == 34);
static_assert(sizeof(CvnCurrencyRateInfo) == 5 * kName81);

// The slot's owner, as the slot's fields tell it.
bool held_by_lines(const PendingSlot& s) {
    return s.kind == kListStrings && s.lines != nullptr;
}
bool held_by_buffer(const PendingSlot& s) {
    return s.kind == kListStrings && s.lines == nullptr;
}

// The start both string readers share: a length below 2 gives a NUL in the
// first byte and no call; otherwise the buffer is cleared, a NULL context
// gets CvnGetString's own answer (in rc, with NULL returned); else the
// stack is reset and the slot returned. A context without a slot reads
// through `spare`, an empty slot of the call's own that the reader releases
// before it returns: what does not fit is lost, as nothing can hold it.
PendingSlot* start_reading(CvnContextRec* context, char* buffer, std::uint16_t length, PendingSlot& spare,
                           Status& rc) noexcept {
    rc = Status();
    if (length < 2) {
        if (buffer != nullptr) buffer[0] = '\0';
        return nullptr;
    }
    clear_buffer(buffer, length);
    if (context == nullptr) {
        char* text = nullptr;
        rc = CvnGetString(nullptr, &text);
        return nullptr;
    }
    reset_stack(context->instance);
    PendingSlot* slot = slot_of(*context);
    return slot != nullptr ? slot : &spare;
}

// The next text of the context's result strings. A server context with
// no output pending has none: its stream has ended (or never began), which
// a reader answers as the end, 0 with an empty buffer, however often it is
// asked; the client API would answer a transport failure of the closed
// exchange instead.
Status next_text(CvnContextRec& context, char** text) noexcept {
    *text = nullptr;
    if (context.local == 0 && context.pending == CVN_PENDING_IDLE) return Status();
    return Status(CvnGetString(&context, text));
}

// Releases the call's own slot when the reader used it.
struct SpareRelease {
    CvnContextRec* context;
    PendingSlot& spare;
    ~SpareRelease() {
        if (context != nullptr) release_slot(*context->instance, spare);
    }
};

}  // namespace

const ListKind* list_kind(std::uint16_t kind) noexcept {
    if (kind >= std::size(kKinds) || kKinds[kind].convert == nullptr) return nullptr;
    return &kKinds[kind];
}

Status produce_list(CvnContextRec& context, Status rc, std::uint16_t kind, std::uint32_t count, void* array,
                    std::uint32_t* answer, bool keep_empty) noexcept {
    if (!rc.ok()) {
        // The old list stays readable; an array handed back with the error
        // is not kept.
        free_list(*context.instance, kind, count, array);
        return rc;
    }
    const bool keep = array != nullptr && (count != 0 || keep_empty);
    if (answer != nullptr) *answer = array != nullptr ? count : 0;
    if (keep) {
        keep_list(context, kind, count, array);
    } else {
        free_list(*context.instance, kind, count, array);
    }
    return Status();
}

std::int32_t next_item(CvnContextRec* context, std::uint16_t kind, void* element) noexcept {
    if (context == nullptr) return 1;
    PendingSlot* slot = slot_of(*context);
    if (slot == nullptr) return 1;
    if (slot->kind != kind) return -1;
    if (slot->position >= slot->count) return 1;
    const ListKind* k = list_kind(kind);
    if (k != nullptr && element != nullptr && slot->array != nullptr) {
        const auto* c =
            static_cast<const std::uint8_t*>(slot->array) + k->head + std::size_t{slot->position} * k->c_size;
        std::memset(element, 0, k->basic_size);
        k->convert(c, static_cast<std::uint8_t*>(element));
    }
    ++slot->position;
    return 0;
}

std::int32_t member_combo(CvnContextRec* context, std::int32_t index, char* field) noexcept {
    if (context == nullptr) return -1;
    PendingSlot* slot = slot_of(*context);
    if (slot == nullptr || slot->kind != kListAnnexed) return -1;
    if (slot->position == 0 || slot->position > slot->count || index <= 0 || slot->array == nullptr) return 1;
    CvnAnxDescriptor last;
    std::memcpy(&last,
                static_cast<const std::uint8_t*>(slot->array) + std::size_t{slot->position - 1} * sizeof last,
                sizeof last);
    if (static_cast<std::uint32_t>(index) > last.member_count || last.member_names == nullptr) return 1;
    if (field != nullptr) {
        std::memset(field, 0, kName81);
        std::memcpy(field, last.member_names[index - 1], kName81);
    }
    return 0;
}

Status get_string_line(CvnContextRec* context, char* buffer, std::uint16_t length) noexcept {
    Status rc;
    PendingSlot spare{};
    PendingSlot* slot = start_reading(context, buffer, length, spare, rc);
    if (slot == nullptr) return rc;
    const SpareRelease release{context, spare};
    CvnInstanceRec* instance = context->instance;
    char* text = nullptr;
    if (!held_by_lines(*slot) || slot->count == 0 || slot->position >= slot->count) {
        release_slot(*instance, *slot);
        rc = next_text(*context, &text);
        if (!rc.ok()) return rc;
        if (text == nullptr) return Status();
        slot->held_text = text;
        slot->kind = kListStrings;
        std::size_t feeds = 0;
        for (const char* p = text; *p != '\0'; ++p) feeds += *p == '\n' ? 1 : 0;
        void* table = nullptr;
        if (const Status s = alloc_cleared(*instance, std::uint64_t{feeds} + 1, sizeof(char*), &table);
            !s.ok()) {
            release_slot(*instance, *slot);
            return s;
        }
        slot->lines = static_cast<char**>(table);
        // Each line feed ends a line (an empty one stays a NULL entry);
        // carriage returns are dropped; a rest after the last feed is one
        // more line.
        std::uint32_t stored = 0;
        char* start = text;
        for (char* p = text; *p != '\0'; ++p) {
            if (*p == '\r') {
                *p = '\0';
            } else if (*p == '\n') {
                *p = '\0';
                slot->lines[stored++] = *start != '\0' ? start : nullptr;
                start = p + 1;
            }
        }
        if (*start != '\0') slot->lines[stored++] = start;
        slot->count = stored;
        slot->position = 0;
    }
    const char* line = slot->position < slot->count ? slot->lines[slot->position] : nullptr;
    text_out(buffer, length, line != nullptr && *line != '\0' ? line : " ");
    ++slot->position;
    return Status();
}

Status get_string_buffer(CvnContextRec* context, char* buffer, std::uint16_t length) noexcept {
    Status rc;
    PendingSlot spare{};
    PendingSlot* slot = start_reading(context, buffer, length, spare, rc);
    if (slot == nullptr) return rc;
    const SpareRelease release{context, spare};
    CvnInstanceRec* instance = context->instance;
    char* text = nullptr;
    std::size_t filled = 0;
    for (;;) {
        if (!held_by_buffer(*slot) || slot->position == 0) {
            // A list or CvbGetString's lines are released whole; so is the
            // text this reader has used up.
            release_slot(*instance, *slot);
            rc = next_text(*context, &text);
            if (!rc.ok()) return rc;
            if (text == nullptr) return Status();
            slot->held_text = text;
            slot->kind = kListStrings;
        }
        const std::size_t room = length - filled - 1u;
        const char* from = slot->held_text + slot->position;
        const std::size_t rest = std::strlen(from);
        if (buffer == nullptr) return Status();
        if (rest > room) {
            std::memcpy(buffer + filled, from, room);
            slot->position += static_cast<std::uint32_t>(room);
            return Status();
        }
        std::memcpy(buffer + filled, from, rest);
        filled += rest;
        slot->position = 0;
        if (rest == room) return Status();
    }
}

}  // namespace cvn::basic
