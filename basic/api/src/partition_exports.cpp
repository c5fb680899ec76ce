// cvbapi's partition exports: replication of areas, the partition list, an
// area's cell count and the outline change files. A NULL context goes to the
// client API like any other, so that its error comes back.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvbapi.h"
#include "cvnapi_otlchg.h"
#include "cvnapi_partition.h"
#include "forwarding.hpp"

using namespace cvn::basic;
using cvn::Status;

namespace {

// Host, application and database of a Basic site or change query record,
// each trimmed and cut to its width (30, 8, 8).
struct Place {
    Place(const char* h, const char* a, const char* d)
        : host(fixed_field(reinterpret_cast<const std::uint8_t*>(h), 30)),
          application(fixed_field(reinterpret_cast<const std::uint8_t*>(a), 8)),
          database(fixed_field(reinterpret_cast<const std::uint8_t*>(d), 8)) {}
    std::string host, application, database;
};

struct Site {
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;
    explicit Site(const BasicPartitionSite& b) : place(b.host, b.application, b.database) {
        c.kind_mask = static_cast<std::uint16_t>(b.int0);
        c.second_mask = static_cast<std::uint16_t>(b.int2);
        c.host = place.host.c_str();
        c.application = place.application.c_str();
        c.database = place.database.c_str();
    }
    Place place;
    CvnOtlChgSite c{};
};

// Widths of an area's three texts: server, application, database.
constexpr std::size_t kAreaTexts[3] = {31, 9, 9};
constexpr std::size_t kAreaBytes = sizeof(CvnReplEntry) + 31 + 9 + 9;

// The replication request: the areas the text list holds, at most count,
// three texts each (an area with fewer texts keeps empty ones). A text
// longer than its width allows is refused whole with the client API's
// words (1030009, the text quoted) and nothing is sent: cut, it would name
// another server, application or database. The count
// passed is the number of areas found, so the client API never walks past
// the areas built. Everything lives in one block allocated on the instance
// and freed after the call.
template <class Fn>
Status with_areas(CvnContextRec* ctx, const void* record, const char* list, Fn&& fn) {
    if (ctx == nullptr || record == nullptr) return fn(nullptr);
    const auto& area = *static_cast<const BasicReplicationArea*>(record);
    CvnReplRequest request{};
    request.count = area.area_count;
    request.flag = static_cast<std::uint8_t>(static_cast<std::uint16_t>(area.flag) & 0xFFu);
    if (area.area_count <= 0 || list == nullptr) return fn(&request);
    const std::vector<std::string_view> texts = text_list_elements(list);
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::uint32_t>(area.area_count), (texts.size() + 2) / 3);
    request.count = static_cast<std::int32_t>(count);
    if (count == 0) return fn(&request);
    for (std::size_t at = 0; at < std::min(texts.size(), count * 3); ++at) {
        if (texts[at].size() < kAreaTexts[at % 3]) continue;
        const std::string whole(texts[at]);
        return cvn::api::report_refusal(ctx, CVNAPI_NAME_TOO_LONG, CVN_MSG_ERROR, whole.c_str(),
                                        CVN_ARG_STRING);
    }
    void* block = nullptr;
    if (cvn::Status s = alloc_cleared(*ctx->instance, count, kAreaBytes, &block); !s.ok()) return s;
    const InstanceBlock<void> areas = owned(ctx->instance, block);
    auto* entries = static_cast<CvnReplEntry*>(block);
    char* text = static_cast<char*>(block) + count * sizeof(CvnReplEntry);
    for (std::size_t i = 0; i < count; ++i) {
        const char* slots[3];
        for (std::size_t j = 0; j < 3; ++j) {
            const std::size_t at = i * 3 + j;
            if (at < texts.size()) std::memcpy(text, texts[at].data(), texts[at].size());
            slots[j] = text;
            text += kAreaTexts[j];
        }
        entries[i] = CvnReplEntry{slots[0], slots[1], slots[2]};
    }
    request.entries = entries;
    return fn(&request);
}

Status partition_list(CvnContextRec* ctx, const void* record, std::int16_t* n) {
    if (ctx == nullptr) {
        std::uint16_t count = 0;
        CvnPartitionInfo* list = nullptr;
        return CvnPartitionGetList(nullptr, nullptr, &count, &list);
    }
    CvnPartitionSelector selector{};
    if (record != nullptr) {
        const auto& q = *static_cast<const BasicPartitionQuery*>(record);
        selector = {static_cast<std::uint16_t>(q.ints[0]), static_cast<std::uint16_t>(q.ints[1]),
                    static_cast<std::uint16_t>(q.ints[2])};
    }
    bool none = false;
    const Status rc = list_out(
        ctx, 31, n,
        [&](std::uint16_t* k, CvnPartitionInfo** a) {
            const std::int32_t r = CvnPartitionGetList(ctx, record != nullptr ? &selector : nullptr, k, a);
            none = r == 0 && *a == nullptr;
            return r;
        },
        true);
    if (!rc.ok() && n != nullptr) *n = 0;
    // An empty answer is kept too: the list is of kind 31 and holds nothing.
    if (rc.ok() && none) keep_list(*ctx, 31, 0, nullptr);
    return rc;
}

