// What the member selection tests share: an API instance (on a counting
// heap when asked), a fake outline whose dimensions the test chooses, and
// helpers that build msl_data_t arrays and msl_data5_t chains by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cvn/api/api_fixture.hpp"
#include "cvn/test/test_session.hpp"
#include "cvnmbrsel.h"
#include "handle_registry.hpp"
#include "member_select.hpp"

namespace cvn::msl::test {

// A fake outline: the dimensions (name, dimension type) the test sets, the
// calls it saw, and a status to answer from a chosen call.
struct FakeOutline {
    struct Dim {
        std::string name;
        std::uint16_t type = 0;
    };
    std::vector<Dim> dims;
    CVN_HINSTANCE instance = nullptr;  // allocates the records handed out
    std::int32_t open_answer = 0;
    std::int32_t info_answer = 0;
    std::int32_t query_answer = 0;
    std::int32_t member_answer = 0;
    // The counter is raised before it is compared with this number, so its first value is 1 and a
    // setting of 0 matches no call. The call that matches returns member_answer and leaves the
    // record null.
    std::size_t member_fail_at = 0;  // 1: the first member info call fails
    std::size_t member_calls = 0;
    // Shared by the three name calls at the end of the table, so one setting makes them fail
    // together.
    std::int32_t names_answer = 0;
    std::vector<std::string> gen_names{"Gen1,Time", "Quarter"};
    std::vector<std::string> attributes{"Big", "Small"};
    // The generation-name and attribute calls are counted here and in attribute_calls; they do not
    // appear in seen.
    std::size_t gen_calls = 0;
    std::size_t attribute_calls = 0;
    std::vector<std::string> seen;  // call names in order
    std::size_t freed_members = 0;
    bool open = false;

