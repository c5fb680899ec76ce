// The process-wide node name under its own lock.
#include "node_name.hpp"

#include <mutex>

namespace cvn::net {
namespace {

std::mutex& name_lock() {
    static std::mutex lock;
    return lock;
}

std::string& name_text() {
    static std::string text;
    return text;
}

}  // namespace

std::string node_name() {
    std::lock_guard<std::mutex> lock(name_lock());
    return name_text();
}

void set_node_name(std::string_view name) {
    std::lock_guard<std::mutex> lock(name_lock());
    name_text().assign(name.substr(0, kNodeNameMax));
}

}  // namespace cvn::net
