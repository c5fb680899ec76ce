// The layer's test adapter: workbooks of named sheets kept in memory behind
// the 23 adapter callbacks, with plain in-memory meaning. Every call is
// recorded; any callback's result can be scripted, a user break can be
// made to come at the N-th check, and displayMessage can be left out.
// Callbacks carry no adapter pointer, so one adapter is active at a time
// (the one constructed last; the previous one becomes active again when it
// goes away).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cvnsheet.h"

namespace cvn::sheet::test {

// One cell of a sheet: nothing, a text or a number, with or without a
// formula.
struct SheetCell {
    enum class Kind : std::uint8_t { Empty, Text, Number };
    Kind kind = Kind::Empty;
    std::string text;
    double number = 0;
    std::string formula;  // "" when none

    static SheetCell of_text(std::string t) { return {Kind::Text, std::move(t), 0, {}}; }
    static SheetCell of_number(double v) { return {Kind::Number, {}, v, {}}; }
    static SheetCell of_formula(std::string f) { return {Kind::Empty, {}, 0, std::move(f)}; }
    friend bool operator==(const SheetCell&, const SheetCell&) = default;
};

// A sheet in flat storage: cells by (row, column), hidden names by name.
struct Sheet {
    std::map<std::pair<std::int32_t, std::int32_t>, SheetCell> cells;
    std::map<std::string, std::string> names;
    const SheetCell* at(std::int32_t row, std::int32_t column) const;
    void set(std::int32_t row, std::int32_t column, SheetCell cell);
};

// A recorded callback call: its name and its arguments as text.
struct Call {
    std::string name;
    std::string args;
};

class TestAdapter {
public:
    explicit TestAdapter(std::int16_t mode = CSL_MODE_INTERACTIVE);
    ~TestAdapter();
    TestAdapter(const TestAdapter&) = delete;
    TestAdapter& operator=(const TestAdapter&) = delete;

    // An init record from CSLAlloc for cslInit (the caller frees it with
    // CSLFree), with every callback and the adapter's settings.
    CslInitRecord* make_init_record() const;
    // cslInit with an init record made and freed here.
    std::int32_t start(std::uint16_t* number) const;

    // Workbooks of sheets: the sheet name is the key ("[Book1]Sheet1").
    std::map<std::string, Sheet> sheets;
    std::string active_sheet = "Sheet1";

    // Settings of the init record.
    std::int16_t mode;
    std::int32_t max_rows = 65536;
    std::int32_t max_columns = 256;
    std::string extension = "xls";
    std::string help_file = "C:\\pevra\\bin\\cvnexcel.hlp";
    std::int32_t message_user_data = 77;
    std::int16_t host_version = 8;
    bool with_display_message = true;

    // Scripted answers: a callback named here answers that value (and does
    // nothing else).
    std::map<std::string, std::int32_t> answers;
    // A callback named here answers the value from its n-th call on
    // (1-based, counted in `calls`), and does nothing else then.
    std::map<std::string, std::pair<std::size_t, std::int32_t>> answers_from;
    // displayMessage answers this (0: the adapter handled the message).
    std::int32_t display_message_answer = 0;
    // checkUserBreak reports "pressed" at this check (1-based; 0 never).
    int break_at_check = 0;
    // getSelection with current 1 answers this range when set (else the
    // used range, as for current 0).
    std::optional<CslRange> selection;

    // What was asked.
    std::vector<Call> calls;
    std::vector<std::string> status_texts;  // setStatusText; "(null)" for NULL
    struct Message {
        std::int32_t user_data, number, level;
        std::string context, text;
    };
    std::vector<Message> messages;
    std::int32_t double_click_switch = -1;  // writeNamedValue kind 1
    std::int32_t right_mouse_switch = -1;   // writeNamedValue kind 2
    std::int32_t navigation_check = -1;     // setNavigationCheck
    bool screen_updating = true;
    std::string header, footer;
    // Hook commands: installAddinFunction gives each installed hook the
    // next menu position (1, 2, ...) and keeps its record here until it is
    // removed; runAddinCommand runs the custom function of the hook at the
    // position. The installed flag of each installAddinFunction call.
    std::map<std::uint16_t, CslHookRecord*> hook_menu;
    std::vector<std::int32_t> installed_flags_seen;
    // Tables handed over in no-interface mode (the adapter frees them).
    std::vector<std::pair<CslCellTable, CslRange>> kept_tables;

    // Calls of one callback, by name.
    std::vector<Call> calls_of(const std::string& name) const;

    static TestAdapter* current();

private:
    TestAdapter* previous_ = nullptr;
    int checks_ = 0;
    std::uint16_t next_menu_position_ = 1;
    friend struct Callbacks;
};

}  // namespace cvn::sheet::test
