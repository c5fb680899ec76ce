// What the rule list box and subset dialog tests share: an owner dialog as
// the list sees it, a sample rule list, and a fixture with a rule list box
// bound to a list in a window of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cvn/winui/controls.hpp"
#include "cvn/winui/window.hpp"
#include "member_select.hpp"
#include "msl_world.hpp"
#include "rule_list_box.hpp"

namespace cvn::msl::test {

namespace ui = cvn::winui;

inline constexpr const char* kAndLine = "        AND ";  // seven blanks and " AND "
inline constexpr const char* kOrLine = "        OR";

// The texts along a chain from the item after head, each with its link code.
inline std::vector<std::string> chain_of(const CConditionItem* head) {
    std::vector<std::string> out;
    for (const CConditionItem* it = head->next(); it != nullptr; it = it->next()) {
        EXPECT_EQ(it->previous()->next(), it);
        out.push_back(it->text + "/" + std::to_string(it->link));
    }
    return out;
}

// The owner dialog as the list sees it.
class TestOwner final : public RuleListOwner {
public:
    TestOwner() { own_dim.name = "Year"; }
    CMemberSelect5& selection_object() override { return *object; }
    CDimInfo* current_dim_info() override { return dim; }
    void update_button_states() override { ++button_updates; }
    // Each preview: each rule's text and type, then its chain.
    void preview_rules(const CConditionList& rules, ui::Hwnd parent) override {
        std::string shown;
        for (std::size_t i = 0; i < rules.size(); ++i) {
            const CConditionItem* head = rules.at(i);
            shown += head->text + "[" + std::to_string(head->rule_type) + "]";
            for (const std::string& sub : chain_of(head)) shown += " " + sub;
            shown += ";";
        }
        previews.push_back(shown);
        preview_parent = parent;
    }

    std::unique_ptr<CMemberSelect5> object = std::make_unique<CMemberSelect5>();  // no context: no outline
    CDimInfo own_dim;
    CDimInfo* dim = &own_dim;
    int button_updates = 0;
    std::vector<std::string> previews;
    ui::Hwnd preview_parent = nullptr;
};

// Oslo; North (descendants) narrowed by Gen3, AND NOT Big, OR B*; Jan
// (dynamic time series) with its latest period Feb.
inline CConditionList sample_rules() {
    CConditionList rules;
    rules.Append(item(MSL_RULE_MEMBER, "Oslo", 1));
    CConditionItem* north = rules.Append(item(MSL_RULE_RELATIONSHIP, "North", 1, 3));
    north->AppendSubItem(item(MSL_RULE_GENERATION, "Gen3", 2));
    auto big = item(MSL_RULE_ATTRIBUTE, "Big", 3);
    big->not_flag = 1;
    north->AppendSubItem(std::move(big));
    north->AppendSubItem(item(MSL_RULE_PATTERN, "B*", 4));
    CConditionItem* jan = rules.Append(item(MSL_RULE_DTS, "Jan", 1));
    jan->AppendSubItem(item(MSL_RULE_LATEST, "Feb", 2));
    return rules;
}

inline const std::vector<std::string> kSampleLines = {
    "Oslo",
    "North, Všechny následníky",
    "Generace = Gen3",
    kAndLine,
    "NOT  Atribut = Big",
    kOrLine,
    "Odpovídající vzorku B*",
    "Jan",
    "     Použití aktuální kalkulace pro  \"Feb\"",
};

class RuleListFixture : public ::testing::Test {
protected:
    RuleListFixture() {
        ui::reset();
        ui::register_class({"MslRuleParent", ui::def_window_proc, 0, 0});
        parent = ui::create_window("MslRuleParent", "Pravidla", ui::WS_VISIBLE, 0, 0, 600, 400, nullptr, 0);
        const ui::Hwnd w = ui::create_window(ui::kListBoxClass, "",
                                             ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_BORDER | ui::WS_VSCROLL |
                                                 ui::WS_HSCROLL | ui::LBS_NOTIFY | ui::LBS_NOINTEGRALHEIGHT,
                                             10, 10, 300, 200, parent, 1010);
        EXPECT_TRUE(list.subclass(w));
    }
    ~RuleListFixture() override {
        list.unsubclass();
        ui::reset();
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (int i = 0; i < list.count(); ++i) out.push_back(list.line_text(i));
        return out;
    }
    // The text of each line's item, "-" for a line without item.
    std::vector<std::string> items() const {
        std::vector<std::string> out;
        for (int i = 0; i < list.count(); ++i) {
            const CConditionItem* it = list.item_at(i);
            out.push_back(it != nullptr ? it->text : "-");
        }
        return out;
    }
    // The widest of the lines in the list's font (8 pixels a character).
    int widest_line() const {
        int widest = 0;
        for (const std::string& l : lines())
            widest = std::max(widest, ui::char_count(l) * ui::kSystemFontWidth);
        return widest;
    }
    void fill() {
        int pos = 0;
        list.InsertRules(pos, &rules);
    }
    // A right-click on line n (its middle), delivered with what it posts.
    void right_click_line(int n) {
        const int height = static_cast<int>(list.send(ui::LB_GETITEMHEIGHT, 0));
        ui::right_click(list.hwnd(), {20, n * height + height / 2});
        (void)ui::pump_messages();
    }

    ui::Hwnd parent = nullptr;
    CRuleListBox list;
    CConditionList rules = sample_rules();
};

}  // namespace cvn::msl::test
