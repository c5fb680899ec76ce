// 1-2-3's menu bar as a product object: top-level items with their menus;
// items and separators added at positions (-1 appends, -2 is the place
// before the bar's last top-level menu for adding, fetching and removing),
// removed, checked and unchecked (items counted from 1). An item's texts
// come as engine strings or as narrow text, told apart by their type word.
#include "app_impl.hpp"
#include "host_impl.hpp"

namespace cvn::lotus {

namespace {

constexpr std::uint32_t kMenuBarId = 1;

}  // namespace

// Drops each '&', doubled ones included: "&File" becomes "File", and "A && B" becomes "A  B" with
// two spaces.
std::string strip_ampersands(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != '&') out.push_back(c);
    }
    return out;
}

// Serves one method call on the menu named by menu_id; serve passes it here with the result
// already cleared. The position in argument 1 is read before the member is looked at, so each
// member needs one. Adding, fetching and removing count from 0, while checking and unchecking
// count from 1.
std::int32_t Lotus123::Impl::menu_member(std::uint32_t menu_id, LsxMemberCall& call, std::int32_t message) {
    const auto fail = [&](const std::string& why, std::int32_t status = LSX_ERR_FAILED) {
        refuse("menu " + member_hex(call.member_id) + ": " + why);
        return status;
    };
    const auto found = menus.find(menu_id);
    if (found == menus.end()) return fail("the menu is gone", LSX_ERR_BAD_HANDLE);
    std::vector<MenuItem>& items = found->second.items;
    // Menus answer method calls only; a get or put is refused before any argument is read.
    if (message != LSX_CM_CALL) return fail("no property is served");
    // The flag bits are masked off first, and only 16-bit and 32-bit integers count as a position.
    // A missing argument or another type gives no value, which the caller reports as a type error.
    const auto position = [&]() -> std::optional<std::int64_t> {
        if (call.arg_count < 1) return std::nullopt;
        const LsxArg& a = call.args[0];
        if ((a.type & LSX_T_BASE_MASK) == LSX_T_LONG) return a.value.i32;
        if ((a.type & LSX_T_BASE_MASK) == LSX_T_INTEGER) return a.value.i16;
        return std::nullopt;
    };
    const auto p = position();
    if (!p) return fail("a position is expected", LSX_ERR_BAD_TYPE);
    const auto size = static_cast<std::int64_t>(items.size());
    // Where an item is added: -1 at the end, -2 before the last, else at p;
    // a position past the end appends, as the host's menus do.
    const auto insert_at = [&]() -> std::optional<std::size_t> {
        // With three items, -1 gives index 3, -2 gives index 2 and 7 gives index 3, while -3 is
        // refused.
        if (*p == -1 || *p > size) return items.size();
        if (*p == -2) return size > 0 ? items.size() - 1 : 0;
        if (*p < 0) return std::nullopt;
        return static_cast<std::size_t>(*p);
    };
    // Which item a position names: -1 the last, -2 the one before it.
    const auto existing = [&]() -> std::optional<std::size_t> {
        // With four items, -2 gives index 2. That is the item insert_at(-2) has just put in when
        // there were three, so an extension can add at -2 and then fetch or remove with the same
        // -2.
        std::int64_t i = *p;
        if (*p == -1) i = size - 1;
        if (*p == -2) i = size - 2;
        if (i < 0 || i >= size) return std::nullopt;
        return static_cast<std::size_t>(i);
    };
    switch (call.member_id) {
        case member::kAddItem: {
            const auto at = insert_at();
            if (!at) return fail("position " + std::to_string(*p) + " is outside the menu");
            if (call.arg_count < 5) return fail("five arguments are expected", LSX_ERR_BAD_RECORD);
            // The texts are arguments 2, 3 and 5 counted from 1; argument 4, between them, is the
            // callback object. All are checked before the menu changes, so a refused call leaves
            // it as it was.
            std::string texts[3];
            const std::size_t text_args[3] = {1, 2, 4};
            for (std::size_t k = 0; k < 3; ++k) {
                const LsxArg& a = call.args[text_args[k]];
                std::optional<std::string> v;
                if ((a.type & LSX_T_BASE_MASK) == LSX_T_STRING) {
                    v = host.string_text(a.value.str);
                } else if ((a.type & LSX_T_BASE_MASK) == LSX_T_TEXTREF) {
                    v = read_text(static_cast<const char*>(a.value.ptr));
                } else {
                    return fail("argument " + std::to_string(text_args[k] + 1) + " is no text (type word " +
                                    std::to_string(a.type) + ")",
                                LSX_ERR_BAD_TYPE);
                }
                // An engine string that is no longer live, or narrow text that cannot be read,
                // ends the call here.
                if (!v) return fail("argument " + std::to_string(text_args[k] + 1) + " is no live text");
                texts[k] = *v;
            }
            if ((call.args[3].type & LSX_T_BASE_MASK) != LSX_T_OBJECT)
                return fail("argument 4 is no object", LSX_ERR_BAD_TYPE);
            MenuItem item;
            item.text = texts[0];
            item.status = texts[1];
            item.sub = texts[2];
            // Only the reference's two words are kept; no use is added to the object here.
            item.callback = call.args[3].value.ref;
            // An item on the bar gets a menu of its own at once, and the bare index expression
            // creates its empty entry. Items of other menus keep no submenu, so kItemMenu answers
            // the null reference for them.
            if (menu_id == kMenuBarId) {
                item.submenu = next_menu++;
                menus[item.submenu];
            }
            menus[menu_id].items.insert(menus[menu_id].items.begin() + static_cast<std::ptrdiff_t>(*at),
                                        std::move(item));
            return LSX_OK;
        }
        case member::kAddSeparator: {
            const auto at = insert_at();
            if (!at) return fail("position " + std::to_string(*p) + " is outside the menu");
            MenuItem item;
            item.separator = true;
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(*at), std::move(item));
            return LSX_OK;
        }
        case member::kRemoveItem: {
            const auto at = existing();
            if (!at) return fail("no item at position " + std::to_string(*p));
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(*at));
            return LSX_OK;
        }
        // A position with no item, or an item without a menu, is answered with the null reference
        // and LSX_OK, so the caller has to test the reference and not the status.
        case member::kItemMenu: {
            const auto at = existing();
            if (!at || items[*at].submenu == 0) {
                call.result.type = LSX_T_OBJECT;
                call.result.value.ref = {0, 0};
                return LSX_OK;
            }
            call.result.type = LSX_T_OBJECT;
            // Menu references are stable: hand_out gives the same word each time the same submenu
            // is fetched.
            call.result.value.ref = hand_out({ProductKind::Menu, 0, 0, {}, items[*at].submenu});
            return LSX_OK;
        }
        case member::kCheckItem:
        case member::kUncheckItem: {
            // The special positions -1 and -2 do not work here. Position 1 is items[0], and 0 is
            // refused.
            if (*p < 1 || *p > size) return fail("no item " + std::to_string(*p));
            items[static_cast<std::size_t>(*p - 1)].checked = call.member_id == member::kCheckItem;
            return LSX_OK;
        }
        default:
            return fail("call of an unknown member");
    }
}

