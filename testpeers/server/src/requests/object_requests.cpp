// Server objects: list (11313), info (11301), get (11311, the bytes in
// blocks of at most 1000), put (11303: a first response, the client's
// continuation message with the bytes, a second response), lock (11304),
// unlock (11305), create (11306), delete (11307), copy (11308), rename
// (11309) and temporary objects (11310). An object locked by one user
// cannot be locked, fetched with a lock, stored, renamed or deleted by
// another. Also the logs: get (12100), delete (12101), write (12103) and
// size (12104), the archive object list (11100) and the file list (11312),
// whose files are the stored objects. A database's outline object is
// served from the model until a client stores one (outline_objects.hpp).
#include <algorithm>
#include <cstdio>

#include "cvn/testserver/handler.hpp"
#include "cvn/testserver/messages.hpp"
#include "cvn/testserver/record_item.hpp"
#include "cvn/testserver/outline_file.hpp"
#include "outline_objects.hpp"

namespace cvn::testserver {

namespace {

constexpr std::uint16_t kGetInfo = 11301;
constexpr std::uint16_t kPut = 11303;
constexpr std::uint16_t kLock = 11304;
constexpr std::uint16_t kUnlock = 11305;
constexpr std::uint16_t kCreate = 11306;
constexpr std::uint16_t kDelete = 11307;
constexpr std::uint16_t kCopy = 11308;
constexpr std::uint16_t kRename = 11309;
constexpr std::uint16_t kCreateTemp = 11310;
constexpr std::uint16_t kGet = 11311;
constexpr std::uint16_t kList = 11313;
constexpr std::uint16_t kArchiveList = 11100;
constexpr std::uint16_t kListFiles = 11312;
constexpr std::uint16_t kGetLog = 12100;
constexpr std::uint16_t kDeleteLog = 12101;
constexpr std::uint16_t kWriteLog = 12103;
constexpr std::uint16_t kLogSize = 12104;
constexpr std::uint16_t kKindFileInfo = 76;
constexpr std::uint16_t kFileInfoBytes = 159;

// This server's own numbers for its object refusals.
constexpr std::uint32_t kMsgObjectLocked = 1053015;  // arg 1: object, arg 2: user holding the lock
constexpr std::uint32_t kMsgObjectExists = 1053016;  // arg 1: object

constexpr std::size_t kBlockBytes = 1000;
constexpr std::uint16_t kKindObjectInfo = 52;
constexpr std::uint16_t kObjectInfoBytes = 89;
// Callers below this API version get the object type as a 16-bit item.
constexpr std::uint32_t kApiLongType = 0x50100;

// The four items every object request starts with.
struct ObjectKey {
    std::uint32_t type = 0;
    std::string app;
    std::string db;
    std::string name;
};

ObjectKey key_of(const Exchange& ex, std::size_t first = 0) {
    return {ex.item(first)->u32(), ex.item(first + 1)->str(), ex.item(first + 2)->str(),
            ex.item(first + 3)->str()};
}

// A request of a logged-in client that names an object first (type,
// application, database, name) and holds exactly these item types: its
// login and key. False when it was refused.
bool keyed_request(Exchange& ex, Login& login, std::initializer_list<std::uint16_t> types, ObjectKey& k) {
    if (!ex.require_login(login)) return false;
    if (!ex.expect_items(types)) return false;
    k = key_of(ex);
    return true;
}

Item object_info(const StoredObject& o, std::uint32_t api_version) {
    RecordBuilder b(kKindObjectInfo, kObjectInfoBytes);
    b.str(o.name);
    if (api_version < kApiLongType) {
        b.u16(kShort4, static_cast<std::uint16_t>(o.type));
    } else {
        b.u32(kLong6, o.type);
    }
    b.str(o.app).str(o.db).u32(kLong6, static_cast<std::uint32_t>(o.content.size()));
    b.u8(kFlag9, o.locked_by.empty() ? 0 : 1).str(o.locked_by).u32(kLong6, 0);
    return b.local_time(0, {0, 0, 0, 0, 0, 0, 0}).item();
}

// Why `user` may not change the object, or empty when it may.
std::string held_by_other(const StoredObject& o, const std::string& user) {
    return !o.locked_by.empty() && !same_name(o.locked_by, user) ? o.locked_by : std::string();
}

// A change to an object that no other user's lock holds: change(model,
// object) runs under the model lock; the request is refused when the object
// is missing or another user's lock holds it, else answered empty.
template <class Change>
void change_unheld(Exchange& ex, const Login& login, const ObjectKey& k, Change&& change) {
    bool found = false;
    std::string other;
    {
        auto m = ex.model();
        if (StoredObject* o = m->find_object(k.type, k.app, k.db, k.name)) {
            found = true;
            other = held_by_other(*o, login.user);
            if (other.empty()) change(m, *o);
        }
    }
    if (!found) return ex.fail(kMsgObjectMissing, kLevelError, k.name);
    if (!other.empty()) return ex.fail(kMsgObjectLocked, kLevelError, k.name, other);
    ex.reply(Reply{});
}

void list(Exchange& ex) {
    // type mask (6), application (10), database (10): an empty database
    // lists the objects of every database of the application.
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kLong6, kString10, kString10})) return;
    const std::uint32_t mask = ex.item(0)->u32();
    const std::string app = ex.item(1)->str();
    const std::string db = ex.item(2)->str();
    Reply reply;
    {
        auto m = ex.model();
        for (const StoredObject& o : m->objects) {
            if ((o.type & mask) != 0 && same_name(o.app, app) && (db.empty() || same_name(o.db, db)))
                reply.add(object_info(o, login.api_version));
        }
    }
    ex.reply(reply);
}

