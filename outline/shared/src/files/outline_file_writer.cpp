// The outline file writer, nxShrOtlWriteOutline: outline data into an
// outline file. The configuration scan and the verification come first;
// then every section is built in memory and handed to the container in one
// write. The container writes into a memory file of the process's own; the
// whole file is then saved over the target through the save rule, so a
// failed or killed write never costs the file that was there, and a
// replaced file keeps its owner, group, mode, ACL and attributes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "blocks.hpp"
#include "config_scan.hpp"
#include "cvn/byte_codec.hpp"
#include "cvn/save_target.hpp"
#include "cvn/sys_paths.hpp"
#include "cvnapi_base.h"
#include "cvnnet_msg.h"
#include "export_guard.hpp"
#include "outline_file.hpp"
#include "tree.hpp"

namespace cvn::outline::file {
namespace {

constexpr Status kWriteFailed{CVNOTL_NOT_OUTLINE_FILE};

// Bytes of a text without its NUL (0 for none); a fixed field's text stops
// at the field's end.
std::size_t text_length(const char* text) noexcept {
    return text == nullptr ? 0 : std::strlen(text);
}
std::size_t field_length(const char* field, std::size_t width) noexcept {
    return strnlen(field, width - 1);
}

// Bytes of a counted text: the count, then the text and its NUL when there
// is one.
std::uint64_t counted_size(std::size_t length) noexcept {
    return 2 + (length == 0 ? 0 : length + 1);
}

// Writes a counted text: count 0 for an empty or absent one. The writer
// fails for a text its count cannot hold.
void put_text(ByteWriter& w, const char* text, std::size_t length) {
    if (length == 0) {
        w.u16(0);
        return;
    }
    if (length + 1 > std::numeric_limits<std::uint16_t>::max()) {
        w.fail();
        return;
    }
    w.u16(static_cast<std::uint16_t>(length + 1));
    w.raw(text, length);
    w.u8(0);
}
void put_text(ByteWriter& w, const char* text) {
    put_text(w, text, text_length(text));
}

std::uint32_t child_count(const CvnOtlItem* item) noexcept {
    std::uint32_t n = 0;
    for (const CvnOtlItem* c = first_child(item); c != nullptr; c = next_sibling(c)) ++n;
    return n;
}

// A pre-order walk of the members (the dimensions and everything below
// them) that knows each member's dimension without walking up.
class Members {
public:
    explicit Members(const CvnOtlData& outline) noexcept
        : first_(outline.root != nullptr ? first_child(outline.root) : nullptr), item_(first_) {
        dimension_ = item_;
    }
    CvnOtlItem* item() const noexcept { return item_; }
    const CvnOtlItem* dimension() const noexcept { return dimension_; }
    bool is_dimension() const noexcept { return item_ == dimension_; }
    void next() noexcept {
        item_ = preorder_next(item_, first_, true);
        if (item_ != nullptr && item_->info.generation == 1) dimension_ = item_;
    }

private:
    CvnOtlItem* first_;
    CvnOtlItem* item_;
    const CvnOtlItem* dimension_;
};

class Writer {
public:
    explicit Writer(CvnOtlData& outline) : outline_(outline), context_(outline.context) {}

    // Writes the file at target; the file there is replaced only on success.
    Status run(const char* target) {
        if (Status s = folder_there(target); !s.ok()) return s;
        MemoryFile built;
        if (!built.make()) return Status(errno != 0 ? errno : EIO);
        if (Status s = create_and_write(built.descriptor()); !s.ok()) return s;
        std::string bytes;
        if (!built.read(bytes)) return kWriteFailed;
        return save(target, bytes);
    }

private:
    // The folder of the target as a create of the file there would find
    // it: its error when it is missing or no folder, before anything is
    // built. (Only a look: the save checks everything on the path again.)
    static Status folder_there(const char* target) {
        const std::string real = cvn::sys::map_path(target);
        const std::size_t slash = real.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : real.substr(0, slash == 0 ? 1 : slash);
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) return Status(errno != 0 ? errno : EIO);
        return S_ISDIR(st.st_mode) ? Status() : Status(ENOTDIR);
    }