    // The table's lambdas capture nothing and reach their state through this one static.
    // MslWorld's constructor resets it, so two worlds alive at the same time would share it and
    // overwrite each other's settings.
    static FakeOutline& state() {
        static FakeOutline s;
        return s;
    }
    static const OutlineCalls& calls();
};

// The address of a static gives a non-null value that no other object shares; the close entry
// compares against it.
inline CVN_HOUTLINE fake_outline_handle() {
    static int anchor;
    return reinterpret_cast<CVN_HOUTLINE>(&anchor);
}

inline const OutlineCalls& FakeOutline::calls() {
    // The entries are matched to OutlineCalls by position, so their order must follow that
    // struct's. Those with an output pointer clear it before they look at a scripted status, which
    // leaves a failed call with a null output and not with an old pointer.
    static const OutlineCalls c{
        [](CVN_HCTX, const CvnObjectDef* def, CVN_HOUTLINE* outline) -> std::int32_t {
            auto& s = state();
            s.seen.push_back("open");
            EXPECT_NE(def, nullptr);
            *outline = nullptr;
            if (s.open_answer != 0) return s.open_answer;
            s.open = true;
            *outline = fake_outline_handle();
            return 0;
        },
        [](CVN_HOUTLINE outline) -> std::int32_t {
            state().seen.push_back("close");
            EXPECT_EQ(outline, fake_outline_handle());
            state().open = false;
            return 0;
        },
        [](CVN_HOUTLINE, CvnOutlineInfo** info) -> std::int32_t {
            auto& s = state();
            s.seen.push_back("info");
            *info = nullptr;
            if (s.info_answer != 0) return s.info_answer;
            void* block = nullptr;
            // The record comes from the instance under test, so one that the caller does not give
            // back shows in the world's heap count.
            if (std::int32_t rc = CvnAlloc(s.instance, sizeof(CvnOutlineInfo), &block); rc != 0) return rc;
            std::memset(block, 0, sizeof(CvnOutlineInfo));
            *info = static_cast<CvnOutlineInfo*>(block);
            return 0;
        },
        [](CVN_HOUTLINE, CVN_HMEMBER member, const CvnMemberQueryRec* query, CvnMemberQueryCounts* counts,
           CVN_HMEMBER** members) -> std::int32_t {
            auto& s = state();
            s.seen.push_back("query");
            EXPECT_EQ(member, nullptr);
            EXPECT_EQ(query->query_type, 1u);
            EXPECT_EQ(query->options, 0u);
            EXPECT_EQ(query->dimension, nullptr);
            *members = nullptr;
            if (s.query_answer != 0) return s.query_answer;
            counts->total = counts->returned = static_cast<std::uint32_t>(s.dims.size());
            if (s.dims.empty()) return 0;
            *members = new CVN_HMEMBER[s.dims.size()];
            // A handle is the dimension's index plus 1, so the first one is not null; the member
            // info entry subtracts the 1 again. With the five sample dimensions the handles are 1
            // to 5. The array comes from new[] because the free entry below releases it with
            // delete[].
            for (std::size_t i = 0; i < s.dims.size(); ++i)
                (*members)[i] = reinterpret_cast<CVN_HMEMBER>(static_cast<std::uintptr_t>(i + 1));
            return 0;
        },
        [](CVN_HOUTLINE, std::uint32_t count, CVN_HMEMBER* members) -> std::int32_t {
            auto& s = state();
            s.seen.push_back("free");
            // Adds up the counts the caller passes in, so a test can compare the sum with the
            // number of dimensions handed out.
            s.freed_members += count;
            delete[] members;
            return 0;
        },
        [](CVN_HOUTLINE, CVN_HMEMBER member, CvnMemberInfo** info) -> std::int32_t {
            auto& s = state();
            s.seen.push_back("member");
            *info = nullptr;
            if (++s.member_calls == s.member_fail_at) return s.member_answer;
            const std::size_t i = reinterpret_cast<std::uintptr_t>(member) - 1;
            void* block = nullptr;
            if (std::int32_t rc = CvnAlloc(s.instance, sizeof(CvnMemberInfo), &block); rc != 0) return rc;
            std::memset(block, 0, sizeof(CvnMemberInfo));
            auto* rec = static_cast<CvnMemberInfo*>(block);
            // The block is zeroed and one byte less than the field is copied, so a name that is
            // too long is cut and still ends in a null.
            std::strncpy(rec->head.name, s.dims[i].name.c_str(), sizeof rec->head.name - 1);
            rec->head.generation = 1;
            rec->head.dimension_type = s.dims[i].type;
            *info = rec;
            return 0;
        },
        [](CVN_HOUTLINE, const char* dimension, std::uint16_t selection, std::uint32_t* count,
           CvnOtlNameRecord** names) -> std::int32_t {
            auto& s = state();
            ++s.gen_calls;
            EXPECT_EQ(selection, 0u);
            EXPECT_STREQ(dimension, "Time");
            *names = nullptr;
            *count = 0;
            if (s.names_answer != 0) return s.names_answer;
            void* block = nullptr;
            const auto n = static_cast<std::uint32_t>(s.gen_names.size());
            if (std::int32_t rc = CvnAlloc(s.instance, n * sizeof(CvnOtlNameRecord), &block); rc != 0)
                return rc;
            std::memset(block, 0, n * sizeof(CvnOtlNameRecord));
            auto* recs = static_cast<CvnOtlNameRecord*>(block);
            for (std::uint32_t i = 0; i < n; ++i) {
                recs[i].number = static_cast<std::uint16_t>(i + 1);
                std::strncpy(recs[i].name, s.gen_names[i].c_str(), sizeof recs[i].name - 1);
            }
            *count = n;
            *names = recs;
            return 0;
        },
        [](CVN_HOUTLINE, const char*, std::uint16_t, std::uint32_t* count,
           CvnOtlNameRecord** names) -> std::int32_t {
            *count = 0;
            *names = nullptr;
            // This entry hands out an empty list in either case; with names_answer at 0 it
            // succeeds with no names.
            return state().names_answer;
        },
        [](CVN_HOUTLINE, const CvnMemberQueryRec* query, CvnMemberQueryCounts* counts,
           char** names) -> std::int32_t {
            auto& s = state();
            ++s.attribute_calls;
            EXPECT_EQ(query->query_type, 16u);
            EXPECT_EQ(query->options, 0u);
            EXPECT_STREQ(query->dimension, "Market");
            EXPECT_EQ(query->arg1, nullptr);
            EXPECT_EQ(query->arg2, nullptr);
            *names = nullptr;
            if (s.names_answer != 0) return s.names_answer;
            const auto n = static_cast<std::uint32_t>(s.attributes.size());
            void* block = nullptr;
            if (std::int32_t rc = CvnAlloc(s.instance, n * CVN_ATTRIBUTE_NAME_SIZE, &block); rc != 0)
                return rc;
            std::memset(block, 0, n * CVN_ATTRIBUTE_NAME_SIZE);
            // The names sit in one block at a fixed distance of CVN_ATTRIBUTE_NAME_SIZE bytes: Big
            // at offset 0, Small one record further.
            for (std::uint32_t i = 0; i < n; ++i)
                std::strncpy(static_cast<char*>(block) + i * CVN_ATTRIBUTE_NAME_SIZE, s.attributes[i].c_str(),
                             80);
            // With the two default attributes the block holds 2 records while total says 99; a
            // caller that loops up to total reads past the block.
            counts->total = 99;  // the server's first number, not the count
            counts->returned = n;
            *names = static_cast<char*>(block);
            return 0;
        },
    };
    return c;
}

// The Acme/Plan dimensions of the test server's sample database.
inline std::vector<FakeOutline::Dim> sample_dims() {
    return {{"Year", 0}, {"Measures", 1}, {"Product", 0}, {"Market", 0}, {"Time", 2}};
}

// A context value the fake accepts; never dereferenced.
inline CVN_HCTX fake_context() {
    static int anchor;
    return reinterpret_cast<CVN_HCTX>(&anchor);
}

// An API instance on a counting heap, and objects over the fake outline.
class MslWorld : public cvn::test::ApiWorld {
public:
    // The order counts: the heap hooks must be in init before start_ok uses it, and the fake is
    // reset before it receives the new instance, which its records are allocated from.
    MslWorld() {
        init.alloc_fn = &cvn::test::TestHeap::allocate;
        init.realloc_fn = &cvn::test::TestHeap::reallocate;
        init.free_fn = &cvn::test::TestHeap::release;
        h = start_ok();
        FakeOutline::state() = FakeOutline{};
        FakeOutline::state().instance = h;
        FakeOutline::state().dims = sample_dims();
    }
    ~MslWorld() {
        // Objects registered through handle() are destroyed here. One returned by object() belongs
        // to the test; declared after the world, it is gone before this destructor runs.
        for (MSL_HANDLE m : handles_) (void)mslDestroy(m);
        // The instance's blocks live on the heap: the instance ends first.
        (void)end(h);
    }

