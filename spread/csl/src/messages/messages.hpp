// What the layer tells the user: the message display behind CSLErrorFunc
// (the adapter's displayMessage first, then messages.log, the threshold,
// the unknown-members question and a message box), the layer's own texts,
// the message-box seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cvnsheet.h"

namespace cvn::sheet {

// Server message of a member name the database does not know: asked about
// once per operation (string 43) instead of being shown.
inline constexpr std::int32_t kMsgUnknownMember = 1020019;
// Message number with which a level-99 question of the layer answers the
// button pressed.
inline constexpr std::int32_t kMsgQuestion = 3000;

// Modality bits of a message box's style: owned boxes block the task, the
// boxes that stand in for a failed one block the system.
inline constexpr std::uint32_t kBoxSystemModal = 0x1000;
inline constexpr std::uint32_t kBoxTaskModal = 0x2000;

// The layer message display: the steps of CSLErrorFunc without the
// broken-connection step. inst may be null (no instance: shown as in an
// interactive one). Level 99 with number 3000 asks a yes/no question and
// answers the button (6 yes, 7 no; 0 when nothing was asked); else 0.
CVNSHEET_EXPORT std::int32_t display_message(CslInstance* inst, std::int32_t number, std::int32_t level,
                                             const char* context, const char* text);

// How a message says the instance's server connection is gone: a
// transport or socket error (Broken), or the server's word that it no
// longer knows the login (LoginGone, 1013095).
enum class ConnectionLoss { None, Broken, LoginGone };

// A message after the display's first steps (the adapter's displayMessage,
// messages.log, the threshold and the unknown-members question). shown is
// false when the display ended there; else finish_message shows its box.
// loss says whether the message reports the instance's connection gone
// (only with an instance), also for a message that is not shown: the caller
// that owns the sheets disconnects them before the box.
struct PendingMessage {
    bool shown = false;
    ConnectionLoss loss = ConnectionLoss::None;
    std::int32_t number = 0;
    std::int32_t level = 0;
    bool unknown_member = false;
    std::string question;
    const char* text = "";
};
PendingMessage begin_message(CslInstance* inst, std::int32_t number, std::int32_t level, const char* context,
                             const char* text);
// The display's last step: the message box (level 99 with number 3000
// answers the button pressed, else 0; 0 for a message not shown).
std::int32_t finish_message(CslInstance* inst, const PendingMessage& message);

// Shows string id of the layer's table at the level (number 0); inst may
// be null.
void show_layer_text(CslInstance* inst, std::uint16_t id, std::int16_t level);

// Asks the layer's yes/no question text (level 99, number 3000); true for
// yes.
bool ask_layer_question(CslInstance* inst, std::string_view text);

// The operations that send tables to the server call this when they end:
// after a no, the unknown-members question stays away only for the rest of
// the operation that got it.
CVNSHEET_EXPORT void rearm_unknown_members();

// Every message box of the layer: owner (a window of the window system, or
// null), text, caption and style (MB_* bits). Answers the button pressed,
// 0 when the box could not be shown.
std::int32_t show_box(void* owner, std::string_view text, std::string_view caption, std::uint32_t style);

// Dialogs and message boxes of the layer run inside this scope, which gives
// them the three-dimensional look when a look library is held; the window
// system here draws the look itself, so the scope changes nothing.
class LookScope {
public:
    LookScope();
    ~LookScope();
    LookScope(const LookScope&) = delete;
    LookScope& operator=(const LookScope&) = delete;
};

}  // namespace cvn::sheet
