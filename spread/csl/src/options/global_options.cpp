// Global options: cslGetGlobalOption, cslSetGlobalOptions and the step that
// saves them to corvane.ini and hands two of them to the adapter.
#include "global_options.hpp"

#include <cstring>
#include <string>

#include "export_guard.hpp"
#include "cvn/w32/profile.hpp"
#include "instance_hooks.hpp"
#include "layer_state.hpp"
#include "strings.hpp"

namespace cvn::sheet {

// Reads, changes and saves the one options record that all instances of the process share, so a
// change made through one instance number holds for the others too. A set call copies the given
// fields into the record under the instance list lock, then runs the save on the calling instance.
// The save hands values to that instance's adapter, writes the profile keys and derives the
// message threshold from the message level. It also runs when an instance starts, through the hook
// registered below, and does nothing outside interactive mode. A get call copies a single value
// out and changes nothing.
void save_global_options(CslInstance& inst) {
    if (inst.adapterMode != CSL_MODE_INTERACTIVE) return;
    GlobalState* g = global_state();
    if (g == nullptr) return;
    CslGlobalOptions& o = g->options;
    const CslCallbacks& cb = inst.callbacks;
    // Kinds 1 and 2 carry the option in the value argument itself.
    if (cb.writeNamedValue != nullptr) {
        (void)cb.writeNamedValue(nullptr, CSL_NAME_DOUBLE_CLICK, nullptr,
                                 reinterpret_cast<const char*>(static_cast<std::intptr_t>(o.double_click)));
        (void)cb.writeNamedValue(nullptr, CSL_NAME_RIGHT_MOUSE, nullptr,
                                 reinterpret_cast<const char*>(static_cast<std::intptr_t>(o.right_mouse)));
    }
    // A profile that cannot be written (-13) keeps its old values; the
    // options in memory are the new ones either way.
    (void)contained([&] {
        // A null path becomes an empty string, because a std::string can't be built from a null
        // pointer.
        const std::string profile = g->profile_path != nullptr ? g->profile_path : "";
        const std::string section = layer_string(kStrGlobalSection);
        // Pairs the string number of each key with its value, for the options stored as yes or no.
        // The message level isn't among them: it is written separately below as a digit.
        const struct {
            std::uint16_t key;
            std::int32_t value;
        } keys[] = {
            {kStrKeyDoubleClick, o.double_click},
            {kStrKeyRightMouse, o.right_mouse},
            {kStrKeyRedizAroz, o.redizaroz},
            {kStrKeyRouteMessages, o.route_messages},
            {kStrKeyPurgeLog, o.purge_log},
            {kStrKeyDisplayUnknowns, o.display_unknowns},
            {kStrKeyRetrieveDblClk, o.retrieve_dblclk},
            {kStrKeyMemSelSaveMsg, o.save_prompt},
            {kStrKeyDatalessNav, o.dataless_nav},
        };
        // Any non-zero value is stored as "1", so an option holding 2 in memory still reaches the
        // profile as "1".
        for (const auto& k : keys)
            (void)w32::write_profile_string(profile, section, layer_string(k.key), k.value != 0 ? "1" : "0");
        // The adapter gets the number as it stands in memory, not the "1" or "0" written to the
        // profile.
        if (cb.setNavigationCheck != nullptr) (void)cb.setNavigationCheck(o.dataless_nav);
        // One character: the level plus '0', as the profile has always held it.
        const char level[2] = {static_cast<char>(o.message_level + '0'), '\0'};
        (void)w32::write_profile_string(profile, section, layer_string(kStrKeyErrorLevel), level);
    });
    // Stands outside the contained step, whose result is dropped, so the threshold follows the new
    // level even when the profile couldn't be written.
    o.message_threshold = threshold_of(o.message_level);
}

namespace {

// Every instance that starts saves the global options.
const bool kHooked = register_instance_hook(
    InstanceEvent::Started, [](CslInstance* inst, std::int32_t) { save_global_options(*inst); });

}  // namespace

}  // namespace cvn::sheet

using namespace cvn::sheet;

