// What the annexed object calls share: the descriptor's wire form, the
// packed member combination, the request routines behind the exports (one
// exchange each with the active application's service), the two sort
// orders and the file object steps (temporary object, final name, removal).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cvn/session.hpp"
#include "cvn/status.hpp"
#include "cvnapi_annex.h"
#include "cvnapi_base.h"

namespace cvn::api::annex {

inline constexpr std::uint16_t kLinkRequest = 15401;
inline constexpr std::uint16_t kDeleteLinkRequest = 15402;
inline constexpr std::uint16_t kUpdateLinkRequest = 15403;
inline constexpr std::uint16_t kGetRequest = 15404;
inline constexpr std::uint16_t kCatalogRequest = 15405;
inline constexpr std::uint16_t kDeleteCellRequest = 15406;
inline constexpr std::uint16_t kListRequest = 15407;
inline constexpr std::uint16_t kPurgeRequest = 15408;

// Name under which a file object is removed after a descriptor went.
inline constexpr const char* kRemoveName = "CvnRemoveANX";

// A member combination packed for the wire: each name with its NUL, one
// after the other, in a zeroed block of count x 81 bytes.
struct PackedNames {
    cvn::net::SessionPtr<std::uint8_t> block{nullptr, cvn::net::SessionFree{}};
    std::uint32_t length = 0;
};

// Member count 0 or above the instance's maximum buffer size / 81:
// 1030713 with the count.
Status check_member_count(CvnContextRec& ctx, std::uint32_t count);
Status pack_names(CvnSessionBlock& session, std::uint32_t count, const char (*names)[CVN_ANX_MEMBER_LEN],
                  PackedNames& out);

// Each text of the descriptor must end within its field (a note within 600
// bytes, a text within 512, a description within 80), or it cannot travel:
// 1040013 at level 6, as the record writer would answer, before anything is
// sent.
Status check_texts(CvnSessionBlock& session, const CvnAnxDescriptor& d);

// The decimal name of a file object ("42", "-7").
std::string object_name(std::int32_t number);

// A list of descriptors from the session's allocator.
struct DescriptorList {
    cvn::net::SessionPtr<CvnAnxDescriptor> block{nullptr, cvn::net::SessionFree{}};
    std::uint32_t count = 0;
};

// Frees the member names blocks of a list's elements (the list stays).
void free_member_names(CvnSessionBlock& session, DescriptorList& list) noexcept;

// Order A: by object number. Order B: by second coordinate, first
// coordinate, object identifier part, object number.
void sort_by_number(std::span<CvnAnxDescriptor> list) noexcept;
void sort_by_cell(std::span<CvnAnxDescriptor> list) noexcept;

// Request 15401: member count, packed length, packed names, storage flags,
// the descriptor. An answer with object number -1: 1140002, d unchanged;
// else the key, time, attribute word and user are copied into d.
Status link_object(CvnContextRec* handle, std::uint32_t count, const PackedNames& names,
                   std::uint16_t storage_flags, CvnAnxDescriptor& d);

// Request 15402: the deleted object's descriptor into *out (argument 3);
// none: 1140003.
Status delete_link_object(CvnContextRec* handle, const CvnCellAddress& address, CvnAnxDescriptor* out);

// Request 15403: address, mode and, for modes above 1, the descriptor.
Status update_link_object(CvnContextRec* handle, const CvnCellAddress& address, std::uint16_t mode,
                          const CvnAnxDescriptor& d);

// Request 15404: the object's descriptor into out; none: 1140003.
Status get_link_object(CvnContextRec& ctx, const CvnCellAddress& address, const char* path,
                       CvnAnxDescriptor& out);

// Requests 15406 (by cell) and 15408 (by user and time): the deleted
// descriptors in receipt order.
Status delete_cell_objects(CvnContextRec* handle, std::uint32_t count, const PackedNames& names,
                           DescriptorList& out);
Status purge_link_objects(CvnContextRec* handle, const char* user, std::uint32_t time, DescriptorList& out);

// Requests 15405 (by cell) and 15407 (by user and time): descriptors each
// followed by its member names block, which the element keeps. On failure
// out is empty and every block received is freed.
Status catalog_objects(CvnContextRec& ctx, const PackedNames& names, std::uint32_t count,
                       DescriptorList& out);
Status list_link_objects(CvnContextRec& ctx, const char* user, std::uint32_t time, DescriptorList& out);

// Removes the file objects of the descriptors that keep one, in order, each
// after a context check under "CvnRemoveANX"; the first failure ends it.
Status remove_file_objects(CvnContextRec* handle, std::span<const CvnAnxDescriptor> list);

// A temporary object holding a local file while an attach or an update
// runs: created, locked and filled by fill(); release() unlocks it;
// remove() (also done by the destructor while it still exists) unlocks it
// if it is locked and deletes it.
class TempFileObject {
public:
    explicit TempFileObject(CvnContextRec* handle) noexcept : handle_(handle) {}
    ~TempFileObject() { (void)remove(); }
    TempFileObject(const TempFileObject&) = delete;
    TempFileObject& operator=(const TempFileObject&) = delete;

    Status fill(const char* path);
    Status release();
    Status remove();
    // The object now lives under another name (or is gone): forget it.
    void forget() noexcept { name_.clear(); }
    const std::string& name() const noexcept { return name_; }

private:
    CvnContextRec* handle_;
    std::string name_;
    bool locked_ = false;
};

// The application's size limit on annexed files (0: none) and the local
// file's length against it: 1030712 with the limit in KB.
Status check_file_size(CvnContextRec* handle, const char* path);

}  // namespace cvn::api::annex