// Writes one line for each top-level item and an indented, numbered line for each entry of its
// menu, such as "  2 Save [checked] (status) -> sub". Status, sub and the check mark appear only
// when set.
std::string Lotus123::Impl::dump_menus() const {
    std::string out;
    const auto it = menus.find(kMenuBarId);
    if (it == menus.end()) return out;
    for (const MenuItem& top : it->second.items) {
        out += top.text;
        if (!top.status.empty()) out += " (" + top.status + ")";
        if (!top.sub.empty()) out += " -> " + top.sub;
        out += "\n";
        // Uses find, since this method is const and must not create an entry for a menu that does
        // not exist.
        const auto sub = menus.find(top.submenu);
        if (sub == menus.end()) continue;
        int n = 0;
        for (const MenuItem& item : sub->second.items) {
            // Separators take a number too, so the printed number is the position kCheckItem
            // expects: after an item and a separator, the next item is 3.
            out += "  " + std::to_string(++n) + " ";
            if (item.separator) {
                out += "----\n";
                continue;
            }
            out += item.text;
            if (item.checked) out += " [checked]";
            if (!item.status.empty()) out += " (" + item.status + ")";
            if (!item.sub.empty()) out += " -> " + item.sub;
            out += "\n";
        }
    }
    return out;
}

}  // namespace cvn::lotus
