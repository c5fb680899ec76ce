// The data-load library's dimension build over fuzzed record text: one of a
// fixed set of rules files (generation builds by methods 1 and 7, level
// builds by methods 5 and 8, parent-child, sibling and child builds), each
// with aliases, properties, formulas and user attributes, builds the
// records into a small outline. No crash, no leak, and the outline must
// still pass the outline engine's verification. Input: the first byte picks
// the rules file, the rest are the comma-separated records.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cvn/test/rules_file_builder.hpp"
#include "cvnapi_otl_engine.h"
#include "cvnoutshr.h"
#include "cvnshare_build.h"
#include "fuzz_support.hpp"
#include "cvn/test/malloc_session.hpp"

namespace {

namespace rules = cvn::test::rules;
using cvn::test::Bytes;

// One column of a record: the build type, the generation or level number and the dimension it
// feeds. Its place in the family's list is its column position, so reordering a list changes what
// the fuzzed text means.
struct Field {
    std::int16_t type;
    std::int16_t number;
    const char* dimension;
};

// The build method and the columns of one rules file; rules_bytes turns each family into a file of
// its own.
struct Family {
    std::int16_t method;
    std::vector<Field> fields;
};

// The settings of one dimension in the rules header. Only method 3 names a parent, and "Tea" must
// stay a member that small_outline creates under Product.
rules::DimV2 dimension(const char* name, std::int16_t method) {
    rules::DimV2 d;
    d.name = name;
    d.method = method;
    d.dimension_type = -1;
    d.allow_property = 1;
    d.allow_formula = 1;
    if (method == 3) d.parent = "Tea";
    return d;
}

// Serialises a family as a complete rules file in memory: container start, object header, rule
// header, rule list, end mark, in that order.
std::string rules_bytes(const Family& f) {
    rules::HeaderV2 h;
    h.field_count = static_cast<std::uint16_t>(f.fields.size());
    h.skip_names = {"Skip"};
    // A family of method 3 is really three methods: Product gets 3, Market 2 and Measures 4. Every
    // other family uses its one method for all three dimensions.
    h.dims = {dimension("Product", f.method), dimension("Market", f.method == 3 ? 2 : f.method),
              dimension("Measures", f.method == 3 ? 4 : f.method)};
    std::vector<Bytes> list;
    // The delimiter rule makes the comma split records into fields, which the column numbers below
    // depend on.
    list.push_back(rules::rule_record(1, std::nullopt, {{CVNSHR_ITEM_DELIMITER, Bytes().u8(',')}}));
    for (std::size_t i = 0; i < f.fields.size(); ++i) {
        const Field& x = f.fields[i];
        // Columns count from 1, so index 0 becomes column 1 and the last field's number equals
        // field_count.
        list.push_back(rules::rule_record(
            1, std::nullopt,
            {{CVNSHR_ITEM_BUILD_DEFINITION,
              Bytes().i16(static_cast<std::int16_t>(i + 1)).i16(x.type).i16(x.number).text(x.dimension)}}));
    }
    Bytes b;
    b.raw(rules::container_start()).raw(rules::object_header(900, "s", "a", "d", "u", 0));
    b.raw(rules::opcode(rules::kRuleHeader, 2, rules::header_v2(h)));
    b.raw(rules::opcode(rules::kRuleList, 2, rules::rule_list(list)));
    b.raw(rules::opcode(rules::kEnd, 1, Bytes()));
    return std::string(b.data().begin(), b.data().end());
}

// The order of the returned list is part of the input format, because the first byte indexes it
// modulo its size: a byte of 8 gives 8 % 6 = 2, the level build by method 5. Inserting a family
// changes what saved inputs exercise.
std::vector<Family> families() {
    const std::vector<Field> generation = {
        {CVNSHR_HDR_GEN, 2, "Product"},     {CVNSHR_HDR_DUPGEN, 2, "Product"},
        {CVNSHR_HDR_DUPGEN, 2, "Product"},  {CVNSHR_HDR_DUPGENALIAS, 2, "Product"},
        {CVNSHR_HDR_ALIAS, 2, "Product"},   {CVNSHR_HDR_GEN, 3, "Product"},
        {CVNSHR_HDR_ATTRIB, 3, "Product"},  {CVNSHR_HDR_GEN, 4, "Product"},
        {CVNSHR_HDR_FORMULA, 4, "Product"}, {CVNSHR_HDR_USERATTRIB, 4, "Product"},
        {CVNSHR_HDR_GEN, 2, "Measures"},    {CVNSHR_HDR_CURCAT, 2, "Measures"},
        {CVNSHR_HDR_GEN, 3, "Measures"},    {CVNSHR_HDR_ATTRIB, 3, "Measures"},
    };
    // Product's levels run 0, 1, 2 and then 1, 2 again, so one record carries a second chain of
    // ancestors.
    const std::vector<Field> level = {
        {CVNSHR_HDR_LEVEL, 0, "Product"},    {CVNSHR_HDR_ALIAS, 0, "Product"},
        {CVNSHR_HDR_ATTRIB, 0, "Product"},   {CVNSHR_HDR_LEVEL, 1, "Product"},
        {CVNSHR_HDR_DUPLEVEL, 1, "Product"}, {CVNSHR_HDR_DUPLEVALIAS, 1, "Product"},
        {CVNSHR_HDR_LEVEL, 2, "Product"},    {CVNSHR_HDR_USERATTRIB, 2, "Product"},
        {CVNSHR_HDR_LEVEL, 1, "Product"},    {CVNSHR_HDR_LEVEL, 2, "Product"},
        {CVNSHR_HDR_FORMULA, 2, "Product"},  {CVNSHR_HDR_LEVEL, 0, "Measures"},
        {CVNSHR_HDR_LEVEL, 1, "Measures"},   {CVNSHR_HDR_CURCAT, 1, "Measures"},
    };
    const std::vector<Field> parent_child = {
        {CVNSHR_HDR_PARENT, 0, "Product"},     {CVNSHR_HDR_CHILD, 0, "Product"},
        {CVNSHR_HDR_ALIAS, 0, "Product"},      {CVNSHR_HDR_ATTRIB, 0, "Product"},
        {CVNSHR_HDR_USERATTRIB, 0, "Product"}, {CVNSHR_HDR_FORMULA, 0, "Product"},
        {CVNSHR_HDR_PARENT, 0, "Measures"},    {CVNSHR_HDR_CHILD, 0, "Measures"},
        {CVNSHR_HDR_CURCAT, 0, "Measures"},
    };
    const std::vector<Field> sibling = {{0, 0, "Product"}, {0, 0, "Market"}, {0, 0, "Measures"}};
    return {{1, generation}, {7, generation}, {5, level}, {8, level}, {6, parent_child}, {3, sibling}};
}

// Work done once per process: the rules files are written to the scratch directory and the outline
// engine is installed. Inputs then share the paths.
struct Setup {
    std::vector<std::string> paths;
    Setup() {
        const auto& scratch = cvn::fuzz::Scratch::get();
        std::size_t i = 0;
        for (const Family& f : families()) {
            const std::string name = "family" + std::to_string(i++) + ".rul";
            // The bytes may contain NULs, so the size is passed along rather than taken from a
            // terminator.
            const std::string bytes = rules_bytes(f);
            scratch.write(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            paths.push_back(scratch.file(name));
        }
        CvnOtlEngine engine{};
        cVNGetOutlineEngine(&engine);
        nxShrSetOutlineEngine(&engine);
    }
};

// Adds a member after `previous` under `parent`. A null parent makes a dimension, a null previous
// a first child. The name is copied unchecked, so callers must pass literals that fit the name
// field.
CvnOtlItem* add(CvnOtlData* o, CvnOtlItem* parent, CvnOtlItem* previous, const char* name,
                std::uint16_t dimension_type = 0) {
    CvnMemberInfo info{};
    std::strcpy(info.head.name, name);
    info.head.dimension_type = dimension_type;
    CvnOtlItem* added = nullptr;
    if (nxShrOtlAddMember(o, &info, parent, previous, &added, 0) != 0) std::abort();
    return added;
}

// Year (time): Q1; Product: Cola, Tea (Lime); Market: East, West; Measures
// (accounts): Sales (S1, S2), Costs.
CvnOtlData* small_outline(CvnSessionBlock& s) {
    CvnOutlineInfo info{};
    CvnOtlData* o = nullptr;
    if (nxShrOtlNewOutline(&s, &info, &o) != 0) std::abort();
    CvnOtlItem* year = add(o, nullptr, nullptr, "Year", 2);
    (void)add(o, year, nullptr, "Q1");
    CvnOtlItem* product = add(o, nullptr, year, "Product");
    CvnOtlItem* cola = add(o, product, nullptr, "Cola");
    CvnOtlItem* tea = add(o, product, cola, "Tea");
    (void)add(o, tea, nullptr, "Lime");
    CvnOtlItem* market = add(o, nullptr, product, "Market");
    CvnOtlItem* east = add(o, market, nullptr, "East");
    (void)add(o, market, east, "West");
    CvnOtlItem* measures = add(o, nullptr, market, "Measures", 1);
    CvnOtlItem* sales = add(o, measures, nullptr, "Sales");
    CvnOtlItem* s1 = add(o, sales, nullptr, "S1");
    (void)add(o, sales, s1, "S2");
    (void)add(o, measures, sales, "Costs");
    return o;
}

// Feeds the input to the scan as a stream; `at` is the read position, and `chunk` owns the bytes
// last handed out.
struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::string chunk;

