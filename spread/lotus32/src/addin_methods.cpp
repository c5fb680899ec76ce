// The add-in object's methods Getmenu, Cvndispatch and Deletemenu. They
// keep the application object the script hands over; Cvndispatch runs the
// dispatch code on the sheet the script names.
#include <string>

#include "addin.hpp"
#include "addin_object.hpp"
#include "menu.hpp"

namespace cvn::lotus32 {

namespace {

// Keeps the application argument (the argument at index i) when it is an
// object reference.
void keep_application(AddinObject& o, const LsxMemberCall& call, std::uint16_t i) {
    if (call.args == nullptr || call.arg_count <= i) return;
    if ((call.args[i].type & LSX_T_BASE_MASK) == LSX_T_OBJECT) o.application = call.args[i].value.ref;
}

}  // namespace

// Getmenu(application, callback object): the menu items call back the
// object given.
Status addin_getmenu(AddinObject& o, const LsxMemberCall& call) {
    keep_application(o, call, 0);
    LsxObjectRef callback{};
    if (call.args != nullptr && call.arg_count > 1 && (call.args[1].type & LSX_T_BASE_MASK) == LSX_T_OBJECT)
        callback = call.args[1].value.ref;
    build_menu(o, callback);
    return 0;
}

// Cvndispatch(code, application, sheet text): the command's own result
// is not passed back to the script.
Status addin_dispatch(AddinObject& o, const LsxMemberCall& call) {
    keep_application(o, call, 1);
    if (call.args == nullptr || call.arg_count < 1) return 0;
    const LsxArg& code = call.args[0];
    std::int32_t number = 0;
    switch (code.type & LSX_T_BASE_MASK) {
        case LSX_T_INTEGER:
        case LSX_T_BOOLEAN:
            number = code.value.i16;
            break;
        case LSX_T_LONG:
            number = code.value.i32;
            break;
        default:
            return 0;
    }
    // The sheet text: an engine string or a text by address; anything
    // else is no text.
    std::string text;
    const char* sheet = nullptr;
    if (call.arg_count >= 3 && (call.args[2].type & LSX_TF_MISSING) == 0) {
        const LsxArg& a = call.args[2];
        if ((a.type & LSX_T_BASE_MASK) == LSX_T_STRING && a.value.str != 0) {
            text = string_text(a.value.str);
            sheet = text.c_str();
        } else if ((a.type & LSX_T_BASE_MASK) == LSX_T_TEXTREF && a.value.ptr != nullptr) {
            sheet = static_cast<const char*>(a.value.ptr);
        }
    }
    (void)run_dispatch(o, number, sheet);
    return 0;
}

// Deletemenu(application): the menu bar comes from the application given.
Status addin_deletemenu(AddinObject& o, const LsxMemberCall& call) {
    keep_application(o, call, 0);
    remove_menu(o, o.application);
    return 0;
}

}  // namespace cvn::lotus32
