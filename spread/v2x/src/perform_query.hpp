// One template-mode operation from the layer's arguments to its result:
// positions made relative and restored, the script built, refused or run,
// the answer handed over. The export wraps it with the client API's stream
// and the dump switch read at load; tests give their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cvnv2compat.h"
#include "query_run.hpp"

namespace cvn::v2x {

struct QueryArgs {
    const char* text = nullptr;
    CslRange* range = nullptr;
    CslRange* origin = nullptr;
    const CslRange* selection = nullptr;  // the layer's list: the selection, then a pivot's target
    const CslSheetOptions* options = nullptr;
    const char* condition = nullptr;
    std::uint16_t code = 0;
    char** remove = nullptr;
    std::int32_t remove_count = 0;
    char** answer = nullptr;
};

struct QueryServices {
    ReportStream* stream = nullptr;  // null: nothing can run (-1)
    bool dump = false;               // OutputSpecs
    std::string dump_file;
    std::function<void(std::uint16_t, std::uint16_t)> show;  // a refusal's string and level
};

Status perform_query(const QueryArgs& args, QueryServices& services);

}  // namespace cvn::v2x