    FakeOutline& fake() { return FakeOutline::state(); }

    // An object over the fake outline with the sample dimensions read.
    std::unique_ptr<CMemberSelect5> object() {
        auto o = std::make_unique<CMemberSelect5>(FakeOutline::calls());
        o->SetInstance(h);
        EXPECT_EQ(o->SetContext(fake_context()).code(), 0);
        return o;
    }
    // The same, registered: a handle for the msl functions.
    MSL_HANDLE handle() {
        MSL_HANDLE m = register_object(object());
        handles_.push_back(m);
        return m;
    }

    cvn::test::TestHeap heap;  // before the instance: it serves its blocks
    CVN_HINSTANCE h = nullptr;

private:
    std::vector<MSL_HANDLE> handles_;
};

// ---- Hand-built records ----

// One item of a condition (a relationship carries its value).
inline std::unique_ptr<CConditionItem> item(std::uint32_t type, const char* text, std::uint16_t link,
                                            std::uint32_t value = 0) {
    auto it = std::make_unique<CConditionItem>();
    it->rule_type = type;
    it->text = text;
    it->link = link;
    // The value object is made for relationship items alone. For another type the value argument
    // is ignored and the pointer stays null, which describe() shows by leaving out the = part.
    if (type == MSL_RULE_RELATIONSHIP) it->value = std::make_unique<CRelationValue>(value);
    return it;
}

inline msl_data_t element(const char* text, std::uint32_t type, std::uint32_t value = 0,
                          std::uint32_t count = 0) {
    msl_data_t e{};
    std::strncpy(e.text, text, sizeof e.text - 1);
    e.type = type;
    e.value = value;
    e.count = count;
    return e;
}

// Nodes of a hand-built chain, kept by the test (not the library's blocks).
class Chain {
public:
    msl_data5_t* node(const char* text, std::uint32_t type, std::uint16_t link,
                      std::uint32_t* value = nullptr) {
        // Nodes are held by pointer, so the vector can grow without moving them and earlier
        // results of node() stay valid as long as the Chain. The value pointer is stored as given
        // and must live as long as the node is used.
        nodes_.push_back(std::make_unique<msl_data5_t>());
        msl_data5_t* n = nodes_.back().get();
        *n = msl_data5_t{};
        std::strncpy(n->text, text, sizeof n->text - 1);
        n->type = type;
        n->link = link;
        n->value = value;
        return n;
    }
    // Links heads along next_condition and previous.
    static void heads(std::initializer_list<msl_data5_t*> list) {
        msl_data5_t* prev = nullptr;
        for (msl_data5_t* n : list) {
            if (prev != nullptr) prev->next_condition = n;
            n->previous = prev;
            prev = n;
        }
    }
    // Links a head's sub-items along next_item and previous.
    static void items(std::initializer_list<msl_data5_t*> list) {
        // The first entry is the head itself, and its previous is left alone because heads() may
        // have pointed it at the condition before. The two helpers can therefore be called in
        // either order.
        msl_data5_t* prev = nullptr;
        for (msl_data5_t* n : list) {
            if (prev != nullptr) {
                prev->next_item = n;
                n->previous = prev;
            }
            prev = n;
        }
    }

private:
    std::vector<std::unique_ptr<msl_data5_t>> nodes_;
};

// One condition as text: "type:text[=value] link" of each item, sub-items
// after " > ", e.g. "1:Jan/1 > 5:J*/2 6:Big/4".
inline std::string describe(const CConditionItem& head) {
    std::string out;
    for (const CConditionItem* it = &head; it != nullptr; it = it->next()) {
        // The first sub-item is the one whose previous is the head, and it alone gets the arrow;
        // later ones follow a space. The not flag and the parentheses are written just when set,
        // so an item that has them unexpectedly differs in the text.
        if (it != &head) out += it->previous() == &head ? " > " : " ";
        out += std::to_string(it->rule_type) + ":" + it->text;
        if (it->value) out += "=" + std::to_string(it->value->value);
        out += "/" + std::to_string(it->link);
        if (it->not_flag != 0) out += "!";
        if (it->open_parens != 0 || it->close_parens != 0)
            out += "(" + std::to_string(it->open_parens) + "," + std::to_string(it->close_parens) + ")";
    }
    return out;
}

inline std::vector<std::string> describe(const CConditionList& list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.size(); ++i) out.push_back(describe(*list.at(i)));
    return out;
}

}  // namespace cvn::msl::test