void get_info(Exchange& ex) {
    Login login;
    ObjectKey k;
    if (!keyed_request(ex, login, {kLong6, kString10, kString10, kString10}, k)) return;
    std::optional<Item> info;
    {
        auto m = ex.model();
        if (const StoredObject* o = m->find_object(k.type, k.app, k.db, k.name))
            info = object_info(*o, login.api_version);
    }
    if (!info) return ex.fail(kMsgObjectMissing, kLevelError, k.name);
    ex.reply(Reply().add(*info));
}

void get(Exchange& ex) {
    // type, application, database, object, lock flag (9)
    Login login;
    ObjectKey k;
    if (!keyed_request(ex, login, {kLong6, kString10, kString10, kString10, kFlag9}, k)) return;
    const bool lock = ex.item(4)->u8() != 0;
    Bytes content;
    std::string other;
    bool found = false;
    {
        auto m = ex.model();
        StoredObject* o = m->find_object(k.type, k.app, k.db, k.name);
        // A database's outline object that no client has stored is the
        // model's outline; a lock on it is kept by an object without content.
        const Database* outline =
            o == nullptr || o->content.empty() ? outline_database(*m, k.type, k.app, k.db, k.name) : nullptr;
        if (o == nullptr && outline != nullptr && lock) {
            m->objects.push_back(
                StoredObject{k.type, m->find_application(k.app)->name, outline->name, outline->name, {}, {}});
            o = &m->objects.back();
        }
        if (o != nullptr || outline != nullptr) {
            found = true;
            if (lock) other = held_by_other(*o, login.user);
            if (lock && other.empty()) o->locked_by = login.user;
            content = outline != nullptr ? write_outline_file(m->find_application(k.app)->name, *outline)
                                         : o->content;
        }
    }
    if (!found) return ex.fail(kMsgObjectMissing, kLevelError, k.name);
    if (!other.empty()) return ex.fail(kMsgObjectLocked, kLevelError, k.name, other);
    Reply reply;
    for (std::size_t at = 0; at < content.size(); at += kBlockBytes) {
        const std::size_t n = std::min(kBlockBytes, content.size() - at);
        reply.u16s(kShort4, {static_cast<std::uint16_t>(n)});
        reply.binary(std::span<const std::uint8_t>(content.data() + at, n));
    }
    ex.reply(reply);
}

