// The bytes of a POSIX ACL attribute, read and written field by field.
#include "posix_acl.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "cvn/byte_codec.hpp"

namespace cvn::sys {

namespace {

// The version makes up the head; an entry is 2 + 2 + 4 bytes. The reader's length test and the
// writer's reservation both rest on these sizes.
constexpr std::size_t kHead = 4;
constexpr std::size_t kEntry = 8;

// The tags are single bits but are compared whole, so a mix such as 0x03 is unknown.
bool known_tag(std::uint16_t tag) {
    switch (tag) {
        case kAclUserObj:
        case kAclUser:
        case kAclGroupObj:
        case kAclGroup:
        case kAclMask:
        case kAclOther:
            return true;
        default:
            return false;
    }
}

}  // namespace

const AclEntry* PosixAcl::find(std::uint16_t tag) const noexcept {
    for (const AclEntry& e : entries)
        if (e.tag == tag) return &e;
    return nullptr;
}

// With a mask of 4, a named user's 6 comes out as 4; without a mask it stays 6.
std::uint16_t PosixAcl::effective(const AclEntry& entry) const noexcept {
    if (entry.tag != kAclUser && entry.tag != kAclGroup && entry.tag != kAclGroupObj) return entry.perm;
    const AclEntry* mask = find(kAclMask);
    return mask == nullptr ? entry.perm : static_cast<std::uint16_t>(entry.perm & mask->perm);
}

bool PosixAcl::extended() const noexcept {
    return std::any_of(entries.begin(), entries.end(), [](const AclEntry& e) {
        return e.tag == kAclUser || e.tag == kAclGroup || e.tag == kAclMask;
    });
}

// acl is emptied first and filled only once all entries have been read, so a failure leaves it
// empty, never half read. The order of entries and repeated ids are not judged here;
// posix_acl_valid does that.
bool parse_posix_acl(std::span<const std::uint8_t> bytes, PosixAcl& acl) {
    acl.entries.clear();
    // The first test keeps the subtraction from wrapping below zero. 28 bytes hold three entries,
    // 4 bytes none, and 30 are refused.
    if (bytes.size() < kHead || (bytes.size() - kHead) % kEntry != 0) return false;
    ByteReader r(bytes);
    if (r.u32() != kAclVersion) return false;
    std::vector<AclEntry> entries;
    entries.reserve((bytes.size() - kHead) / kEntry);
    while (r.ok() && !r.at_end()) {
        AclEntry e;
        e.tag = r.u16();
        e.perm = r.u16();
        e.id = r.u32();
        if (!r.ok() || !known_tag(e.tag) || (e.perm & ~(kAclRead | kAclWrite | kAclExecute)) != 0)
            return false;
        entries.push_back(e);
    }
    if (!r.ok()) return false;
    acl.entries = std::move(entries);
    return true;
}

bool parse_posix_acl(std::string_view bytes, PosixAcl& acl) {
    return parse_posix_acl(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        acl);
}

// Writes the entries in the order they stand and checks nothing; posix_acl_valid is the test for
// an ACL the kernel would take.
std::vector<std::uint8_t> posix_acl_bytes(const PosixAcl& acl) {
    ByteWriter w;
    w.reserve_more(kHead + kEntry * acl.entries.size());
    w.u32(kAclVersion);
    for (const AclEntry& e : acl.entries) {
        w.u16(e.tag);
        w.u16(e.perm);
        w.u32(e.id);
    }
    return w.take_bytes();
}

bool posix_acl_valid(const PosixAcl& acl) {
    // The kernel's walk: each tag may follow only those before it in order.
    enum class State { Owner, Users, Groups, Other, Done };
    State state = State::Owner;
    bool needs_mask = false;
    std::set<std::uint32_t> users, groups;
    for (const AclEntry& e : acl.entries) {
        if ((e.perm & ~(kAclRead | kAclWrite | kAclExecute)) != 0) return false;
        switch (e.tag) {
            case kAclUserObj:
                if (state != State::Owner) return false;
                state = State::Users;
                break;
            case kAclUser:
                // insert reports false for an id already there. Users and groups have separate
                // sets, so user 5 and group 5 may stand together.
                if (state != State::Users || e.id == kAclNoId || !users.insert(e.id).second) return false;
                needs_mask = true;
                break;
            case kAclGroupObj:
                if (state != State::Users) return false;
                state = State::Groups;
                break;
            case kAclGroup:
                if (state != State::Groups || e.id == kAclNoId || !groups.insert(e.id).second) return false;
                needs_mask = true;
                break;
            case kAclMask:
                // A mask is accepted without named entries too. After it only the other entry
                // fits, so a named group behind the mask is refused.
                if (state != State::Groups) return false;
                state = State::Other;
                break;
            case kAclOther:
                if (state != State::Other && !(state == State::Groups && !needs_mask)) return false;
                state = State::Done;
                break;
            default:
                return false;
        }
    }
    // An empty list is still at Owner and one without its other entry stops short of Done, so both
    // are invalid.
    return state == State::Done;
}

// For mode 0666 and a default of owner 7, group 5, other 0, the owner becomes 6, other stays 0 and
// the group becomes 4. The mode comes back as 0640, and access is emptied because those bits say
// it all.
void acl_create_mode(const PosixAcl& folder_default, mode_t& mode, PosixAcl& access) {
    // posix_acl_create_masq: each base entry is cut to the mode's bits for
    // it, and the mode to the entry's; the group bits meet the mask where
    // there is one, else the owning group's entry.
    access = folder_default;
    mode_t bits = mode & 0777;
    bool extended = false;
    AclEntry* group = nullptr;
    AclEntry* mask = nullptr;
    for (AclEntry& e : access.entries) {
        switch (e.tag) {
            case kAclUserObj:
                e.perm = static_cast<std::uint16_t>(e.perm & ((bits >> 6) & 7));
                // The inverted class mask keeps the bits of the other classes, so each step
                // narrows only its own three.
                bits &= static_cast<mode_t>(e.perm << 6) | ~static_cast<mode_t>(S_IRWXU);
                break;
            case kAclUser:
            case kAclGroup:
                extended = true;
                break;
            case kAclGroupObj:
                group = &e;
                break;
            case kAclOther:
                e.perm = static_cast<std::uint16_t>(e.perm & (bits & 7));
                bits &= static_cast<mode_t>(e.perm) | ~static_cast<mode_t>(S_IRWXO);
                break;
            case kAclMask:
                mask = &e;
                extended = true;
                break;
            default:
                break;
        }
    }
    // This waits until after the loop because the mask comes behind the owning group's entry. With
    // a mask, the group's entry keeps its permission and the mask alone is cut; the pointers hold
    // because access.entries is not resized meanwhile.
    if (AclEntry* cut = mask != nullptr ? mask : group; cut != nullptr) {
        cut->perm = static_cast<std::uint16_t>(cut->perm & ((bits >> 3) & 7));
        bits &= static_cast<mode_t>(cut->perm << 3) | ~static_cast<mode_t>(S_IRWXG);
    }
    // Bits above 0777, such as set-group-id, pass through unchanged.
    mode = (mode & ~static_cast<mode_t>(0777)) | bits;
    if (!extended) access.entries.clear();
}

}  // namespace cvn::sys
