// Rules and field lists for the rule application tests: a rule is built as
// its file bytes and read with nxShrReadRule (the reader has its own tests),
// a field list is made from a "|"-separated text and read back as strings.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apply.hpp"
#include "cvn/test/rules_file_builder.hpp"
#include "cvnshare_apply.h"
#include "share_test_util.hpp"

namespace cvn::share::test {

class RuleMaker {
public:
    RuleMaker(CvnSessionBlock& session, const cvn::test::TempDir& dir) : session_(session), dir_(dir) {}
    ~RuleMaker() {
        for (CvnShrRule* r : rules_) (void)nxShrFreeRule(&session_, r);
    }
    CvnShrRule* make(std::int32_t kind, const std::optional<cvn::test::rules::Criterion>& criterion,
                     const std::vector<cvn::test::rules::Item>& items) {
        ReadFile f(dir_, "made.rule", cvn::test::rules::rule_record(kind, criterion, items).data());
        CvnShrRule* rule = nullptr;
        EXPECT_EQ(nxShrReadRule(&session_, f.fd(), &rule, 2), 0);
        rules_.push_back(rule);
        return rule;
    }
    CvnShrRule* op(std::int32_t type, const cvn::test::Bytes& payload) {
        return make(1, std::nullopt, {{type, payload}});
    }

private:
    CvnSessionBlock& session_;
    const cvn::test::TempDir& dir_;
    std::vector<CvnShrRule*> rules_;
};

inline std::vector<std::string> texts(const CvnShrField* head) {
    std::vector<std::string> out;
    const CvnShrField* prev = nullptr;
    for (const CvnShrField* f = head; f != nullptr; f = f->next) {
        EXPECT_EQ(f->prev, prev) << "broken back link";
        out.emplace_back(f->text != nullptr ? f->text : "<null>");
        prev = f;
    }
    return out;
}

// The fields of a "|"-separated text; "" gives no fields.
inline CvnShrField* fields(CvnSessionBlock& session, const std::string& text) {
    CvnShrField* head = nullptr;
    std::uint16_t n = 0;
    EXPECT_EQ(nxShrApplyDelim(&session, text.c_str(), &head, 0, '|', &n, 0), 0);
    return head;
}

}  // namespace cvn::share::test
