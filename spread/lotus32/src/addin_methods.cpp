// The add-in object's methods Getmenu, Cvndispatch and Deletemenu and its
// end. They keep the application object the script hands over; the start,
// the dispatch codes and the menu are built on top of them.
#include "addin.hpp"

namespace cvn::lotus32 {

namespace {

// Keeps the application argument (the argument at index i) when it is an
// object reference.
void keep_application(AddinObject& o, const LsxMemberCall& call, std::uint16_t i) {
    if (call.args == nullptr || call.arg_count <= i) return;
    if ((call.args[i].type & LSX_T_BASE_MASK) == LSX_T_OBJECT) o.application = call.args[i].value.ref;
}

}  // namespace

std::int32_t addin_getmenu(AddinObject& o, const LsxMemberCall& call) {
    keep_application(o, call, 0);
    return 0;
}

std::int32_t addin_dispatch(AddinObject& o, const LsxMemberCall& call) {
    keep_application(o, call, 1);
    return 0;
}

std::int32_t addin_deletemenu(AddinObject&, const LsxMemberCall&) {
    return 0;
}

void addin_end(AddinObject& o) {
    o.started = 0;
    o.instance_number = 0;
}

}  // namespace cvn::lotus32