    // A file in memory, of this process alone, that the opcode file is
    // written into through its descriptor; gone when it is closed.
    class MemoryFile {
    public:
        MemoryFile() = default;
        ~MemoryFile() {
            if (fd_ >= 0) (void)::close(fd_);
        }
        MemoryFile(const MemoryFile&) = delete;
        MemoryFile& operator=(const MemoryFile&) = delete;

        bool make() {
            fd_ = ::memfd_create("cvn-outline", MFD_CLOEXEC);
            return fd_ >= 0;
        }
        int descriptor() const { return fd_; }
        // The whole content.
        bool read(std::string& out) const {
            out.clear();
            char buffer[65536];
            for (off_t at = 0;;) {
                const ssize_t got = ::pread(fd_, buffer, sizeof buffer, at);
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) return false;
                if (got == 0) return true;
                out.append(buffer, static_cast<std::size_t>(got));
                at += got;
            }
        }

    private:
        int fd_ = -1;
    };

    // The file's bytes saved whole over the target. What the save rule
    // refuses (EACCES, as a file the user may not write), or a save that
    // fails (as a failed write), leaves the target as it was and is told
    // through the session's message callback in the rule's words; a note
    // that a record of an earlier save cut short was dropped, as a warning.
    Status save(const char* target, const std::string& bytes) {
        std::string why;
        const int saved = cvn::sys::save_whole_file(target, bytes, why);
        if (saved == cvn::sys::kSaved) {
            if (!why.empty())
                (void)nxNetLocalMessage(outline_.session, CVNSD_SAVE_LEFT_AS_IS, CVN_MSG_WARNING, why.c_str(),
                                        CVN_ARG_STRING, nullptr, 0);
            return Status();
        }
        (void)nxNetLocalMessage(outline_.session, CVNAPI_LOCAL_WRITE, CVN_MSG_ERROR, why.c_str(),
                                CVN_ARG_STRING, nullptr, 0);
        return saved == cvn::sys::kSaveRefused ? Status(EACCES) : kWriteFailed;
    }

