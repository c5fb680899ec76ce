// The template-mode script builder of cvnv2compat on any sheet text: the
// first bytes choose the operation, the options, the data origin, the
// selection and a pivot's target; the rest is the sheet text. Every build ends in a script, a send text or a
// refusal, and a report script always begins with its setup prefix.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "script_builder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cvn::v2x;
    if (size < 4) return 0;
    CslSheetOptions o{};
    o.indent = static_cast<std::int16_t>(data[1] % 4);
    o.template_retrieval = data[1] & 0x10;
    o.suppress_underscore = data[1] & 0x20;
    o.sort_rows = data[1] & 0x40;
    o.use_aliases = data[1] & 0x80;
    o.currency[0] = (data[2] & 1) != 0 ? 'U' : '\0';
    SheetInput in;
    in.code = static_cast<std::uint16_t>((data[0] & 0x1F) % 12);
    in.origin = CslRange{data[2] >> 4, data[3] >> 4, (data[3] & 1) != 0 ? 1 : 0, 1};
    in.range_rows = data[3] & 0x0F;
    in.has_selection = (data[0] & 0x80) != 0;
    in.selection = CslRange{data[2] & 0x0F, data[3] >> 4, 1, 1};
    in.has_target = (data[0] & 0x40) != 0;
    in.target = CslRange{data[1] & 0x0F, data[2] >> 4, 1, 1};
    char name[] = "\"Boston\"";
    char* remove[] = {name};
    in.remove = remove;
    in.remove_count = 1;
    in.no_interface = (data[0] & 0x20) != 0;
    in.options = &o;
    in.condition = (data[2] & 2) != 0 ? "{ SUPMISSING }" : nullptr;
    in.text = std::string_view(reinterpret_cast<const char*>(data + 4), size - 4);
    const BuiltScript b = build_script(in);
    switch (b.kind) {
        case BuiltScript::Kind::Report:
            if (b.text.rfind("<SETUP ", 0) != 0) std::abort();
            break;
        case BuiltScript::Kind::Refused:
            if (b.refusal < 1 || b.refusal > 6) std::abort();
            if (b.refusal != 5 && o.template_retrieval == 0) std::abort();
            break;
        case BuiltScript::Kind::Send:
        case BuiltScript::Kind::Unsupported:
            break;
    }
    return 0;
}