// Pairs of count and block items, at most 1000 bytes a block.
Reply block_stream(const Bytes& content) {
    Reply reply;
    for (std::size_t at = 0; at < content.size(); at += kBlockBytes) {
        const std::size_t n = std::min(kBlockBytes, content.size() - at);
        reply.u16s(kShort4, {static_cast<std::uint16_t>(n)});
        reply.binary(std::span<const std::uint8_t>(content.data() + at, n));
    }
    return reply;
}

// The object bytes of a put's continuation message: count and block pairs,
// each block exactly its count. False for anything else.
bool object_stream(const Message& msg, Bytes& out) {
    const auto& items = msg.items;
    if (items.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < items.size(); i += 2) {
        if (items[i].type != kShort4 || items[i].data.size() != 2 || items[i + 1].type != kBinary12)
            return false;
        if (items[i].u16() != items[i + 1].data.size() || items[i].u16() > kBlockBytes) return false;
        out.insert(out.end(), items[i + 1].data.begin(), items[i + 1].data.end());
    }
    return true;
}

void put(Exchange& ex) {
    // type, application, database, object, unlock flag (9); then the bytes
    Login login;
    ObjectKey k;
    if (!keyed_request(ex, login, {kLong6, kString10, kString10, kString10, kFlag9}, k)) return;
    const bool unlock = ex.item(4)->u8() != 0;
    std::string other;
    {
        auto m = ex.model();
        if (const StoredObject* o = m->find_object(k.type, k.app, k.db, k.name))
            other = held_by_other(*o, login.user);
    }
    if (!other.empty()) return ex.fail(kMsgObjectLocked, kLevelError, k.name, other);
    ex.reply(Reply{});
    Message msg;
    if (!ex.read_continuation(msg)) return;
    Bytes content;
    if (msg.has_request_block || !object_stream(msg, content)) {
        return ex.fail(kMsgMalformedRequest, kLevelError, std::to_string(kPut), "object stream");
    }
    {
        auto m = ex.model();
        StoredObject* o = m->find_object(k.type, k.app, k.db, k.name);
        if (o == nullptr) {
            m->objects.push_back(StoredObject{k.type, k.app, k.db, k.name, {}, {}});
            o = &m->objects.back();
        }
        // A lock taken by another user meanwhile still wins.
        other = held_by_other(*o, login.user);
        if (other.empty()) {
            o->content = std::move(content);
            if (unlock) o->locked_by.clear();
        }
    }
    if (!other.empty()) return ex.fail(kMsgObjectLocked, kLevelError, k.name, other);
    ex.reply(Reply{});
}

// Lock and unlock: the lock is the user's; another user's lock refuses both.
void lock_or_unlock(Exchange& ex, bool lock) {
    Login login;
    ObjectKey k;
    if (!keyed_request(ex, login, {kLong6, kString10, kString10, kString10}, k)) return;
    change_unheld(ex, login, k,
                  [&](LockedModel&, StoredObject& o) { o.locked_by = lock ? login.user : std::string(); });
}

void create(Exchange& ex) {
    Login login;
    ObjectKey k;
    if (!keyed_request(ex, login, {kLong6, kString10, kString10, kString10}, k)) return;
    bool exists = false;
    {
        auto m = ex.model();
        exists = m->find_object(k.type, k.app, k.db, k.name) != nullptr;
        if (!exists) m->objects.push_back(StoredObject{k.type, k.app, k.db, k.name, {}, {}});
    }
    if (exists) return ex.fail(kMsgObjectExists, kLevelError, k.name);
    ex.reply(Reply{});
}

void remove(Exchange& ex) {
    Login login;
    ObjectKey k;
    if (!keyed_request(ex, login, {kLong6, kString10, kString10, kString10}, k)) return;
    change_unheld(ex, login, k, [](LockedModel& m, StoredObject& o) {
        m->objects.erase(m->objects.begin() + (&o - m->objects.data()));
    });
}

