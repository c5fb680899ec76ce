// cvnlotus's extension state: the engine's services, the extension text,
// the extension contexts (one per engine instance) with their objects, the
// object record with its pool of reference holders, the add-in object, and
// the trapped call of a 1-2-3 product object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cvn/lotus/engine.h"
#include "cvn/status.hpp"
#include "cvn/winui/base.hpp"
#include "layer.hpp"

namespace cvn::lotus32 {

// Class numbers: the add-in's class and the extension context.
inline constexpr std::uint16_t kAddinClass = 28;
inline constexpr std::uint16_t kContextClass = 27;
inline constexpr std::int32_t kContextKind = 1;
inline constexpr std::uint32_t kInterfaceVersion = 0x20000;

// Member ids of class Ruradurizi.
enum : std::uint32_t {
    kMemberName = 20001,
    kMemberNew = 20002,
    kMemberClose = 20003,
    kMemberPostError = 20004,
    kMemberDeletemenu = 20005,
    kMemberDispatch = 20006,
    kMemberGetmenu = 20007,
};

// Answers of class messages.
inline constexpr std::int32_t kNotSupported = 18;
inline constexpr std::int32_t kNoSuchMember = 35;
inline constexpr std::int32_t kOutOfMemory = 12;
inline constexpr std::int32_t kWrongClass = 23;
// Class message 279 for a control record that holds no object.
inline constexpr std::int32_t kNoObject = 57;
// The status the error hook answers for a failing product call.
inline constexpr std::int32_t kProductCallFailed = 162;

// Reference holder kinds.
inline constexpr std::uint16_t kHoldsObject = 32;
inline constexpr std::uint16_t kHoldsString = 8;
inline constexpr std::size_t kHoldersPerBlock = 50;

// One 1-2-3 object or string reference with its uses.
struct Holder {
    LsxObjectRef ref{};
    LsxString str = 0;
    std::uint16_t kind = 0;
    std::int32_t uses = 0;
    Holder* next = nullptr;  // in the free list
};

struct HolderBlock {
    std::unique_ptr<HolderBlock> next;
    Holder holders[kHoldersPerBlock];
};

struct Context;

// What contexts and objects share.
struct ObjectRecord {
    std::string name;
    LsxInstance instance = nullptr;
    std::uint16_t class_number = 0;
    Context* context = nullptr;
    std::int32_t uses = 0;
    std::uint32_t event_mask = 0;
    bool deleting = false;
    // The holder pool: blocks of 50, returned holders on a free list.
    std::unique_ptr<HolderBlock> blocks;
    Holder* free_list = nullptr;

