// Workspace settings: GET.WORKSPACE, GET.WINDOW, ERROR (function and
// command), ECHO, MESSAGE, CALCULATION and WORKSPACE.
#include "host_impl.hpp"

namespace cvn::excel {

// Reads and changes the application-wide settings held in Host::Impl, with one case per function.
// The queries report what the commands stored: ERROR sets what selectors 38 and 39 read, ECHO sets
// selector 40 and WORKSPACE selector 36. A query with a bad selector still succeeds as a call and
// carries an error value, while ERROR, MESSAGE and CALCULATION answer bad input with XLR_FAILED. A
// function number outside the switch yields -1.
int handle_workspace(Call& c) {
    Host::Impl& h = c.host;
    switch (c.fn) {
        case XLF_GET_WORKSPACE: {
            const auto n = c.num(0);
            if (!n) return c.ok_err(XLE_VALUE);
            switch (static_cast<int>(*n)) {
                case 2:
                    return c.ok_text(h.version);
                case 36:
                    return c.ok_bool(h.drag_drop);
                case 37:
                    if (!h.international) return c.ok_err(XLE_NA);
                    // Country code, decimal separator, thousands separator,
                    // list separator: the host's own short table.
                    h.put_array(c.result, 1, 4,
                                {Value::number(1), Value::str("."), Value::str(","), Value::str(",")});
                    return XLR_OK;
                case 38:
                    return c.ok_num(h.error_checking);
                case 39:
                    if (h.error_macro.empty()) return c.ok_err(XLE_NA);
                    return c.ok_text(h.error_macro);
                case 40:
                    return c.ok_bool(h.screen_updating);
                default:
                    return c.ok_err(XLE_VALUE);
            }
        }
        case XLF_GET_WINDOW: {
            const auto n = c.num(0);
            if (!n || static_cast<int>(*n) != 9) return c.ok_err(XLE_VALUE);
            return c.ok_bool(h.gridlines);
        }
        case XLF_ERROR:
        case XLC_ERROR: {
            const auto v = c.value(0);
            if (!v) return XLR_FAILED;
            // TRUE and FALSE become 1 and 0; a number from 0 to 2 is cut to a whole one, so 1.5 is
            // stored as 1. Bad input returns before the macro below is touched.
            if (v->kind == Value::Kind::Bool)
                h.error_checking = v->boolean ? 1 : 0;
            else if (v->kind == Value::Kind::Number && v->num >= 0 && v->num <= 2)
                h.error_checking = static_cast<int>(v->num);
            else
                return XLR_FAILED;
            if (c.given(1)) h.error_macro = c.text(1).value_or("");
            return c.ok_bool(true);
        }
        case XLF_ECHO: {
            // With no argument the setting toggles; an argument with no boolean reading counts as
            // TRUE.
            h.screen_updating = c.given(0) ? c.boolean(0).value_or(true) : !h.screen_updating;
            return c.ok_bool(true);
        }
        case XLC_MESSAGE: {
            const auto on = c.boolean(0);
            if (!on) return XLR_FAILED;
            h.status_bar = *on ? c.text(1).value_or("") : "";
            return c.ok_bool(true);
        }
        case XLC_CALCULATION: {
            const auto mode = c.num(0);
            // The range is tested before the cut to int, so 2.9 gives mode 2 but 3.5 fails.
            if (!mode || *mode < 1 || *mode > 3) return XLR_FAILED;
            h.calc_mode = static_cast<int>(*mode);
            // Modes 1 and 2 recalculate at once, but only while recalc_depth is 0; otherwise the
            // mode is just stored.
            if (h.calc_mode != 3 && h.recalc_depth == 0) h.recalc();
            return c.ok_bool(true);
        }
        case XLC_WORKSPACE: {
            // Index 14 is the fifteenth argument; without a boolean there the setting stays as it
            // was.
            if (const auto dd = c.boolean(14)) h.drag_drop = *dd;
            return c.ok_bool(true);
        }
        default:
            return -1;
    }
}

}  // namespace cvn::excel
