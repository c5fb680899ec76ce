// The process's table of system-layer handles: a map from handle number to
// object under one mutex. Handle numbers grow by 4 from 0x100 and are never
// reused, so an old handle can never name a newer object.
#include "handle_table.hpp"

#include <mutex>
#include <unordered_map>

namespace cvn::sys {
namespace {

struct Table {
    std::mutex mu;
    std::unordered_map<CvnSdHandle, std::shared_ptr<HandleObject>> objects;
    CvnSdHandle next = 0x100;
};

// Never destroyed: handles may still be closed from exit handlers.
Table& table() {
    static Table* t = new Table;
    return *t;
}

}  // namespace

CvnSdHandle add_handle(std::shared_ptr<HandleObject> object) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mu);
    const CvnSdHandle h = t.next;
    t.objects.emplace(h, std::move(object));
    t.next += 4;
    return h;
}

std::shared_ptr<HandleObject> find_handle(CvnSdHandle handle, HandleKind kind) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.objects.find(handle);
    if (it == t.objects.end() || it->second->kind() != kind) return nullptr;
    return it->second;
}

std::shared_ptr<HandleObject> remove_handle(CvnSdHandle handle, HandleKind kind) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.objects.find(handle);
    if (it == t.objects.end() || it->second->kind() != kind) return nullptr;
    std::shared_ptr<HandleObject> out = std::move(it->second);
    t.objects.erase(it);
    return out;
}

}  // namespace cvn::sys
