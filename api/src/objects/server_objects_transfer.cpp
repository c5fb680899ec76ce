// Moving an object's bytes: CvnGetObject and CvnPutObject, and the object
// copy between contexts (CvnCopyObject) that is built on them. Objects
// travel as pairs of items: a u16 byte count, then a block of that many
// bytes (at most 1000 from us); a fetched stream ends with its message, a
// stored one with the item that ends an open-ended message.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <span>
#include <vector>

#include "cvn/byte_codec.hpp"
#include "cvn/byte_fields.hpp"
#include "cvn/api/call.hpp"
#include "api_guard.hpp"
#include "call_checks.hpp"
#include "cvn/net/items.hpp"
#include "object_store.hpp"
#include "cvnapi_srvobj.h"
#include "cvnsys_file.h"
#include "cvn/net/item_messages.hpp"
#include "server_objects.hpp"

namespace cvn::api {

namespace {

constexpr std::uint16_t kCopyObjectRequest = 11308;

// The bytes of a fetch, kept until the whole object has arrived and then
// saved over the destination through the save rule: the file there is
// rewritten only once, whole, and keeps who owns and may read it; a fetch
// that fails leaves it as it was.
class FetchedFile {
public:
    // False when there is no memory for the bytes.
    bool write(const std::uint8_t* data, std::size_t n) noexcept {
        try {
            bytes_.append(reinterpret_cast<const char*>(data), n);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    // Saves the bytes at path; `failure` with the rule's words when the
    // rule refuses it or the save fails.
    Status save(CvnSessionBlock& sb, const char* path, std::uint32_t failure) const {
        return save_local_file(sb, path, bytes_, failure);
    }

private:
    std::string bytes_;
};

// Closes a numbered file of the system layer when it goes.
class SdFile {
public:
    SdFile() = default;
    ~SdFile() {
        if (fd >= 0) (void)CvnSdFileClose(nullptr, fd);
    }
    SdFile(const SdFile&) = delete;
    SdFile& operator=(const SdFile&) = delete;
    std::int32_t fd = -1;
};

// The file put as an object may be one the user saved: read through the
// save rule's open, which puts back a save in place of it cut short first.
bool open_source(CvnSessionBlock& sb, const std::string& path, SdFile& file) {
    return open_saved(sb, path, file.fd).ok();
}

Call& send_object_items(Call& call, std::uint32_t type, const char* app, const char* db, const char* object,
                        std::uint8_t flag) {
    return call.u32(ItemType::U32, type)
        .text(app)
        .text(db_or_empty(db))
        .text(object)
        .u8(ItemType::Flag, flag);
}

// Reads the rest of the message and drops it, so that the exchange ends in
// step after a local failure.
void drain(CvnSessionBlock& sb) {
    std::vector<std::uint8_t> bytes;
    for (;;) {
        cvn::net::VectorItemBuffer buffer(bytes);
        cvn::net::ReceivedItem got;
        if (!cvn::net::receive_item(sb, 0, buffer, got).ok() || got.end) return;
    }
}

// The object stream of a fetch into the staged file. A block must carry
// exactly the count before it.
Status receive_object_stream(CvnSessionBlock& sb, FetchedFile& file, const char* path,
                             std::uint32_t write_error) {
    std::vector<std::uint8_t> bytes;
    for (;;) {
        cvn::net::VectorItemBuffer count_buffer(bytes);
        cvn::net::ReceivedItem got;
        if (Status s = cvn::net::receive_item(sb, wire(net::ItemType::U16), count_buffer, got); !s.ok())
            return s;
        if (got.end) return Status();
        if (got.length != 2) return Status(CVNNET_UNEXPECTED_ITEM);
        const std::uint32_t count = ByteReader(std::span<const std::uint8_t>(bytes)).u16();
        cvn::net::VectorItemBuffer block_buffer(bytes);
        if (Status s = cvn::net::receive_item(sb, wire(net::ItemType::Block), block_buffer, got); !s.ok())
            return s;
        if (got.end || got.length != count) return Status(CVNNET_UNEXPECTED_ITEM);
        if (!file.write(bytes.data(), got.length)) {
            drain(sb);
            return report(sb, write_error, CVN_MSG_ERROR, path, CVN_ARG_STRING);
        }
    }
}

Status fetch_from_store(CvnContextRec& ctx, std::uint32_t type, const char* app, const char* db,
                        const char* object, FetchedFile& file, const char* path) {
    CvnSessionBlock& sb = *ctx.session;
    std::string source;
    if (Status s = build_object_path(ctx, type, app, db, object, false, source); !s.ok()) return s;
    SdFile in;
    if (!open_source(sb, source, in)) {
        return report(sb, CVNAPI_COPY_SOURCE, CVN_MSG_ERROR, source.c_str(), CVN_ARG_STRING);
    }
    std::uint8_t buffer[kObjectBlockBytes];
    for (;;) {
        CvnSdStatus pair{};
        std::int32_t got = 0;
        if (const std::int32_t rc = CvnSdFileRead(&pair, in.fd, buffer, sizeof buffer, &got); rc != 0) {
            return Status(rc);
        }
        if (got <= 0) return Status();
        if (!file.write(buffer, static_cast<std::size_t>(got))) {
            return report(sb, CVNAPI_LOCAL_WRITE, CVN_MSG_ERROR, path, CVN_ARG_STRING);
        }
    }
}

Status send_object_stream(CvnSessionBlock& sb, SdFile& in) {
    // The continuation message: no request block, items up to the end item.
    if (Status s = cvn::net::send_response(sb, 0, -1); !s.ok()) return s;
    std::uint8_t buffer[kObjectBlockBytes];
    for (;;) {
        CvnSdStatus pair{};
        std::int32_t got = 0;
        if (const std::int32_t rc = CvnSdFileRead(&pair, in.fd, buffer, sizeof buffer, &got); rc != 0) {
            return Status(rc);
        }
        if (got <= 0) break;
        const std::uint16_t n = static_cast<std::uint16_t>(got);
        std::uint8_t count[2];
        store_le<std::uint16_t>(count, n);
        if (Status s = cvn::net::send_item(sb, wire(net::ItemType::U16), count); !s.ok()) return s;
        if (Status s =
                cvn::net::send_item(sb, wire(net::ItemType::Block), std::span<const std::uint8_t>(buffer, n));
            !s.ok())
            return s;
    }
    return cvn::net::end_message(sb);
}

}  // namespace

Status fetch_stream(CvnContextRec& ctx, std::uint16_t code, std::int16_t items,
                    const std::function<void(Call&)>& send_items, const char* path,
                    std::uint32_t write_error) {
    CvnSessionBlock& sb = *ctx.session;
    // A file the save rule refuses is refused before anything is asked of
    // the server, so that a fetch with a lock never leaves the object
    // locked for a copy that was never made.
    if (Status s = check_local_file(sb, path, write_error); !s.ok()) return s;
    FetchedFile file;
    Call call(ctx);
    call.connect(Endpoint::Agent).request(code, items);
    if (call.ok()) send_items(call);
    call.response();
    if (call.ok()) call.fail(receive_object_stream(sb, file, path, write_error));
    if (Status s = call.finish(); !s.ok()) return s;
    return file.save(sb, path, write_error);
}

Status fetch_object(CvnContextRec& ctx, std::uint32_t type, const char* app, const char* db,
                    const char* object, const char* path, bool lock) {
    if (ctx.local == 0) {
        return fetch_stream(
            ctx, kGetObjectRequest, 5,
            [&](Call& call) { send_object_items(call, type, app, db, object, lock ? 1 : 0); }, path,
            CVNAPI_LOCAL_WRITE);
    }
    FetchedFile file;
    if (Status s = fetch_from_store(ctx, type, app, db, object, file, path); !s.ok()) return s;
    return file.save(*ctx.session, path, CVNAPI_LOCAL_WRITE);
}

Status store_object(CvnContextRec& ctx, std::uint32_t type, const char* app, const char* db,
                    const char* object, const char* path, bool unlock) {
    CvnSessionBlock& sb = *ctx.session;
    if (ctx.local != 0) {
        std::string target;
        if (Status s = build_object_path(ctx, type, app, db, object, true, target); !s.ok()) return s;
        return copy_local_file(sb, path, target);
    }
    SdFile in;
    if (!open_source(sb, path, in))
        return report(sb, CVNAPI_COPY_SOURCE, CVN_MSG_ERROR, path, CVN_ARG_STRING);
    Call call(ctx);
    call.connect(Endpoint::Agent).request(kPutObjectRequest, 5);
    send_object_items(call, type, app, db, object, unlock ? 1 : 0).response();
    if (call.ok()) call.fail(send_object_stream(sb, in));
    return call.response().finish();
}

namespace {

// The checks CvnGetObject and CvnPutObject share.
Status check_transfer(CvnContextRec* handle, CvnContextRec** ctx, std::uint32_t type, const char* app,
                      const char* object, const char* path, const char* fn) {
    if (Status s = get_context(handle, ctx, CVN_PENDING_IDLE, CallRule::LocalAllowed, fn); !s.ok()) return s;
    CvnSessionBlock& sb = *(*ctx)->session;
    if (Status s = check_object_type(sb, type, false, fn, 2); !s.ok()) return s;
    if (Status s = check_arg_present(sb, app, fn, 3); !s.ok()) return s;
    if (Status s = check_arg_present(sb, object, fn, 5); !s.ok()) return s;
    if (Status s = check_app_db_name(sb, object, fn, 5); !s.ok()) return s;
    return check_arg_present(sb, path, fn, 6);
}

// A temporary file of its own for a copy between two servers, removed when
// it goes.
class CopyTempFile {
public:
    ~CopyTempFile() {
        if (!path_.empty()) (void)::unlink(path_.c_str());
    }
    bool make() {
        std::error_code ec;
        std::string name = (std::filesystem::temp_directory_path(ec) / "cvnobjXXXXXX").string();
        if (ec) return false;
        const int fd = ::mkstemp(name.data());
        if (fd < 0) return false;
        (void)::close(fd);
        path_ = name;
        return true;
    }
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

Status copy_on_server(CvnContextRec& src, CvnContextRec& dst, std::uint32_t type, const char* src_app,
                      const char* dst_app, const char* src_db, const char* dst_db, const char* src_obj,
                      const char* dst_obj) {
    // Over the source's connection with the destination's login key: the
    // server copies as the destination's user.
    Call call(src);
    call.connect(Endpoint::Agent).request(kCopyObjectRequest, 7, dst.login_key).u32(ItemType::U32, type);
    for (const char* text : {src_app, dst_app, db_or_empty(src_db), db_or_empty(dst_db), src_obj, dst_obj})
        call.text(text);
    return call.response().finish();
}

Status copy_object(CvnContextRec* src_handle, CvnContextRec* dst_handle, std::uint32_t type,
                   const char* src_app, const char* dst_app, const char* src_db, const char* dst_db,
                   const char* src_obj, const char* dst_obj) {
    constexpr const char* kFn = "CvnCopyObject";
    CvnContextRec* src = nullptr;
    CvnContextRec* dst = nullptr;
    if (Status s = get_context(src_handle, &src, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn); !s.ok())
        return s;
    if (Status s = get_context(dst_handle, &dst, CVN_PENDING_IDLE, CallRule::LocalAllowed, kFn); !s.ok())
        return s;
    CvnSessionBlock& sb = *src->session;
    if (Status s = check_object_type(sb, type, false, kFn, 3); !s.ok()) return s;
    if (Status s = check_app_db_name(sb, src_app, kFn, 4); !s.ok()) return s;
    if (Status s = check_app_db_name(sb, dst_app, kFn, 5); !s.ok()) return s;
    if (Status s = check_app_db_name(sb, src_obj, kFn, 8); !s.ok()) return s;
    if (Status s = check_app_db_name(sb, dst_obj, kFn, 9); !s.ok()) return s;

    if (src->local != 0 && dst->local != 0) {
        std::string from;
        std::string to;
        if (Status s = build_object_path(*dst, type, dst_app, dst_db, dst_obj, true, to); !s.ok()) return s;
        if (Status s = build_object_path(*src, type, src_app, src_db, src_obj, false, from); !s.ok())
            return s;
        return copy_local_file(sb, from, to);
    }
    if (src->local != 0) {
        std::string from;
        if (Status s = build_object_path(*src, type, src_app, src_db, src_obj, false, from); !s.ok())
            return s;
        return store_object(*dst, type, dst_app, dst_db, dst_obj, from.c_str(), true);
    }
    if (dst->local != 0) {
        std::string to;
        if (Status s = build_object_path(*dst, type, dst_app, dst_db, dst_obj, true, to); !s.ok()) return s;
        return fetch_object(*src, type, src_app, src_db, src_obj, to.c_str(), false);
    }
    if (::strcasecmp(src->session->server, dst->session->server) == 0) {
        return copy_on_server(*src, *dst, type, src_app, dst_app, src_db, dst_db, src_obj, dst_obj);
    }
    CopyTempFile temp;
    if (!temp.make()) return report(sb, CVNAPI_LOCAL_WRITE, CVN_MSG_ERROR, "", CVN_ARG_STRING);
    if (Status s = fetch_object(*src, type, src_app, src_db, src_obj, temp.path().c_str(), false); !s.ok())
        return s;
    return store_object(*dst, type, dst_app, dst_db, dst_obj, temp.path().c_str(), true);
}

}  // namespace

}  // namespace cvn::api

using namespace cvn;
using namespace cvn::api;

CVNAPI_API int32_t CvnGetObject(CVN_HCTX context, uint32_t type, const char* application,
                                const char* database, const char* object, const char* path, uint8_t lock) {
    return guarded([&] {
        CvnContextRec* ctx = nullptr;
        if (Status s = check_transfer(context, &ctx, type, application, object, path, "CvnGetObject");
            !s.ok())
            return s;
        return fetch_object(*ctx, type, application, database, object, path, lock != 0);
    });
}

CVNAPI_API int32_t CvnPutObject(CVN_HCTX context, uint32_t type, const char* application,
                                const char* database, const char* object, const char* path, uint8_t unlock) {
    return guarded([&] {
        CvnContextRec* ctx = nullptr;
        if (Status s = check_transfer(context, &ctx, type, application, object, path, "CvnPutObject");
            !s.ok())
            return s;
        return store_object(*ctx, type, application, database, object, path, unlock != 0);
    });
}

CVNAPI_API int32_t CvnCopyObject(CVN_HCTX source, CVN_HCTX destination, uint32_t type,
                                 const char* source_application, const char* destination_application,
                                 const char* source_database, const char* destination_database,
                                 const char* source_object, const char* destination_object) {
    return guarded([&] {
        return copy_object(source, destination, type, source_application, destination_application,
                           source_database, destination_database, source_object, destination_object);
    });
}
