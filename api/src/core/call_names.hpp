// The opening check of the calls that name an application and a database:
// the context, then the names.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "cvn/api_checks.hpp"
#include "cvn/status.hpp"
#include "cvnapi_base.h"

namespace cvn::api {

// The context check (idle, under `rule`), then the application and
// database names as check_app_db_name checks them, at positions
// first_position, first_position + 1, ...
Status check_call(CvnContextRec* handle, CvnContextRec** ctx, CallRule rule, const char* function,
                  std::initializer_list<const char*> names, std::uint16_t first_position = 2) noexcept;

}  // namespace cvn::api