void rename(Exchange& ex) {
    // type, application, database, old name, new name
    Login login;
    ObjectKey k;
    if (!keyed_request(ex, login, {kLong6, kString10, kString10, kString10, kString10}, k)) return;
    const std::string to = ex.item(4)->str();
    bool found = false;
    bool exists = false;
    std::string other;
    {
        auto m = ex.model();
        exists = m->find_object(k.type, k.app, k.db, to) != nullptr;
        if (StoredObject* o = m->find_object(k.type, k.app, k.db, k.name)) {
            found = true;
            other = held_by_other(*o, login.user);
            if (other.empty() && !exists) o->name = to;
        }
    }
    if (!found) return ex.fail(kMsgObjectMissing, kLevelError, k.name);
    if (!other.empty()) return ex.fail(kMsgObjectLocked, kLevelError, k.name, other);
    if (exists) return ex.fail(kMsgObjectExists, kLevelError, to);
    ex.reply(Reply{});
}

void copy(Exchange& ex) {
    // type; source and destination application, database and object (10 each)
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kLong6, kString10, kString10, kString10, kString10, kString10, kString10})) return;
    const std::uint32_t type = ex.item(0)->u32();
    const ObjectKey from{type, ex.item(1)->str(), ex.item(3)->str(), ex.item(5)->str()};
    const ObjectKey to{type, ex.item(2)->str(), ex.item(4)->str(), ex.item(6)->str()};
    bool found = false;
    std::string other;
    {
        auto m = ex.model();
        if (const StoredObject* o = m->find_object(type, from.app, from.db, from.name)) {
            found = true;
            Bytes content = o->content;
            StoredObject* d = m->find_object(type, to.app, to.db, to.name);
            if (d != nullptr) other = held_by_other(*d, login.user);
            if (other.empty()) {
                if (d == nullptr) {
                    m->objects.push_back(StoredObject{type, to.app, to.db, to.name, {}, {}});
                    d = &m->objects.back();
                }
                d->content = std::move(content);
            }
        }
    }
    if (!found) return ex.fail(kMsgObjectMissing, kLevelError, from.name);
    if (!other.empty()) return ex.fail(kMsgObjectLocked, kLevelError, to.name, other);
    ex.reply(Reply{});
}

void create_temp(Exchange& ex) {
    // type, application, database; answers the new object's name
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kLong6, kString10, kString10})) return;
    const std::uint32_t type = ex.item(0)->u32();
    const std::string app = ex.item(1)->str();
    const std::string db = ex.item(2)->str();
    std::string name;
    {
        auto m = ex.model();
        for (std::uint32_t n = 10000000; n <= 99999999; ++n) {
            name = std::to_string(n);
            if (m->find_object(type, app, db, name) == nullptr) break;
        }
        m->objects.push_back(StoredObject{type, app, db, name, {}, {}});
    }
    ex.reply(Reply().str(name));
}

// The log of an application that exists, or the server's for "". False
// when the application is unknown (and the request refused).
bool log_key(Exchange& ex, const std::string& app, std::string& key) {
    if (app.empty()) {
        key.clear();
        return true;
    }
    {
        auto m = ex.model();
        if (const Application* a = m->find_application(app)) {
            key = a->name;
            return true;
        }
    }
    ex.fail(kMsgUnknownApplication, kLevelError, app);
    return false;
}

void get_log(Exchange& ex) {
    // application (10), a value for the server (6)
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kLong6})) return;
    std::string key;
    if (!log_key(ex, ex.item(0)->str(), key)) return;
    std::string text;
    {
        auto m = ex.model();
        if (auto it = m->logs.find(key); it != m->logs.end()) text = it->second;
    }
    ex.reply(block_stream(Bytes(text.begin(), text.end())));
}

