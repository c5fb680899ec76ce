// The host tests: this machine's name, and whether names name this machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cvn/status.hpp"
#include "cvnsession.h"

namespace cvn::net {

// This machine's name: the node name when set, else the system's host name
// (1042022 reported when it cannot be had), cut to 30 characters. 1003 when
// there is none.
Status local_host(CvnSessionBlock& session, std::string& out);

Status is_local_host(CvnSessionBlock& session, std::string_view host, bool& local);
Status is_same_host(CvnSessionBlock& session, std::string_view host1, std::string_view host2, bool& same);

}  // namespace cvn::net
