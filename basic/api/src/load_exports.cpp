// cvbapi's loads and dimension builds: the rules and data object
// definitions and the SQL login built from their Basic records (present
// when their trimmed name or user is not empty), the copies freed after the
// call.
#include <memory>

#include "cvbapi.h"
#include "cvnapi_load.h"
#include "forwarding.hpp"
#include "load_records.hpp"

using namespace cvn::basic;
using cvn::Status;

namespace {

// The three records of a load, built on the context's instance.
struct LoadRecords {
    explicit LoadRecords(CvnInstanceRec& instance) : rules(instance), data(instance), login(instance) {}
    Status build(const void* rules_record, const void* data_record, const void* login_record) {
        if (rules_record != nullptr)
            if (Status s = rules.build(*static_cast<const BasicObjectDef*>(rules_record)); !s.ok()) return s;
        if (data_record != nullptr)
            if (Status s = data.build(*static_cast<const BasicObjectDef*>(data_record)); !s.ok()) return s;
        if (login_record != nullptr)
            if (Status s = login.build(*static_cast<const BasicSqlLogin*>(login_record)); !s.ok()) return s;
        return Status();
    }
    BuildRecords for_build() const { return cvn::basic::for_build(rules.get(), data.get(), login.get()); }
    ObjectDefIn rules;
    ObjectDefIn data;
    SqlLoginIn login;
};

// The rejects list of a load: given back through CvnFreeMbrErr on its
// context.
struct RejectsFree {
    CvnContextRec* context = nullptr;
    void operator()(CvnShrMbrErr* errors) const noexcept { (void)CvnFreeMbrErr(context, errors); }
};
using RejectsPtr = std::unique_ptr<CvnShrMbrErr, RejectsFree>;

}  // namespace

CVBAPI_API int32_t CvbImport(int32_t c, void* rules, void* data, void* login, char* error_file,
                             int32_t abort) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        CvnShrMbrErr* errors = nullptr;
        if (ctx == nullptr) return CvnImport(nullptr, nullptr, nullptr, &errors, nullptr, 0);
        trim_name(error_file);
        LoadRecords records(*ctx->instance);
        if (Status s = records.build(rules, data, login); !s.ok()) return s;
        std::int32_t rc = CvnImport(ctx, records.rules.get(), records.data.get(), &errors,
                                    records.login.get(), boolean_in(abort));
        // The list is the binding's to free once written.
        const RejectsPtr rejects(errors, RejectsFree{ctx});
        // The rejects go to the file even when the load then failed; the
        // write's number is the answer only after a load that succeeded.
        if (rejects != nullptr && error_file != nullptr && error_file[0] != '\0') {
            const std::int32_t written = cVNWriteMbrErr(ctx, error_file, rejects.get(), 0);
            if (rc == 0) rc = written;
        }
        return rc;
    });
}

CVBAPI_API int32_t CvbBuildDimension(int32_t c, void* rules, void* data, void* login, char* error_file) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        if (ctx == nullptr) return CvnBuildDimension(nullptr, nullptr, nullptr, nullptr, error_file);
        LoadRecords records(*ctx->instance);
        if (Status s = records.build(rules, data, login); !s.ok()) return s;
        const BuildRecords b = records.for_build();
        return CvnBuildDimension(ctx, b.rules, b.data, b.login, error_file);
    });
}

CVBAPI_API int32_t CvbBuildDimFile(int32_t c, void* rules, void* data, void* login, char* error_file,
                                   int32_t overwrite) {
    return on_context(c, [&](CvnContextRec* ctx) -> Status {
        if (ctx == nullptr)
            return CvnBuildDimFile(nullptr, nullptr, nullptr, nullptr, error_file, boolean_in(overwrite));
        LoadRecords records(*ctx->instance);
        if (Status s = records.build(rules, data, login); !s.ok()) return s;
        const BuildRecords b = records.for_build();
        return CvnBuildDimFile(ctx, b.rules, b.data, b.login, error_file, boolean_in(overwrite));
    });
}
