// What the dimension build tests share: the real outline engine's table
// installed for the build, outlines from the engine's outline builder,
// rules files from the rules file builder, a memory record source of
// chunks, and a run of nxShrScanObject with its error file read back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cvn/test/rules_file_builder.hpp"
#include "cvn/test/support.hpp"
#include "cvn/test/test_session.hpp"
#include "cvnapi_otl_engine.h"
#include "cvnshare_build.h"
#include "cvn/outline/outline_text.hpp"
#include "share_test_util.hpp"

namespace cvn::share::test {

namespace rules = cvn::test::rules;
using cvn::test::Bytes;

// Header field types of rule item 18.
constexpr std::int16_t kParent = CVNSHR_HDR_PARENT;
constexpr std::int16_t kChild = CVNSHR_HDR_CHILD;

// Rule items.
inline rules::Item delimiter(char d) {
    return {CVNSHR_ITEM_DELIMITER, Bytes().u8(static_cast<std::uint8_t>(d))};
}
inline rules::Item field_dimension(std::int16_t field, const std::string& name) {
    return {CVNSHR_ITEM_FIELD_DIMENSION, Bytes().i16(field).text(name)};
}
inline rules::Item build_definition(std::int16_t field, std::int16_t type, std::int16_t number,
                                    const std::string& dimension) {
    return {CVNSHR_ITEM_BUILD_DEFINITION, Bytes().i16(field).i16(type).i16(number).text(dimension)};
}
inline rules::Item ignore_field(std::int16_t field) {
    return {CVNSHR_ITEM_IGNORE23, Bytes().i16(field)};
}

// A rules file: its header, its items (one rule record each), an optional
// SQL section.
struct RulesSpec {
    rules::HeaderV2 header;
    std::vector<rules::Item> items;
    std::optional<Bytes> sql;
    std::optional<Bytes> second_sql;  // a second SQL section, after the first
    std::uint16_t sql_version = 2;
    std::uint16_t header_version = 2;
};

inline Bytes rules_file(const RulesSpec& r) {
    std::vector<Bytes> records;
    for (const rules::Item& item : r.items) records.push_back(rules::rule_record(1, std::nullopt, {item}));
    Bytes b;
    b.raw(rules::container_start()).raw(rules::object_header(900, "s", "a", "d", "u", 0));
    b.raw(rules::opcode(rules::kRuleHeader, r.header_version, rules::header_v2(r.header)));
    if (r.sql) b.raw(rules::opcode(rules::kSqlSource, r.sql_version, *r.sql));
    if (r.second_sql) b.raw(rules::opcode(rules::kSqlSource, r.sql_version, *r.second_sql));
    b.raw(rules::opcode(rules::kRuleList, 2, rules::rule_list(records)));
    b.raw(rules::opcode(rules::kEnd, 1, Bytes()));
    return b;
}

// A parent-child dimension of the rules.
inline rules::DimV2 pc_dim(const std::string& name) {
    rules::DimV2 d;
    d.name = name;
    d.method = 6;
    d.dimension_type = -1;
    return d;
}

// Rules of two comma-separated fields PARENT0 and CHILD0 of a dimension.
inline RulesSpec parent_child_rules(const rules::DimV2& dim) {
    RulesSpec r;
    r.header.field_count = 2;
    r.header.dims = {dim};
    r.items = {delimiter(','), build_definition(1, kParent, 0, dim.name),
               build_definition(2, kChild, 0, dim.name)};
    return r;
}

// A record source over chunks; its state begins with the SQL slots.
struct ChunkSource {
    CvnShrSqlSource sql{};
    std::vector<std::string> chunks;
    std::size_t next = 0;
    std::string buffer;
    int reads = 0;
    int fail_read = 0;  // the read that fails (1-based), 0 none
    int fail_op = 0;    // an operation that fails
    std::vector<int> operations;
    static constexpr std::int32_t kFailure = 1090999;

