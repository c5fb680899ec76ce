// Outlines to and from their objects: CvnOtlOpenOutline reads a server's
// outline object (through a temporary outline file) or a local one,
// CvnOtlWriteOutline writes one back the same way, and CvnOtlRestructure
// asks the server to restructure the database after a new outline.
#include <new>
#include <string>

#include "cvnapi_dbinfo.h"
#include "cvnapi_instance.h"
#include "cvnapi_objects.h"
#include "cvnapi_srvobj.h"
#include "cvnoutline.h"
#include "engine_files.hpp"
#include "export_table.hpp"
#include "temp_outline_file.hpp"

namespace cvn::otlapi {

namespace {

using cvn::api::CallRule;

// The idle context that holds the object, and the object type check: both
// come before anything is fetched or written.
Status object_context(Otl e, const CvnObjectDef& def, CvnContextRec** context) noexcept {
    // The context comes from the definition, so the object may live on another connection than the
    // context given to CvnOtlOpenOutline or the one kept in the outline.
    if (Status s = cvn::api::get_context(def.context, context, CVN_PENDING_IDLE, CallRule::LocalAllowed,
                                         export_row(e).name);
        !s.ok())
        return s;
    // Tested after the context, so a bad context is reported before a wrong object type.
    if (def.type != CVN_OTL_OBJECT_TYPE) return CVNOTL_NOT_OUTLINE_OBJECT;
    return 0;
}

// The object's file in the local store of a local context.
Status local_store_path(CvnContextRec* context, const CvnObjectDef& def, std::string& path) {
    // The path arrives in a block that is copied into the std::string and then given back to the
    // context's instance, which leaves callers nothing to free.
    char* text = nullptr;
    const std::int32_t rc =
        CvnGetLocalPath(context, def.type, def.application, def.database, def.object, 0, &text);
    if (rc != 0) return rc;
    path = text;
    (void)CvnFree(context->instance, text);
    return 0;
}

bool has_text(const char* s) noexcept {
    return s != nullptr && *s != '\0';
}

// Opening and writing reach the engine through this pair, which set_engine_files can replace at
// run time.
EngineFiles g_engine_files{&nxShrOtlOpenOutline, &nxShrOtlWriteOutline};

Status open_outline(CVN_HCTX context, const CvnObjectDef* def, std::uint8_t lock, std::uint8_t track_changes,
                    CVN_HOUTLINE* outline) {
    constexpr Otl kSelf = Otl::OpenOutline;
    CvnContextRec* ctx = nullptr;
    if (Status s = cvn::api::get_context(context, &ctx, CVN_PENDING_ANY, CallRule::LocalAllowed,
                                         export_row(kSelf).name);
        !s.ok())
        return s;
    // The 4 counts the values and the 2 is the place of def in the exported call, which makes
    // outline argument 5. The two flags go in by address, so their entries are never null.
    const void* values[] = {def, &lock, &track_changes, outline};
    if (Status s = check_arguments(kSelf, *ctx, values, 4, 2); !s.ok()) return s;
    *outline = nullptr;

    CvnContextRec* object_ctx = nullptr;
    if (Status s = object_context(kSelf, *def, &object_ctx); !s.ok()) return s;

    std::string path;
    TempOutlineFile temp;
    // A local definition with an application is looked up in the local store. Without one,
    // def->object is itself taken as the file path, and a null object becomes an empty path.
    // Anything else is first fetched from the server into a temporary file.
    if (object_ctx->local != 0) {
        if (has_text(def->application)) {
            if (Status s = local_store_path(object_ctx, *def, path); !s.ok()) return s;
        } else {
            path = def->object != nullptr ? def->object : "";
        }
    } else {
        if (Status s = temp.reserve(object_ctx->session); !s.ok()) return s;
        if (Status s(CvnGetObject(object_ctx, def->type, def->application, def->database, def->object,
                                  temp.path().c_str(), lock));
            !s.ok())
            return s;
        path = temp.path();
    }
    // The outline is opened in the session of context, not of object_ctx. temp is declared at
    // function scope so that it still exists while the engine reads the path. A failure has to
    // return here, because the next statement writes through *outline.
    if (Status s(engine_files().open(ctx->session, path.c_str(), track_changes, outline)); !s.ok()) return s;
    (*outline)->context = context;
    return Status();
}

std::int32_t write_outline(CVN_HOUTLINE outline, const CvnObjectDef* def) {
    constexpr Otl kSelf = Otl::WriteOutline;
    CvnContextRec* ctx = nullptr;
    if (Status s = outline_prologue(kSelf, outline, &ctx, def); !s.ok()) return s.code();
    CvnContextRec* object_ctx = nullptr;
    if (Status s = object_context(kSelf, *def, &object_ctx); !s.ok()) return s.code();

    const bool local = object_ctx->local != 0;
    std::string path;
    TempOutlineFile temp;
    if (local) {
        // Unlike opening, writing has no plain file path case: a local definition without an
        // application goes through the store lookup too.
        if (Status s = local_store_path(object_ctx, *def, path); !s.ok()) return s.code();
    } else {
        if (Status s = temp.reserve(object_ctx->session); !s.ok()) return s.code();
        path = temp.path();
    }
    // An outline kept locally is written as it is; one for a server passes
    // the writer's verification first.
    const std::int32_t rc = engine_files().write(outline, path.c_str(), local ? 1 : 0);
    // A local write is complete here. For a server, a failed write returns before CvnPutObject, so
    // a file that was not fully written is not sent.
    if (rc != 0 || local) return rc;
    // temp is destroyed only after this call has returned, so the file name holds for the whole
    // transfer.
    return CvnPutObject(object_ctx, def->type, def->application, def->database, def->object, path.c_str(), 0);
}

}  // namespace

const EngineFiles& engine_files() noexcept {
    return g_engine_files;
}

// Returns a copy of the pair it replaces, so a caller can put it back with a second call. The pair
// is read without a lock, so swap it only while no open or write is running.
EngineFiles set_engine_files(const EngineFiles& files) noexcept {
    const EngineFiles replaced = g_engine_files;
    g_engine_files = files;
    return replaced;
}

}  // namespace cvn::otlapi

CVNOUTLINE_API int32_t CvnOtlOpenOutline(CVN_HCTX context, const CvnObjectDef* def, uint8_t lock,
                                         uint8_t track_changes, CVN_HOUTLINE* outline) {
    return cvn::otlapi::guarded(
        [&] { return cvn::otlapi::open_outline(context, def, lock, track_changes, outline); });
}

CVNOUTLINE_API int32_t CvnOtlWriteOutline(CVN_HOUTLINE outline, const CvnObjectDef* def) {
    return cvn::otlapi::guarded([&] { return cvn::otlapi::write_outline(outline, def); });
}

CVNOUTLINE_API int32_t CvnOtlRestructure(CVN_HCTX context, uint16_t option) {
    CvnContextRec* ctx = nullptr;
    if (cvn::Status s = cvn::api::get_context(context, &ctx, CVN_PENDING_IDLE, cvn::api::CallRule::ServerOnly,
                                              cvn::otlapi::export_row(cvn::otlapi::Otl::Restructure).name);
        !s.ok())
        return s.code();
    // Options 1 to 4 pass; 0 and 5 are refused before anything is asked of the server. The context
    // is checked first, so a local context with option 5 gets the context's error.
    if (option < 1 || option > 4) return CVNOTL_BAD_RESTRUCTURE;
    return cVNRestructure(context, nullptr, option);
}