    static std::int32_t call(CvnShrRecordSource* block, char** out) {
        auto* self = static_cast<Source*>(block->state);
        *out = nullptr;
        if (block->operation != CVNSHR_SOURCE_READ) return 0;
        // Chunks of up to 61 bytes, so that records cross chunk ends.
        const std::size_t n = std::min<std::size_t>(61, self->size - self->at);
        // The buffer is reused, so the pointer given out holds only until the next read. With 150
        // record bytes the reads give 61, 61, 28 and then 0, the zero length marking the end.
        self->chunk.assign(reinterpret_cast<const char*>(self->data + self->at), n);
        self->at += n;
        *out = self->chunk.data();
        block->length = static_cast<std::int16_t>(n);
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Setup setup;
    // An empty input has no byte to pick a file and would make size - 1 wrap.
    if (size == 0 || size > 4096) return 0;
    CvnSessionBlock s = cvn::test::malloc_session();
    s.api_version = 0x50200;
    // Each input gets a fresh outline, so a failure never depends on earlier inputs.
    CvnOtlData* o = small_outline(s);
    Source source{data + 1, size - 1, 0, std::string()};
    CvnShrMbrUnknown* unknown = nullptr;
    const std::string& rules_path = setup.paths[data[0] % setup.paths.size()];
    const std::int32_t rc =
        nxShrScanObject(&s, o, rules_path.c_str(), 0, &Source::call, &source, &unknown, nullptr);
    (void)rc;  // a failed build keeps the earlier records' changes: they too must verify
    (void)nxShrFreeMbrUnknown(&s, unknown);
    std::uint32_t flags = 0, count = 0;
    CvnOtlVerifyEntry* list = nullptr;
    if (nxShrOtlVerifyOutline(o, &flags, &count, &list) != 0) std::abort();
    if (list != nullptr) (void)s.free_fn.caller(list);
    // The list is released through the session's allocator before this check, and the verdict
    // rests on the outline's own flag, not on the flags or count returned.
    if (o->verified == 0) std::abort();
    (void)nxShrOtlCloseOutline(o);
    return 0;
}