    virtual ~ObjectRecord();
};

// The add-in object's own fields; its start, dispatch and menu fill them.
struct AddinObject : ObjectRecord {
    LsxObjectRef application{};
    std::int16_t instance_number = 0;
    std::int32_t started = 0;
    std::int32_t state_code = 0;  // 12 after a start refused for the layer's version
    LayerBlock<char> help_path;   // from CSLAlloc
    std::int32_t menu_built = 0;
    LsxObjectRef menu_bar{}, addin_menu{}, menu_callback{};
    std::int32_t recalc_probe_pending = 1;
    std::int32_t recalc_switch_found = 0;
    LsxArg saved_setting{};
};

struct Context : ObjectRecord {
    std::int32_t kind = kContextKind;
    std::vector<AddinObject*> objects;  // created in this instance, in order
};

// One hook menu slot: five texts from CSLAlloc; free while the custom
// function is null. A slot whose hook was removed keeps its texts and its
// menu item but runs nothing.
inline constexpr std::int32_t kHookSlots = 4;
struct HookSlot {
    LayerBlock<char> function;
    LayerBlock<char> library;
    LayerBlock<char> context_help;
    LayerBlock<char> status_text;
    LayerBlock<char> menu_text;
    bool withdrawn = false;
};

// Process-wide state.
struct Extension {
    const LsxServices* services = nullptr;
    char text[257] = {};
    std::vector<std::unique_ptr<Context>> contexts;  // the first is the list head
    AddinObject* addin = nullptr;                    // the started add-in object
    // Gestures the layer's options switch on (writeNamedValue kinds 1, 2).
    std::int32_t double_click = 0;
    std::int32_t right_mouse = 0;
    // The hook menu slots (cleared at start).
    HookSlot hook_slots[kHookSlots];
    // The recalculation switch, found once per object and kept for the
    // process.
    LsxRecalcSwitch disable_recalc = nullptr;
    LsxRecalcSwitch enable_recalc = nullptr;
};
Extension& extension();

// A document frame the add-in subclassed: the procedure it had before.
// A frame that another procedure subclassed after ours cannot be given its
// procedure back at the unhook; it stays in the table, released, and ours
// then only passes its messages on.
struct SubclassedFrame {
    cvn::winui::Hwnd frame = nullptr;
    cvn::winui::WndProc previous = nullptr;
    bool released = false;
};

// The frame-hook record of the window hook, cleared at load.
struct FrameHookRecord {
    std::int32_t dragging = 0;   // a pivot drag is in progress
    std::int32_t installed = 0;  // the hook was set
    cvn::winui::WndProc frame_proc = nullptr;
    cvn::winui::Hhook hook = nullptr;
    // The pivot tip: its window, the frame it belongs to, its size, text
    // and place in the frame's client area.
    struct Tip {
        cvn::winui::Hwnd window = nullptr;
        cvn::winui::Hwnd parent = nullptr;
        int width = 0, height = 0;
        char text[512] = {};
        int x = 0, y = 0;
    } tip;
    std::uintptr_t pivot_timer = 0;  // the running pivot-start timer, 0 when none
    // The frames subclassed, each once; the frames' own window words stay
    // 1-2-3's.
    std::vector<SubclassedFrame> previous;
};
FrameHookRecord& frame_hook();

// Contexts and objects.
Context* find_context(LsxInstance instance, std::int32_t kind);
Context* context_for(LsxInstance instance);  // made when missing; null when that fails
AddinObject* create_addin(Context& c);       // null when that fails
void delete_object(ObjectRecord& o);
void delete_context(LsxInstance instance);

// Holders.
Holder* take_holder(ObjectRecord& o);
void return_holder(ObjectRecord& o, Holder* h);
// Fills a holder and adds one use (class message 261, or a string copy).
Status hold(ObjectRecord& o, Holder& h, LsxObjectRef ref);
Status hold(Holder& h, LsxString s);
void drop_use(ObjectRecord& o, Holder& h);
bool valid(LsxObjectRef ref);
std::size_t live_holder_blocks();

// One call of a product object (263, 264, 265) under an engine trap; a
// trapped error answers its code, a non-zero status goes through the
// object's error hook (posts 162, then the status with "123 internal
// error") and answers 162.
Status product_call(ObjectRecord& o, LsxObjectRef ref, std::int32_t message, std::uint32_t member,
                    LsxArg* args, std::uint16_t count, LsxArg* result);

// The add-in's own methods, filled in by the start, dispatch and menu
// procedures; each answers 0 to the engine.
Status addin_deletemenu(AddinObject& o, const LsxMemberCall& call);
Status addin_dispatch(AddinObject& o, const LsxMemberCall& call);
Status addin_getmenu(AddinObject& o, const LsxMemberCall& call);
void addin_end(AddinObject& o);

// The name table: copies the text of id into a zeroed buffer of 256 bytes
// and answers its length (0 and an empty text for an id not in the table).
inline constexpr std::size_t kNameBuffer = 256;
std::size_t lookup_name(std::uint16_t id, char (&buffer)[kNameBuffer]);

// An engine string's narrow text; empty when it cannot be read.
std::string string_text(LsxString s);

// Test seams: the next allocation of an object fails.
void fail_next_allocation();

}  // namespace cvn::lotus32