void delete_log(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10})) return;
    std::string key;
    if (!log_key(ex, ex.item(0)->str(), key)) return;
    ex.model()->logs.erase(key);
    ex.reply(Reply{});
}

void write_log(Exchange& ex) {
    // text (10), flag (9): the text becomes a line of the server's log
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kFlag9})) return;
    ex.model()->logs[""] += ex.item(0)->str() + "\n";
    ex.reply(Reply{});
}

void log_size(Exchange& ex) {
    // application (10), flag (9)
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kFlag9})) return;
    std::string key;
    if (!log_key(ex, ex.item(0)->str(), key)) return;
    std::uint32_t size = 0;
    {
        auto m = ex.model();
        if (auto it = m->logs.find(key); it != m->logs.end())
            size = static_cast<std::uint32_t>(it->second.size());
    }
    ex.reply(Reply().u32(kLong6, size));
}

void archive_list(Exchange& ex) {
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({})) return;
    std::vector<std::string> names;
    {
        auto m = ex.model();
        names = m->archive_objects;
    }
    std::string text;
    for (const std::string& n : names) text += n + "\n";
    ex.reply(Reply().u16s(kShort4, {static_cast<std::uint16_t>(names.size())}).str(text));
}

void list_files(Exchange& ex) {
    // application (10), database (10), a value for the server (6); "" lists
    // every application or database
    Login login;
    if (!ex.require_login(login)) return;
    if (!ex.expect_items({kString10, kString10, kLong6})) return;
    const std::string app = ex.item(0)->str();
    const std::string db = ex.item(1)->str();
    std::vector<StoredObject> files;
    {
        auto m = ex.model();
        for (const StoredObject& o : m->objects) {
            if ((app.empty() || same_name(o.app, app)) && (db.empty() || same_name(o.db, db)))
                files.push_back(o);
        }
    }
    Reply reply;
    reply.u16s(kShort4, {static_cast<std::uint16_t>(files.size())});
    std::uint32_t number = 0;
    for (const StoredObject& o : files) {
        RecordBuilder b(kKindFileInfo, kFileInfoBytes);
        b.str(o.app).str(o.db).u32(kLong6, 1).u32(kLong6, o.locked_by.empty() ? 0 : 2);
        b.str(o.app + "\\" + o.db + "\\" + o.name).u32(kLong6, static_cast<std::uint32_t>(o.content.size()));
        b.u32(kLong6, ++number).u32(kLong6, static_cast<std::uint32_t>(files.size()));
        reply.add(b.item());
    }
    ex.reply(reply);
}

}  // namespace

void register_object_requests(HandlerRegistry& registry) {
    registry.add(kList, "list objects", Service::Agent, list);
    registry.add(kGetInfo, "object info", Service::Agent, get_info);
    registry.add(kGet, "get object", Service::Agent, get);
    registry.add(kPut, "put object", Service::Agent, put);
    registry.add(kLock, "lock object", Service::Agent, [](Exchange& ex) { lock_or_unlock(ex, true); });
    registry.add(kUnlock, "unlock object", Service::Agent, [](Exchange& ex) { lock_or_unlock(ex, false); });
    registry.add(kCreate, "create object", Service::Agent, create);
    registry.add(kDelete, "delete object", Service::Agent, remove);
    registry.add(kRename, "rename object", Service::Agent, rename);
    registry.add(kCopy, "copy object", Service::Agent, copy);
    registry.add(kCreateTemp, "create temporary object", Service::Agent, create_temp);
    registry.add(kArchiveList, "list archive objects", Service::Agent, archive_list);
    registry.add(kListFiles, "list files", Service::Agent, list_files);
    registry.add(kGetLog, "get log", Service::Agent, get_log);
    registry.add(kDeleteLog, "delete log", Service::Agent, delete_log);
    registry.add(kWriteLog, "write to log", Service::Agent, write_log);
    registry.add(kLogSize, "log size", Service::Agent, log_size);
}

}  // namespace cvn::testserver
