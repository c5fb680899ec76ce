// Outline change files on an application service: the list of files kept
// for a partner site (15711), a file sent back as its item stream (15715),
// a change stream to apply (15716, open-ended) and whole files to apply
// (15713), both answered as started processes, purging change records
// (15714) and resetting the change time of two sites (15717).
#include <algorithm>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kList = 15711;
constexpr std::uint16_t kApplyFiles = 15713;
constexpr std::uint16_t kPurge = 15714;
constexpr std::uint16_t kRead = 15715;
constexpr std::uint16_t kApplyRecs = 15716;
constexpr std::uint16_t kResetTime = 15717;

// The items of a stored change stream, in order. A stored stream that ends
// inside an item stops before it: only whole items are sent.
std::vector<Item> stream_items(const Bytes& stream) {
    std::vector<Item> out;
    cvn::ByteReader r(stream);
    while (r.remaining() >= 4) {
        const std::uint16_t type = r.u16();
        const std::uint16_t length = r.u16();
        const auto data = r.take(length);
        if (!r.ok()) break;
        out.push_back(make_item(type, data));
    }
    return out;
}

void list_changes(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10, kString10, kShort4, kLong6, kLong6, kLong6, kLong6})) return;
    const std::string host = ex.item(0)->str();
    const std::string app = ex.item(1)->str();
    const std::string db = ex.item(2)->str();
    std::vector<std::string> names;
    {
        auto m = ex.model();
        for (const OutlineChangeFile& f : m->outline_changes)
            if (f.host == host && f.app == app && f.db == db) names.push_back(f.name);
    }
    Reply r;
    r.u16s(kShort4, {static_cast<std::uint16_t>(names.size())});
    for (const std::string& n : names) r.str(n);
    ex.reply(r);
}

void read_change_file(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kLong6, kLong6, kLong6, kLong6})) return;
    const std::string name = ex.item(0)->str();
    Bytes stream;
    bool found = false;
    {
        auto m = ex.model();
        for (const OutlineChangeFile& f : m->outline_changes) {
            if (f.name != name) continue;
            stream = f.stream;
            found = true;
            break;
        }
    }
    if (!found) return ex.fail(kMsgObjectMissing, kLevelError, name);
    Reply r;
    for (Item& item : stream_items(stream)) r.add(std::move(item));
    ex.reply(r);
}

void apply_records(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    // The file name, then the change stream; the client follows the process
    // with the process state calls, which find it ended.
    if (ex.item_count() < 2 || ex.item(0)->type != kString10 || ex.item(1)->type != kLong6)
        return ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(kApplyRecs), "change stream");
    ex.reply(Reply());
}

void apply_files(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    const Item* count = ex.item(0);
    const bool sound = count != nullptr && count->type == kShort4 && count->u16() != 0 &&
                       ex.item_count() == static_cast<std::size_t>(count->u16()) + 1 &&
                       std::all_of(ex.request().items.begin() + 1, ex.request().items.end(),
                                   [](const Item& i) { return i.type == kString10; });
    if (!sound) return ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(kApplyFiles), "file names");
    ex.reply(Reply());
}

void purge(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10, kString10, kShort4, kLong6, kShort4})) return;
    ex.reply(Reply());
}

void reset_time(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10, kString10, kShort4, kShort4, kString10, kString10, kString10,
                          kShort4, kShort4}))
        return;
    ex.reply(Reply());
}

}  // namespace

void register_otlchg_requests(HandlerRegistry& registry) {
    registry.add(kList, "list outline change files", Service::Application, list_changes);
    registry.add(kApplyFiles, "apply outline change files", Service::Application, apply_files);
    registry.add(kPurge, "purge outline change files", Service::Application, purge);
    registry.add(kRead, "read outline change file", Service::Application, read_change_file);
    registry.add(kApplyRecs, "apply outline change records", Service::Application, apply_records);
    registry.add(kResetTime, "reset outline change time", Service::Application, reset_time);
}

}  // namespace cvn::testserver