// The change files named in the text (at most count), each trimmed; the
// client API is given the number of names found, which may be fewer than
// the count the Basic program announced.
Status apply_change_files(CvnContextRec* ctx, std::int32_t count, char* list) {
    const std::int16_t n = integer_arg(count);
    if (n <= 0 || list == nullptr || list[0] == '\0') return Status();
    if (ctx == nullptr)
        return CvnPartitionApplyOtlChangeFile(nullptr, static_cast<std::uint16_t>(n), nullptr);
    char** pointers = nullptr;
    const cvn::Status cut = point_into_text(*ctx->instance, list, static_cast<std::uint32_t>(n), &pointers);
    if (!cut.ok()) return cut;
    const InstanceBlock<char*> names = owned(ctx->instance, pointers);
    std::uint16_t found = 0;
    while (found < static_cast<std::uint16_t>(n) && names.get()[found] != nullptr) ++found;
    // A text of separators alone names no file: an empty list is refused,
    // with the message of a missing list.
    if (found == 0) {
        const std::uint16_t position = 3;
        return cvn::api::report_refusal(ctx, CVNAPI_MISSING_ARG, CVN_MSG_ERROR, &position, CVN_ARG_UINT16,
                                        "CvnPartitionApplyOtlChangeFile", CVN_ARG_STRING);
    }
    return CvnPartitionApplyOtlChangeFile(ctx, found, names.get());
}

// The first change file's name by the text-out rule; every name and the
// array handed back are freed.
Status change_files(CvnContextRec* ctx, const void* record, char* buffer, std::int32_t length) {
    const std::uint16_t len = length_arg(length);
    if (len == 0) {
        if (buffer != nullptr) buffer[0] = '\0';
        return Status();
    }
    CvnOtlChgFileList files{};
    if (ctx == nullptr || record == nullptr) return CvnPartitionGetOtlChanges(ctx, nullptr, &files);
    const auto& q = *static_cast<const BasicOtlChangeQuery*>(record);
    const Place place(q.host, q.application, q.database);
    CvnOtlChgQuery query{};
    query.host = place.host.c_str();
    query.application = place.application.c_str();
    query.database = place.database.c_str();
    query.kind_mask = static_cast<std::uint16_t>(q.int0);
    query.values[0] = static_cast<std::uint32_t>(q.long48);
    query.values[1] = static_cast<std::uint32_t>(q.long52);
    query.values[2] = static_cast<std::uint32_t>(q.long56);
    query.values[3] = static_cast<std::uint32_t>(q.long60);
    const std::int32_t rc = CvnPartitionGetOtlChanges(ctx, &query, &files);
    const InstanceTextArray names(files.names, InstanceTextsFree{ctx->instance, files.count});
    if (rc == 0) text_out(buffer, len, files.count > 0 && names != nullptr ? names.get()[0] : nullptr);
    return rc;
}

// A site record for the client API, built from the Basic one when the
// context and the record are given (NULL otherwise). It keeps its texts, so
// it stays where it was made.
class SiteIn {
public:
    SiteIn(const CvnContextRec* ctx, const void* record) {
        if (ctx != nullptr && record != nullptr)
            site_.emplace(*static_cast<const BasicPartitionSite*>(record));
    }
    SiteIn(const SiteIn&) = delete;
    SiteIn& operator=(const SiteIn&) = delete;
    const CvnOtlChgSite* get() const { return site_ ? &site_->c : nullptr; }

private:
    std::optional<Site> site_;
};

Status purge_change_file(CvnContextRec* ctx, const void* record, std::int32_t value) {
    const SiteIn site(ctx, record);
    return CvnPartitionPurgeOtlChangeFile(ctx, site.get(), static_cast<std::uint32_t>(value));
}

Status reset_change_time(CvnContextRec* ctx, const void* first, const void* second) {
    const SiteIn one(ctx, first);
    const SiteIn two(ctx, second);
    return CvnPartitionResetOtlChangeTime(ctx, one.get(), two.get());
}

}  // namespace

#define CVB_PARTITION_EXPORTS(X)                                                                \
    X(CvbPartitionGetReplCells, (int32_t c, void* area, char* list),                            \
      with_areas(ctx, area, list,                                                               \
                 [&](const CvnReplRequest* r) { return CvnPartitionGetReplCells(ctx, r); }))    \
    X(CvbPartitionPutReplCells, (int32_t c, void* area, char* list),                            \
      with_areas(ctx, area, list,                                                               \
                 [&](const CvnReplRequest* r) { return CvnPartitionPutReplCells(ctx, r); }))    \
    X(CvbPartitionGetList, (int32_t c, void* query, int16_t* n), partition_list(ctx, query, n)) \
    X(CvbPartitionGetAreaCellCount, (int32_t c, char* area, void* cell_count),                  \
      CvnPartitionGetAreaCellCount(ctx, T(area), cell_count))                                   \
    X(CvbPartitionApplyOtlChangeFile, (int32_t c, int32_t count, char* list),                   \
      apply_change_files(ctx, count, list))                                                     \
    X(CvbPartitionGetOtlChanges, (int32_t c, void* query, char* buf, int32_t len),              \
      change_files(ctx, query, buf, len))                                                       \
    X(CvbPartitionPurgeOtlChangeFile, (int32_t c, void* site, int32_t value),                   \
      purge_change_file(ctx, site, value))                                                      \
    X(CvbPartitionResetOtlChangeTime, (int32_t c, void* first, void* second),                   \
      reset_change_time(ctx, first, second))

CVB_PARTITION_EXPORTS(CVB_DEFINE_EXPORT)