// The caller's buffer must fit the item: the message level fills 16 bits, the other items 32. An
// error return leaves the buffer untouched.
CVNSHEET_API int32_t cslGetGlobalOption(uint16_t number, uint16_t item, void* value) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        // The instance only has to exist; the values come from the shared record, whichever number
        // is given.
        CslInstance* inst = find_instance(number);
        if (inst == nullptr) return CSL_UNKNOWN_INSTANCE;
        if (value == nullptr) return CSL_BAD_ITEM;
        const CslGlobalOptions& o = global_state()->options;
        std::int32_t v = 0;
        switch (item) {
            case CSL_GOPT_RIGHT_MOUSE:
                v = o.right_mouse;
                break;
            case CSL_GOPT_DOUBLE_CLICK:
                v = o.double_click;
                break;
            case CSL_GOPT_REDIZAROZ:
                v = o.redizaroz;
                break;
            case CSL_GOPT_MEMBER_SELECT:
                // No stored field stands behind this item: it is accepted and answers 0.
                v = 0;
                break;
            case CSL_GOPT_MESSAGE_LEVEL: {
                // Copied and returned here rather than through v, since the copy at the end would
                // write four bytes into a two-byte buffer.
                const std::int16_t level = o.message_level;
                std::memcpy(value, &level, sizeof level);
                return 0;
            }
            case CSL_GOPT_DISPLAY_UNKNOWNS:
                v = o.display_unknowns;
                break;
            case CSL_GOPT_ROUTE_MESSAGES:
                v = o.route_messages;
                break;
            case CSL_GOPT_PURGE_LOG:
                v = o.purge_log;
                break;
            case CSL_GOPT_RETRIEVE_DBLCLK:
                v = o.retrieve_dblclk;
                break;
            case CSL_GOPT_SAVE_PROMPT:
                v = o.save_prompt;
                break;
            case CSL_GOPT_DATALESS_NAV:
                v = o.dataless_nav;
                break;
            default:
                return CSL_BAD_ITEM;
        }
        // A byte copy, so the untyped pointer needs no particular alignment.
        std::memcpy(value, &v, sizeof v);
        return 0;
    });
}

// A null pointer in the change record means leave that option alone. With only redizaroz pointing
// to 1, that field becomes 1 and the rest keep their values.
CVNSHEET_API int32_t cslSetGlobalOptions(uint16_t number, const CslGlobalOptionsChange* change) {
    return cvn::sheet::guarded([&]() -> cvn::Status {
        CslInstance* inst = find_instance(number);
        if (inst == nullptr) return CSL_UNKNOWN_INSTANCE;
        if (change == nullptr) return CSL_BAD_ITEM;
        CslGlobalOptions& o = global_state()->options;
        {
            // The options are the process's, read by every instance's
            // thread: written under the lock, and only where the value
            // changes (a program that starts an instance a thread sets the
            // same values each time).
            InstanceListHold hold;
            // Tests the pointer before reading through it, so an option left out is never
            // dereferenced.
            const auto set = [](std::int32_t& field, const std::int32_t* v) {
                if (v != nullptr && field != *v) field = *v;
            };
            set(o.double_click, change->double_click);
            set(o.retrieve_dblclk, change->retrieve_dblclk);
            set(o.right_mouse, change->right_mouse);
            set(o.redizaroz, change->redizaroz);
            // Handled apart from set, which takes 32-bit fields only; the rule is the same, null
            // or equal leaves the level as it is.
            if (change->message_level != nullptr && o.message_level != *change->message_level)
                o.message_level = *change->message_level;
            set(o.route_messages, change->route_messages);
            set(o.purge_log, change->purge_log);
            set(o.display_unknowns, change->display_unknowns);
            set(o.save_prompt, change->save_prompt);
            set(o.dataless_nav, change->dataless_nav);
            set(o.persistent_connection, change->persistent_connection);
            set(o.first_retrieval_option, change->first_retrieval_option);
            set(o.second_retrieval_option, change->second_retrieval_option);
        }
        // Runs after the block above has released the lock, so the profile writes and adapter
        // callbacks don't happen under this hold. It runs even when no value changed, and its
        // outcome doesn't alter the 0 returned.
        save_global_options(*inst);
        return 0;
    });
}