    static std::int32_t call(CvnShrRecordSource* block, char** out) {
        auto* self = static_cast<ChunkSource*>(block->state);
        self->operations.push_back(block->operation);
        if (block->operation == self->fail_op) return kFailure;
        if (block->operation == CVNSHR_SOURCE_READ) {
            if (++self->reads == self->fail_read) return kFailure;
            if (self->next == self->chunks.size()) {
                block->length = 0;
                return 0;
            }
            self->buffer = self->chunks[self->next++];
            self->buffer.push_back('\0');
            *out = self->buffer.data();
            block->length = static_cast<std::int16_t>(self->buffer.size() - 1);
            return 0;
        }
        *out = nullptr;
        return 0;
    }
};

// Open descriptors of the process.
inline std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

class BuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        CvnOtlEngine engine{};
        cVNGetOutlineEngine(&engine);
        nxShrSetOutlineEngine(&engine);
    }
    void TearDown() override { nxShrSetOutlineEngine(nullptr); }

    cvn::outline::test::OutlinePtr outline(const std::string& text) {
        return cvn::outline::test::build(*session, text);
    }
    // The outline as the builder makes it from the text, dumped.
    std::string expected(const std::string& text) {
        auto o = outline(text);
        return tree(o.get());
    }
    // The dump's member lines (the outline-wide lines left out: edits
    // change its verified flag).
    static std::string tree(const CvnOtlData* o) { return cvn::outline::test::dump_members(o); }

    std::string write_rules(const RulesSpec& r, const std::string& name = "build.rul") {
        dir.write(name, rules_file(r).data());
        return dir.file(name);
    }

    // Runs the build; the unknown names are kept in `unknown`.
    std::int32_t run(CvnOtlData* o, const std::string& rules_path, ChunkSource& source,
                     const char* error_path, std::int16_t sql = 0) {
        unknown.clear();
        CvnShrMbrUnknown* list = nullptr;
        const std::int32_t rc = nxShrScanObject(session.get(), o, rules_path.c_str(), sql, &ChunkSource::call,
                                                &source, &list, error_path);
        for (const CvnShrMbrUnknown* u = list; u != nullptr; u = u->next) unknown.emplace_back(u->name);
        EXPECT_EQ(nxShrFreeMbrUnknown(session.get(), list), 0);
        return rc;
    }

    // The build with the n-th allocating call failing with `status`;
    // `calls` receives the calls made. No descriptor is left open.
    std::int32_t run_failing_at(std::size_t n, std::int32_t status, CvnOtlData* o,
                                const std::string& rules_path, ChunkSource& source, std::size_t& calls) {
        const std::size_t fds = open_descriptors();
        heap.fail_at(n, status);
        const std::int32_t rc = run(o, rules_path, source, error_path().c_str());
        calls = heap.calls();
        heap.fail_at(0);
        EXPECT_EQ(open_descriptors(), fds);
        return rc;
    }

    std::string error_path() const { return dir.file("build.err"); }
    bool error_file_exists() const { return ::access(error_path().c_str(), F_OK) == 0; }
    std::string error_file() const {
        return error_file_exists() ? dir.read("build.err") : std::string("<none>");
    }
    std::vector<std::uint32_t> messages() const {
        std::vector<std::uint32_t> out;
        for (const auto& m : log.messages()) out.push_back(m.number);
        return out;
    }

    cvn::test::TestHeap heap;
    cvn::test::TestSession session;
    cvn::test::TempDir dir;
    MessageLog log{*session};
    std::vector<std::string> unknown;
};

// ---- Builds by header fields: a case table over starting outlines ----

inline constexpr std::int16_t kGen = CVNSHR_HDR_GEN;
inline constexpr std::int16_t kDupGen = CVNSHR_HDR_DUPGEN;
inline constexpr std::int16_t kAlias = CVNSHR_HDR_ALIAS;
inline constexpr std::int16_t kAttrib = CVNSHR_HDR_ATTRIB;
inline constexpr std::int16_t kFormula = CVNSHR_HDR_FORMULA;
inline constexpr std::int16_t kLevel = CVNSHR_HDR_LEVEL;
inline constexpr std::int16_t kDupLevel = CVNSHR_HDR_DUPLEVEL;
inline constexpr std::int16_t kDupGenAlias = CVNSHR_HDR_DUPGENALIAS;
inline constexpr std::int16_t kDupLevAlias = CVNSHR_HDR_DUPLEVALIAS;
inline constexpr std::int16_t kCurName = CVNSHR_HDR_CURNAME;
inline constexpr std::int16_t kCurCat = CVNSHR_HDR_CURCAT;
inline constexpr std::int16_t kUserAttrib = CVNSHR_HDR_USERATTRIB;

inline constexpr const char* kStart = R"(
Product
  Cola
  Tea
Market
  East
  West
)";

// A field of the build header: type, number, dimension.
struct FieldDef {
    std::int16_t type;
    std::int16_t number;
    const char* dimension = "Product";
};

inline rules::DimV2 dim_of(const std::string& name, std::int16_t method) {
    rules::DimV2 d;
    d.name = name;
    d.method = method;
    d.dimension_type = -1;
    return d;
}

// Comma-separated fields of Product (method) and whatever `change` adds.
inline RulesSpec field_rules(std::int16_t method, const std::vector<FieldDef>& fields) {
    RulesSpec r;
    r.header.field_count = static_cast<std::uint16_t>(fields.size());
    r.header.dims = {dim_of("Product", method)};
    r.items = {delimiter(',')};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        r.items.push_back(build_definition(static_cast<std::int16_t>(i + 1), fields[i].type, fields[i].number,
                                           fields[i].dimension));
    }
    return r;
}

struct BuildCase {
    const char* name;
    std::int16_t method;
    std::vector<FieldDef> fields;
    std::string records;
    std::string result;  // the whole outline after the build
    std::string lines;   // the error file, "" for none
    std::function<void(RulesSpec&)> change = nullptr;
    std::string start = kStart;
    std::vector<std::string> unknown_names = {};
    std::int32_t status = 0;
};

class PathBuildTest : public BuildTest {
protected:
    void run_cases(const std::vector<BuildCase>& cases) {
        for (const BuildCase& c : cases) {
            SCOPED_TRACE(c.name);
            (void)std::remove(error_path().c_str());
            auto o = outline(c.start);
            RulesSpec r = field_rules(c.method, c.fields);
            if (c.change) c.change(r);
            ChunkSource source;
            source.chunks = {c.records};
            EXPECT_EQ(run(o.get(), write_rules(r), source, error_path().c_str()), c.status);
            EXPECT_EQ(tree(o.get()), expected(c.result));
            EXPECT_EQ(error_file(), !c.lines.empty() ? c.lines : std::string("<none>"));
            EXPECT_EQ(unknown, c.unknown_names);
        }
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
};

}  // namespace cvn::share::test
