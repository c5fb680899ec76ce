// The process-wide node name: the host name this machine answers to, set by
// corvane.cfg's NodeName and read by the host tests. Guarded by its own lock.
#pragma once

#include <string>
#include <string_view>

namespace cvn::net {

inline constexpr std::size_t kNodeNameMax = 30;  // characters, without the NUL

// The node name, empty until NodeName sets it.
std::string node_name();
// Sets the node name, cut to 30 characters.
void set_node_name(std::string_view name);

}  // namespace cvn::net
