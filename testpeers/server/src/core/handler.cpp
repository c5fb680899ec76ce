// The handler registry, replies and the request checks handlers share.
#include "cvn/testserver/handler.hpp"

#include "cvn/testserver/messages.hpp"

namespace cvn::testserver {

Reply& Reply::add(Item item) {
    items_.push_back(std::move(item));
    return *this;
}

Reply& Reply::note(std::uint32_t number, std::uint16_t level, std::string_view arg1, std::string_view arg2) {
    // Only levels below 4 can sit among the items; an error ends the exchange.
    if (level >= kLevelError) level = kLevelWarning;
    return add(make_server_message(number, level, arg1, arg2));
}

// Leaves out server messages just as read_message does when it compares its count with the header,
// so the two counts can agree.
std::uint16_t Reply::counted_items() const noexcept {
    std::uint16_t n = 0;
    for (const Item& i : items_)
        if (i.type != kServerMessage200) ++n;
    return n;
}

// A second add for the same code replaces the entry, including any wrapper put around the earlier
// handler.
void HandlerRegistry::add(std::uint16_t code, std::string name, Service service, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[code] = Entry{std::move(name), service, std::move(handler)};
}

void HandlerRegistry::mark_secret(std::uint16_t code, std::vector<std::size_t> items) {
    // The lock is left to mark_secret_by; taking the mutex here as well would deadlock, since
    // std::mutex is not recursive.
    mark_secret_by(code, [items = std::move(items)](const std::vector<Item>&) { return items; });
}

void HandlerRegistry::mark_secret_by(std::uint16_t code, SecretPositions positions) {
    std::lock_guard<std::mutex> lock(mutex_);
    secrets_[code] = std::move(positions);
}

std::vector<std::size_t> HandlerRegistry::secret_items(std::uint16_t code,
                                                       const std::vector<Item>& items) const {
    SecretPositions positions;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = secrets_.find(code);
        if (it == secrets_.end()) return {};
        // The function is copied out and called after the lock is gone, so it may use the registry
        // itself and a slow one holds nobody up.
        positions = it->second;
    }
    return positions(items);
}

void HandlerRegistry::mark_plain(std::uint16_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    plain_.insert(code);
}

bool HandlerRegistry::plain(std::uint16_t code) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return plain_.count(code) != 0;
}

// Returns a copy, so the caller can run the handler without the lock, and a later add or wrap does
// not change it under way.
std::optional<HandlerRegistry::Entry> HandlerRegistry::find(std::uint16_t code) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(code);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

// The code must already be registered; otherwise nothing is wrapped and the result is false.
// Wrapping twice nests, with the latest wrapper called first.
bool HandlerRegistry::wrap(std::uint16_t code, Around around) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(code);
    if (it == entries_.end()) return false;
    // The old handler is moved into the closure before the closure takes its place. around decides
    // whether and when original runs.
    it->second.handler = [around = std::move(around), original = std::move(it->second.handler)](Exchange& x) {
        around(x, original);
    };
    return true;
}

std::vector<std::uint16_t> HandlerRegistry::codes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint16_t> out;
    for (const auto& [code, e] : entries_) out.push_back(code);
    return out;
}

// Count and order must match exactly. On false the failure has already been reported through fail,
// with positions counted from 1, so the caller should just return.
bool Exchange::expect_items(std::initializer_list<std::uint16_t> types) {
    const auto& items = request().items;
    std::string what;
    if (items.size() != types.size()) {
        what = "expected " + std::to_string(types.size()) + " items, got " + std::to_string(items.size());
    } else {
        std::size_t i = 0;
        for (std::uint16_t t : types) {
            if (items[i].type != t) {
                what = "item " + std::to_string(i + 1) + " has type " + std::to_string(items[i].type) +
                       ", expected " + std::to_string(t);
                break;
            }
            ++i;
        }
    }
    if (what.empty()) return true;
    fail(kMsgMalformedRequest, kLevelError, std::to_string(request().request_code), what);
    return false;
}

bool Exchange::require_login(Login& out) {
    {
        auto m = model();
        if (const Login* l = m->find_login(request().login_key)) {
            // A copy, because the pointer into the model should not be used once m is gone. The
            // inner block also releases m before fail is called.
            out = *l;
            return true;
        }
    }
    fail(kMsgNotLoggedIn, kLevelError);
    return false;
}

}  // namespace cvn::testserver
