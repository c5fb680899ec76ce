// An access ACL of fuzzed bytes, as a file system could hand it over:
// taken only as version 2 with whole entries, and then exactly the entries
// its bytes hold, which the rule of who else may write reads without
// failing.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "access_acl.hpp"
#include "cvn/byte_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto entries = cvn::sys::parse_access_acl(bytes);
    const bool whole =
        size >= 4 && (size - 4) % 8 == 0 && data[0] == 2 && data[1] == 0 && data[2] == 0 && data[3] == 0;
    if (entries.has_value() != whole) std::abort();
    if (!entries) return 0;
    cvn::ByteWriter w;
    w.u32(cvn::sys::kAclVersion);
    for (const cvn::sys::AclEntry& e : *entries) {
        w.u16(e.tag);
        w.u16(e.permissions);
        w.u32(e.id);
    }
    if (w.bytes().size() != size || !std::equal(w.bytes().begin(), w.bytes().end(), data)) std::abort();
    // Owned by a user with no account, so that no group is looked up as a
    // private one: the answer comes from the entries alone.
    struct stat sb {};
    sb.st_uid = 4243;
    sb.st_gid = 4243;
    const auto writer = cvn::sys::acl_writer(*entries, sb, 4243);
    if (writer && writer->tag != cvn::sys::kAclUser && writer->tag != cvn::sys::kAclOwningGroup &&
        writer->tag != cvn::sys::kAclGroup && writer->tag != cvn::sys::kAclOthers)
        std::abort();
    return 0;
}