    // Writes the opcode file into the memory file: the container's start
    // (what CvnCreateFile writes into a file it makes), then the sections.
    // The memory file is written through a descriptor of its own, never by
    // a name: the save of a named file is the save rule's alone.
    Status create_and_write(int memory) {
        static constexpr std::uint8_t kContainerStart[8] = {'Q', 'Z', 'T', 'M', '1', 0, 1, 1};
        const int fd = ::fcntl(memory, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return Status(errno != 0 ? errno : EIO);
        if (const std::int32_t rc = cVNWrite(context_, fd, kContainerStart, sizeof kContainerStart);
            rc != 0) {
            (void)cVNCloseFile(context_, fd);
            return Status(rc);
        }
        fd_ = fd;
        Status written;
        try {
            written = sections();
        } catch (const std::bad_alloc&) {
            written = Status(CVNSD_NO_MEMORY);
        }
        const bool closed = cVNCloseFile(context_, fd_) == 0;
        if (!written.ok()) return written;
        return closed ? Status() : kWriteFailed;
    }

    Status sections() {
        if (cVNWriteHeader(context_, fd_, CVN_FILE_TYPE_OUTLINE, &outline_.object_header) != 0 ||
            cVNWriteOpcode(context_, fd_, kOutlineStart, 1) != 0) {
            return kWriteFailed;
        }
        std::int32_t at = 0;
        if (cVNBeginOpcode(context_, fd_, kOutlineTree, kTreeVersion, &at) != 0) return kWriteFailed;
        ByteWriter w;
        if (!tree(w, static_cast<std::uint64_t>(at) + 4)) return kWriteFailed;
        if (Status s = finish(context_, w, at); !s.ok()) return s;
        if (Status s = section(context_, kEditLog, 1, [this](ByteWriter& b) { edit_log(b); }); !s.ok())
            return s;
        if (Status s = section(nullptr, kDtsSlots, kDtsVersion, [this](ByteWriter& b) { dts_slots(b); });
            !s.ok()) {
            return s;
        }
        for (const std::uint16_t opcode : {kMemberNotes, kComments}) {
            if (Status s = section(nullptr, opcode, 1, [&](ByteWriter& b) { member_texts(b, opcode); });
                !s.ok())
                return s;
        }
        if (cVNWriteOpcode(context_, fd_, kOutlineEnd, 1) != 0) return kWriteFailed;
        return Status();
    }

    template <class Fill>
    Status section(CVN_HCTX context, std::uint16_t opcode, std::uint16_t version, Fill fill) {
        std::int32_t at = 0;
        if (cVNBeginOpcode(context, fd_, opcode, version, &at) != 0) return kWriteFailed;
        ByteWriter w;
        fill(w);
        return finish(context, w, at);
    }

    // Hands a built section to the container in one write and ends it.
    Status finish(CVN_HCTX context, const ByteWriter& w, std::int32_t at) {
        if (!w.ok() || w.size() > std::numeric_limits<std::uint32_t>::max()) return kWriteFailed;
        if (cVNWrite(context, fd_, w.bytes().data(), static_cast<std::uint32_t>(w.size())) != 0 ||
            cVNEndOpcode(context, fd_, at) != 0) {
            return kWriteFailed;
        }
        return Status();
    }

    // ---- 1505 ----

    // The exact bytes of a member record (see the record layout in the
    // reader): computed before anything is written, so every record length
    // and next-sibling position is known in advance.
    std::uint64_t record_size(const CvnOtlItem& item, const CvnOtlItem& dimension, bool is_dimension) const {
        const CvnMemberInfoShort& info = item.info;
        std::uint64_t size = kRecordFixedBytes;
        const std::size_t name = field_length(info.name, sizeof info.name);
        if (name != 0) size += name + 1;
        if (has_currency_field(dimension, item))
            size += counted_size(field_length(info.currency, sizeof info.currency));
        size += counted_size(text_length(item.formula)) + counted_size(text_length(item.last_formula));
        size += 2;
        for (const CvnNameNode* a = item.attributes; a != nullptr; a = a->next)
            size += counted_size(text_length(a->name));
        if (is_dimension) {
            size += 4;
            for (const CvnLevelNameNode* n = item.names; n != nullptr; n = n->next) {
                if (n->kind == CVN_OTL_LEVEL_NAME || n->kind == CVN_OTL_GEN_NAME)
                    size += 2 + counted_size(text_length(n->name));
            }
        }
        for (std::uint16_t t = 0; t < tables(); ++t) {
            const CvnSrvAliasSlot& slot = item.aliases[t];
            size += counted_size(text_length(slot.alias)) + 2;
            for (const CvnMemberPair* p = slot.combinations; p != nullptr; p = p->next)
                size += counted_size(text_length(p->first)) + counted_size(text_length(p->second));
        }
        return size;
    }

    std::uint16_t tables() const noexcept { return alias_tables_of(outline_); }

    // The head and the member records; `start` is the file position of the
    // section's first data byte.
    bool tree(ByteWriter& w, std::uint64_t start) {
        std::uint64_t header_length = kHeadFixedBytes;
        for (std::uint16_t t = 0; t < tables(); ++t)
            header_length += counted_size(text_length(outline_.alias_tables[t]));
        // Every record's position first: each next-sibling field needs it.
        std::uint64_t position = start + header_length;
        for (Members m(outline_); m.item() != nullptr; m.next()) {
            if (position > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
            m.item()->file_position = static_cast<std::uint32_t>(position);
            position += record_size(*m.item(), *m.dimension(), m.is_dimension());
        }
        if (position > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
        const std::uint32_t dimensions = child_count(outline_.root);
        if (dimensions > std::numeric_limits<std::uint16_t>::max()) return false;

        w.u32(static_cast<std::uint32_t>(header_length));
        w.u16(outline_.outline_type);
        w.u16(outline_.case_sensitive != 0 ? 1 : 0);
        w.u16(static_cast<std::uint16_t>((outline_.auto_dense_sparse != 0 ? 1u : 0u) |
                                         (outline_.file_flag2 != 0 ? 2u : 0u)));
        w.zeros(6);
        w.u16(static_cast<std::uint16_t>(dimensions));
        w.u16(tables());
        for (std::uint16_t t = 0; t < tables(); ++t) put_text(w, outline_.alias_tables[t]);
        w.u16(0);
        for (Members m(outline_); m.item() != nullptr; m.next()) member(w, m);
        return w.ok();
    }

    void member(ByteWriter& w, const Members& m) {
        const CvnOtlItem& item = *m.item();
        const CvnOtlItem& dimension = *m.dimension();
        const CvnMemberInfoShort& info = item.info;
        const std::size_t begin = w.size();
        const std::uint64_t size = record_size(item, dimension, m.is_dimension());
        const CvnOtlItem* next = next_sibling(&item);
        w.u32(static_cast<std::uint32_t>(size));
        w.u16(m.is_dimension() ? 1 : 2);
        w.u32(child_count(&item));
        w.u32(next != nullptr ? next->file_position : 0);
        w.u16(m.is_dimension() ? encode_dimension_word(info) : encode_consolidation_word(info));
        w.u16(encode_storage_word(info));
        w.u16(dimension.info.dimension_type == 1 ? encode_accounts_word(info) : 0);
        put_text(w, info.name, field_length(info.name, sizeof info.name));
        if (has_currency_field(dimension, item))
            put_text(w, info.currency, field_length(info.currency, sizeof info.currency));
        put_text(w, item.formula);
        put_text(w, item.last_formula);
        std::uint32_t attributes = 0;
        for (const CvnNameNode* a = item.attributes; a != nullptr; a = a->next) ++attributes;
        put_count(w, attributes);
        for (const CvnNameNode* a = item.attributes; a != nullptr; a = a->next) put_text(w, a->name);
        if (m.is_dimension()) {
            names(w, item, CVN_OTL_LEVEL_NAME);
            names(w, item, CVN_OTL_GEN_NAME);
        }
        for (std::uint16_t t = 0; t < tables(); ++t) {
            const CvnSrvAliasSlot& slot = item.aliases[t];
            put_text(w, slot.alias);
            std::uint32_t combinations = 0;
            for (const CvnMemberPair* p = slot.combinations; p != nullptr; p = p->next) ++combinations;
            put_count(w, combinations);
            for (const CvnMemberPair* p = slot.combinations; p != nullptr; p = p->next) {
                put_text(w, p->first);
                put_text(w, p->second);
            }
        }
        if (CVN_NEVER(w.ok() && w.size() - begin != size)) w.fail();
    }

    static void put_count(ByteWriter& w, std::uint32_t count) {
        if (count > std::numeric_limits<std::uint16_t>::max()) {
            w.fail();
            return;
        }
        w.u16(static_cast<std::uint16_t>(count));
    }

    // The dimension's level (kind 0) or generation (kind 1) names in the
    // order it keeps them: u16 count, then {u16 number, counted name}.
    static void names(ByteWriter& w, const CvnOtlItem& item, std::uint8_t kind) {
        std::uint32_t count = 0;
        for (const CvnLevelNameNode* n = item.names; n != nullptr; n = n->next)
            count += n->kind == kind ? 1 : 0;
        put_count(w, count);
        for (const CvnLevelNameNode* n = item.names; n != nullptr; n = n->next) {
            if (n->kind != kind) continue;
            w.u16(n->number);
            put_text(w, n->name);
        }
    }

    // ---- 1510 ----

    void edit_log(ByteWriter& w) {
        std::uint32_t count = 0;
        for (const CvnOtlEdit* e = outline_.first_edit; e != nullptr; e = e->next)
            count += e->kind >= 1 && e->kind <= 4 ? 1 : 0;
        w.u32(count);
        for (const CvnOtlEdit* e = outline_.first_edit; e != nullptr; e = e->next) {
            if (e->kind < 1 || e->kind > 4) continue;
            const std::uint16_t texts = cvn_otl_edit_texts(e->kind);
            std::size_t block = 0;
            for (std::uint16_t t = 0; t < texts; ++t) block += text_length(e->texts[t]) + 1;
            if (block > std::numeric_limits<std::uint16_t>::max()) {
                w.fail();
                return;
            }
            w.u8(static_cast<std::uint8_t>(kEditLetters[e->kind - 1]));
            w.u16(e->generation1);
            w.u16(e->generation2);
            w.u16(static_cast<std::uint16_t>(block));
            for (std::uint16_t t = 0; t < texts; ++t) {
                const char* text = e->texts[t];
                w.raw(text != nullptr ? text : "", text_length(text));
                w.u8(0);
            }
        }
    }

    // ---- 1515 ----

    void dts_slots(ByteWriter& w) {
        w.u16(kOutlineEnd);
        w.u16(1);
        w.u32(0);
        const std::size_t total_at = w.size();
        w.u32(0);
        for (const CvnDtsSlot* slot : outline_.dts) {
            const std::size_t slot_at = w.size();
            w.u32(0);
            const std::uint8_t enabled = slot != nullptr ? slot->enabled : 0;
            const std::uint16_t generation = slot != nullptr ? slot->generation : 0;
            w.u16(static_cast<std::uint16_t>(enabled | ((generation & 0xFFu) << 8)));
            for (int t = 0; t < CVN_OTL_MAX_ALIAS_TABLES; ++t) {
                const char* alias = slot != nullptr ? slot->aliases[t] : "";
                const std::size_t n = field_length(alias, CVN_OTL_TABLE_NAME_SIZE);
                // Every alias with its NUL, an empty one too.
                w.u16(static_cast<std::uint16_t>(n + 1));
                w.raw(alias, n);
                w.u8(0);
            }
            w.patch_u32(slot_at, static_cast<std::uint32_t>(w.size() - slot_at - 4));
        }
        w.patch_u32(total_at, static_cast<std::uint32_t>(w.size() - total_at - 4));
    }

    // ---- 1520, 1525 ----

    void member_texts(ByteWriter& w, std::uint16_t opcode) {
        number_members(outline_, nullptr);
        const bool notes = opcode == kMemberNotes;
        auto text_of = [notes](const CvnOtlItem* item) { return notes ? item->note : item->comment; };
        std::uint32_t count = 0;
        for (const CvnOtlItem* i = outline_.root; i != nullptr; i = preorder_next(i, outline_.root, false))
            count += text_length(text_of(i)) != 0 ? 1 : 0;
        w.u32(count);
        for (const CvnOtlItem* i = outline_.root; i != nullptr; i = preorder_next(i, outline_.root, false)) {
            const char* text = text_of(i);
            const std::size_t n = text_length(text);
            if (n == 0) continue;
            w.u32(static_cast<std::uint32_t>(n + 1 + kNoteRecordExtra));
            w.i32(i->dim_number);
            w.i32(i->member_index);
            put_text(w, text, n);
        }
    }

    CvnOtlData& outline_;
    CVN_HCTX context_;
    std::int32_t fd_ = -1;
};

// The scan and the verification that come before a file is written.
Status prepare(CvnOtlData& outline, bool skip_verification) {
    if (outline.read_only != 0) return Status(CVNOTL_READ_ONLY);
    const CvnSessionBlock& session = *outline.session;
    if (outline.auto_dense_sparse != 0) {
        if (Status s = configuration_scan(session, outline); !s.ok()) return s;
    }
    if (skip_verification || outline.verified != 0) return Status();
    std::uint32_t flags = 0;
    std::uint32_t count = 0;
    CvnOtlVerifyEntry* list = nullptr;
    const std::int32_t rc = nxShrOtlVerifyOutline(&outline, &flags, &count, &list);
    free_block(session, list);
    if (rc != 0) return Status(rc);
    if (outline.verified == 0 && (flags != 0 || count != 0)) return Status(CVNOTL_NOT_VERIFIED);
    return Status();
}

}  // namespace
}  // namespace cvn::outline::file

using namespace cvn;
using namespace cvn::outline;

CVNOUTSHR_API int32_t nxShrOtlWriteOutline(CVN_HOUTLINE outline, const char* path,
                                           uint8_t skip_verification) {
    if (outline == nullptr) return CVNOTL_NO_OUTLINE;
    if (path == nullptr || outline->session == nullptr) return CVNOTL_NULL_ARG;
    return guarded([&]() -> Status {
        if (Status s = file::prepare(*outline, skip_verification != 0); !s.ok()) return s;
        file::Writer writer(*outline);
        return writer.run(path);
    });
}
