// Links of the grid engine's data cells: drill (176), drill to a linked
// region (177), attach an object (178) and delete the objects of a cell
// (180). The cell is the data cell at the first cell of the range list;
// its objects are the annexed objects the model keeps for its members and
// the linked partitions whose area covers it.
#include <algorithm>
#include <bit>

#include "cvn/testserver/grid_engine.hpp"

namespace cvn::testserver::grid {

namespace {

// Answer records of the links.
enum : std::uint16_t {
    kRecPartitions = 50,
    kRecPair = 85,
    kRecMemberName = 86,  // one member name: {byte length, text}
    kRecNameCount = 87,
    kRecObjectCount = 88,
    kRecObjectNumber = 89,
    kRecText = 256,  // {u16 length, text}
};

// Link kinds of record 49.
enum : std::uint16_t { kLinkPartition = 1, kLinkNote = 2, kLinkFile = 3, kLinkUrl = 4, kLinkReport = 5 };

// Annexed object kinds of the model.
enum : std::uint16_t { kAnnexNote = 0, kAnnexFile = 1, kAnnexUrl = 2, kAnnexDrillReport = 1100 };

constexpr std::uint16_t kLinkedPartitionKind = 4;
constexpr std::uint16_t kStorageText = 1;
// The object part of a linked partition's address block: the partition is
// the model's partition at (object number - 1).
constexpr std::uint32_t kPartitionPart = 0xFFFFFFFF;
constexpr std::size_t kPayloadLimit = 0xFFFF;

Bytes u16_payload(std::uint16_t v) {
    cvn::ByteWriter p;
    p.u16(v);
    return p.take_bytes();
}

Bytes pair_payload(std::int32_t a, std::int32_t b) {
    cvn::ByteWriter p;
    p.u32(static_cast<std::uint32_t>(a));
    p.u32(static_cast<std::uint32_t>(b));
    return p.take_bytes();
}

Bytes i32_payload(std::int32_t v) {
    cvn::ByteWriter p;
    p.u32(static_cast<std::uint32_t>(v));
    return p.take_bytes();
}

Bytes kind_payload(std::uint16_t kind, std::size_t count) {
    cvn::ByteWriter p;
    p.u16(kind);
    p.u32(static_cast<std::uint32_t>(count));
    return p.take_bytes();
}

void put_text8(cvn::ByteWriter& p, std::string_view s) {
    s = s.substr(0, 255);
    p.u8(static_cast<std::uint8_t>(s.size()));
    p.raw({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

void put_text16(cvn::ByteWriter& p, std::string_view s) {
    s = s.substr(0, 0xFFFF - 2);
    p.u16(static_cast<std::uint16_t>(s.size()));
    p.raw({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

// The 32-byte cell address block: two cell coordinates, the object part,
// four bytes not used, the object number, four bytes not used.
void put_block(cvn::ByteWriter& p, double coord0, double coord1, std::uint32_t part, std::int32_t number) {
    p.f64(coord0);
    p.f64(coord1);
    p.u32(part);
    p.u32(0);
    p.u32(static_cast<std::uint32_t>(number));
    p.u32(0);
}

Bytes block_payload(const AnnexedObject& a) {
    cvn::ByteWriter p;
    put_block(p, a.coord0, a.coord1, a.object_part, a.number);
    return p.take_bytes();
}

// Entries of one record of a link kind; an entry that would take the
// record past its 65535 bytes is left out.
struct LinkRecord {
    explicit LinkRecord(std::uint16_t t) : type(t) {}

    std::uint16_t type = 0;
    std::size_t count = 0;
    cvn::ByteWriter payload;

    void add(const Bytes& entry) {
        if (payload.size() + entry.size() > kPayloadLimit) return;
        payload.raw(entry);
        ++count;
    }
};

Bytes object_entry(const AnnexedObject& a) {
    cvn::ByteWriter e;
    put_block(e, a.coord0, a.coord1, a.object_part, a.number);
    e.u16(a.storage_flags);
    e.u32(a.modified);
    if (a.kind == kAnnexNote) {
        put_text8(e, a.user);
        put_text16(e, a.text);
    } else {
        put_text8(e, a.description);
        put_text8(e, a.user);
        put_text16(e, a.text);
    }
    return e.take_bytes();
}

bool in_database(const AnnexedObject& a, const Login& login) {
    return same_name(a.app, login.app) && same_name(a.db, login.db);
}

std::vector<std::string> member_names(const OutlineIndex& outline, const Combination& cell) {
    std::vector<std::string> names;
    for (int n : cell) names.push_back(outline.node(n).name);
    return names;
}

const PartitionLogin* partition_login(const Model& model, const Partition& p) {
    for (const PartitionLogin& l : model.partition_logins)
        if (same_name(l.app, p.app) && same_name(l.db, p.db) &&
            same_name(l.partner_server, p.partner_server) && same_name(l.partner_app, p.partner_app) &&
            same_name(l.partner_db, p.partner_db))
            return &l;
    return nullptr;
}

// The head every link answer starts with: the header of an answer without
// cells and an empty dimension list.
void link_head(AnswerWriter& w, const TableRequest& req) {
    w.header(req.first_column, req.first_row, 0, 0);
    w.dimensions({});
}

// The selected data cell's members; a refusal when the selection is on no
// data cell.
std::optional<Combination> selected_cell(CommandScope& s, EngineOutcome& out) {
    const auto at = selected_data_cell(s.request, s.read.layout);
    if (!at) {
        out.refusal = {kMsgNothingSelected, "no data cell selected"};
        return std::nullopt;
    }
    return cell_members(s.outline, s.read.layout, at->first, at->second);
}

// The link answer of a data cell, or nothing when the cell has no links.
std::optional<Bytes> link_answer(CommandScope& s, const Combination& cell) {
    const std::vector<std::string> names = member_names(s.outline, cell);
    const std::string key = object_key(names);
    LinkRecord partitions(kRecPartitions);
    LinkRecord notes(kRecNote);
    LinkRecord files(kRecFile);
    LinkRecord urls(kRecUrl);
    const AnnexedObject* report = nullptr;
    std::int32_t objects = 0;
    for (const AnnexedObject& a : s.model.annexes) {
        if (!in_database(a, s.login) || object_key(a.members) != key) continue;
        ++objects;
        if (a.kind == kAnnexNote) notes.add(object_entry(a));
        if (a.kind == kAnnexFile) files.add(object_entry(a));
        if (a.kind == kAnnexUrl) urls.add(object_entry(a));
        if (a.kind == kAnnexDrillReport && report == nullptr) report = &a;
    }
    for (std::size_t i = 0; i < s.model.partitions.size(); ++i) {
        const Partition& p = s.model.partitions[i];
        if (p.kind != kLinkedPartitionKind || !same_name(p.app, s.login.app) || !same_name(p.db, s.login.db))
            continue;
        const auto area = std::find_if(p.areas.begin(), p.areas.end(), [&](const PartitionArea& a) {
            const MemberSet set(a.text, s.outline);
            return !set.empty() && set.matches(cell, s.outline);
        });
        if (area == p.areas.end()) continue;
        const PartitionLogin* login = partition_login(s.model, p);
        cvn::ByteWriter e;
        put_block(e, 0, 0, kPartitionPart, static_cast<std::int32_t>(i + 1));
        put_text8(e, p.partner_server);
        put_text8(e, area->text);
        put_text8(e, p.partner_app);
        put_text8(e, p.partner_db);
        put_text8(e, login ? login->user : std::string());
        put_text8(e, login ? login->password : std::string());
        partitions.add(e.take_bytes());
    }
    const std::size_t links =
        partitions.count + notes.count + files.count + urls.count + (report != nullptr ? 1 : 0);
    if (links == 0) return std::nullopt;

    AnswerWriter w;
    link_head(w, s.request);
    w.record(kRecCommand, u16_payload(kCmdDrill));
    w.record(kRecPair, pair_payload(0, 0));
    w.record(kRecLinkFlag, i32_payload(static_cast<std::int32_t>(links)));
    const std::uint16_t kinds[] = {kLinkPartition, kLinkNote, kLinkFile, kLinkUrl};
    LinkRecord* records[] = {&partitions, &notes, &files, &urls};
    for (std::size_t k = 0; k < 4; ++k) {
        w.record(kRecLinkKind, kind_payload(kinds[k], records[k]->count));
        if (records[k]->count != 0) w.record(records[k]->type, records[k]->payload.view());
    }
    if (report != nullptr) {
        w.record(kRecLinkKind, kind_payload(kLinkReport, names.size()));
        for (const std::string& n : names) {
            cvn::ByteWriter p;
            put_text16(p, n);
            w.record(kRecText, p.view());
        }
        cvn::ByteWriter p;
        put_text16(p, report->text);
        w.record(kRecText, p.view());
    }
    w.record(kRecNameCount, i32_payload(static_cast<std::int32_t>(names.size())));
    for (const std::string& n : names) {
        cvn::ByteWriter p;
        put_text8(p, n);
        w.record(kRecMemberName, p.view());
    }
    w.record(kRecObjectCount, i32_payload(objects));
    return w.finish();
}

// 176: the link answer of a data cell with links that the login may read;
// otherwise the zoom in at the level whose code character record 49 carries
// ('0' to '6'), with the command's zoom bits.
void drill(CommandScope& s, EngineOutcome& out) {
    const TableRequest& req = s.request;
    std::uint16_t level = '0';
    if (!req.link_kinds.empty()) level = req.link_kinds.front().first;
    if (level < '0' || level > '6') {
        out.refusal = {kMsgMalformedRequest, "drill level " + std::to_string(level)};
        return;
    }
    if (const auto at = selected_data_cell(req, s.read.layout)) {
        // A cell the login may not read shows none of its links.
        const Combination cell = cell_members(s.outline, s.read.layout, at->first, at->second);
        const CellAccess access(s.model, s.login, s.db, s.outline);
        std::optional<Bytes> links;
        if (access.access(cell) != Access::None) links = link_answer(s, cell);
        if (links) {
            out.blocks.push_back(std::move(*links));
            return;
        }
    }
    TableRequest zoom = req;
    zoom.command = static_cast<std::uint16_t>(kCmdZoomIn + (level - '0'));
    out.blocks.push_back(navigation_answer(s, zoom, out.notes));
}

// 177: record 51 carries the address block of a linked-partition link; the
// answer is the request's grid retrieved from the partition's target
// database.
void drill_linked(CommandScope& s, EngineOutcome& out) {
    const TableRequest& req = s.request;
    const Partition* partition = nullptr;
    if (!req.name_blocks.empty()) {
        cvn::ByteReader r(req.name_blocks.front());
        r.take(16);
        const std::uint32_t part = r.u32();
        r.u32();
        const auto number = static_cast<std::int32_t>(r.u32());
        if (part == kPartitionPart && number >= 1 &&
            static_cast<std::size_t>(number) <= s.model.partitions.size()) {
            const Partition& p = s.model.partitions[static_cast<std::size_t>(number - 1)];
            if (p.kind == kLinkedPartitionKind && same_name(p.app, s.login.app) &&
                same_name(p.db, s.login.db))
                partition = &p;
        }
    }
    if (partition == nullptr) {
        out.refusal = {kMsgMalformedRequest, "no linked partition named"};
        return;
    }
    Database* target = s.model.find_database(partition->partner_app, partition->partner_db);
    if (target == nullptr) {
        out.refusal = {kMsgUnknownDatabase, partition->partner_app + ":" + partition->partner_db};
        return;
    }
    Login there = s.login;
    there.app = partition->partner_app;
    there.db = partition->partner_db;
    there.alias_table.clear();
    const OutlineIndex outline(*target);
    const std::string alias_table =
        target->alias_tables.empty() ? std::string() : target->alias_tables.front();
    const ReadOutcome read = read_layout(req, outline, alias_table);
    for (const std::string& name : read.unknown_names)
        out.notes.push_back({kMsgUnknownMemberName, kLevelWarning, name, {}});
    CellStore store(outline, *target);
    const CellAccess access(s.model, there, *target, outline);
    GridContext ctx{req, *target, outline, store, access, alias_table};
    RenderOptions options;
    options.empty_dimensions = true;
    options.lead.emplace_back(kRecCommand, u16_payload(kCmdDrillLinked));
    out.blocks.push_back(render_answer(ctx, read.layout, options));
}

// Reads the object record of an attach: the 32-byte block (the server
// gives the address), the u16 storage flags, an i32, then for a note the
// creator and the text, for a file or URL the description, the creator and
// the path or URL.
bool read_object(std::uint16_t type, const Bytes& payload, AnnexedObject& a) {
    cvn::ByteReader r(payload);
    r.take(32);
    a.storage_flags = r.u16();
    r.u32();
    auto text8 = [&] {
        const std::uint8_t n = r.u8();
        const auto t = r.take(n);
        return std::string(t.begin(), t.end());
    };
    auto text16 = [&] {
        const std::uint16_t n = r.u16();
        const auto t = r.take(n);
        return std::string(t.begin(), t.end());
    };
    if (type == kRecNote) {
        text8();  // the creator: the server stamps its own user
        a.text = text16();
    } else {
        a.description = text8();
        text8();
        a.text = text16();
    }
    return r.ok() && r.remaining() == 0;
}

// Where the model keeps a new object: the cell's coordinates when it has
// objects already, else the next free ones; the next object number.
void store_object(Model& model, AnnexedObject& a) {
    const std::string key = object_key(a.members);
    const auto same_cell =
        std::find_if(model.annexes.begin(), model.annexes.end(), [&](const AnnexedObject& o) {
            return same_name(o.app, a.app) && same_name(o.db, a.db) && object_key(o.members) == key;
        });
    if (same_cell != model.annexes.end()) {
        a.coord0 = same_cell->coord0;
        a.coord1 = same_cell->coord1;
    } else {
        std::vector<double> seen;
        for (const AnnexedObject& o : model.annexes)
            if (std::find(seen.begin(), seen.end(), o.coord0) == seen.end()) seen.push_back(o.coord0);
        a.coord0 = static_cast<double>(seen.size() + 1);
        a.coord1 = a.coord0 * 2;
    }
    a.number = model.next_annex_number++;
    a.id = 1000 + static_cast<std::uint32_t>(a.number);
    a.object_part = static_cast<std::uint32_t>(a.number) % 7;
    a.modified = model.annex_clock;
    a.attributes = 0x0101;
    model.annexes.push_back(a);
}

// A login changes a cell's objects only where it may write the cell.
bool may_write(CommandScope& s, const Combination& cell, EngineOutcome& out) {
    const CellAccess access(s.model, s.login, s.db, s.outline);
    if (access.access(cell) == Access::Write) return true;
    out.refusal = {kMsgNotPermitted, "objects of a cell the login may not write"};
    return false;
}

// 178: the three records 49 {2, 3, 4} name the kind whose value is 1; its
// record 52, 53 or 54 describes the object.
void attach(CommandScope& s, EngineOutcome& out) {
    const TableRequest& req = s.request;
    std::uint16_t code = 0;
    for (const auto& [kind, value] : req.link_kinds)
        if (value == 1 && kind >= kLinkNote && kind <= kLinkUrl) code = code == 0 ? kind : 0xFFFF;
    if (code == 0 || code == 0xFFFF || req.objects.size() != 1 ||
        req.objects.front().first != kRecNote + (code - kLinkNote)) {
        out.refusal = {kMsgMalformedRequest, "no one object to attach"};
        return;
    }
    const std::optional<Combination> cell = selected_cell(s, out);
    if (!cell || !may_write(s, *cell, out)) return;
    AnnexedObject a;
    if (!read_object(req.objects.front().first, req.objects.front().second, a) || a.text.empty()) {
        out.refusal = {kMsgMalformedRequest, "object record"};
        return;
    }
    a.kind = static_cast<std::uint16_t>(code - kLinkNote);  // note 0, file 1, URL 2
    if (a.kind != kAnnexFile) a.storage_flags = kStorageText;
    a.app = s.login.app;
    a.db = s.login.db;
    a.user = s.login.user;
    a.members = member_names(s.outline, *cell);
    store_object(s.model, a);

    AnswerWriter w;
    link_head(w, req);
    w.record(kRecCommand, u16_payload(kCmdAttach));
    w.record(kRecPair, pair_payload(0, 0));
    w.record(kRecNameBlock, block_payload(a));
    w.record(kRecObjectNumber, i32_payload(a.number));
    out.blocks.push_back(w.finish());
}

// 180: deletes every object annexed to the cell; record 85 answers their
// number.
void delete_objects(CommandScope& s, EngineOutcome& out) {
    const std::optional<Combination> cell = selected_cell(s, out);
    if (!cell || !may_write(s, *cell, out)) return;
    const std::string key = object_key(member_names(s.outline, *cell));
    const std::size_t deleted = std::erase_if(s.model.annexes, [&](const AnnexedObject& a) {
        return in_database(a, s.login) && object_key(a.members) == key;
    });
    AnswerWriter w;
    link_head(w, s.request);
    w.record(kRecPair, pair_payload(0, static_cast<std::int32_t>(deleted)));
    out.blocks.push_back(w.finish());
}

}  // namespace

void run_link_command(CommandScope& s, EngineOutcome& out) {
    switch (s.request.command) {
        case kCmdDrill:
            drill(s, out);
            break;
        case kCmdDrillLinked:
            drill_linked(s, out);
            break;
        case kCmdAttach:
            attach(s, out);
            break;
        default:
            delete_objects(s, out);
            break;
    }
}

}  // namespace cvn::testserver::grid
