// readNamedValue and writeNamedValue against the host stand-in's names,
// with the real layer's sheet-options version rule: options strings of
// every form whose labels hold quotes come back as they were written on
// versions 4, 5 and 8; the other hidden values, unknown names, a sheet that
// is not active and reference texts too long for the host.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "addin_state.hpp"
#include "cvn/excel/host.hpp"
#include "layer_imports.hpp"
#include "named_values.hpp"

namespace cvn::excel {
namespace {

class NamedValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("CVN_SHEET_LIBRARY", CVNSHEET_FILE, 1);
        ASSERT_TRUE(bind_layer());
        use_version(5);
    }
    void TearDown() override {
        unbind_layer();
        state().version = 0;
        EXPECT_EQ(host.outstanding_results(), 0u);
    }
    void use_version(int v) {
        host.set_version(std::to_string(v) + ".0");
        state().version = v;
    }
    // Reads into a buffer of the layer's size for the kind, filled with
    // something else first.
    std::int32_t read(const char* sheet, std::int32_t kind, const char* name, std::string* out) {
        std::vector<char> buffer(kind == 0 ? 128 : 257, 'Q');
        buffer.back() = '\0';
        const std::int32_t r = read_named_value(sheet, kind, name, buffer.data());
        *out = buffer.data();
        return r;
    }
    Host host;
};

// Options strings of versions 5, 4 and 3 with quotes in their labels.
const std::vector<std::string>& options_strings() {
    static const std::vector<std::string> s = {
        "A1100000000030000000001100000_05a\"b\"c02\"x",
        "A1100000000030000000001100000_0000",
        "1100000000030000_04\"ab\"01\"",
        "110000000003000_mi\"\"ss",
    };
    return s;
}

TEST_F(NamedValuesTest, OptionsWithQuotesComeBackOnEveryVersion) {
    // Version 4 last: its workbook name would answer for every sheet.
    for (const int version : {5, 8, 4}) {
        SCOPED_TRACE(version);
        use_version(version);
        for (const std::string& options : options_strings()) {
            SCOPED_TRACE(options);
            EXPECT_EQ(write_named_value("[Book1]Sheet1", 0, "CvnOptions", options.c_str()), 0);
            std::string got;
            EXPECT_EQ(read("[Book1]Sheet1", 0, "CvnOptions", &got), 0);
            EXPECT_EQ(got, options);
        }
        // A name of the sheet from version 5 on, of the workbook on 4 (the
        // sheet's name stays from version 5).
        const auto book = host.workbook_name("Book1", "CvnOptions");
        const auto sheet = host.sheet_name_def("[Book1]Sheet1", "CvnOptions");
        EXPECT_EQ(book.has_value(), version == 4);
        EXPECT_TRUE(sheet.has_value());
        // Another sheet of the workbook has its own options from version 5.
        std::string other;
        EXPECT_EQ(read("[Book1]Sheet2", 0, "CvnOptions", &other), version == 4 ? 0 : 1);
    }
}

// A label of n bytes with a quote in every fourth place; Czech letters (two
// bytes each) when asked.
std::string quoted_label(std::size_t n, bool czech = false) {
    std::string out;
    while (out.size() < n) {
        if (out.size() % 4 == 1) {
            out += '"';
        } else if (czech && n - out.size() >= 2) {
            out += "\xC5\xA1";  // š
        } else {
            out += 'x';
        }
    }
    return out;
}
std::string two_digits(std::size_t n) {
    return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

// The longest options string the layer's 128-byte buffer takes (127 bytes)
// of each version, with quotes in every label: the host's definition holds
// each quote doubled, longer than the buffer, and the whole string still
// comes back. A string longer than the buffer comes back cut to it.
TEST_F(NamedValuesTest, LongestOptionsWithQuotesComeBackWhole) {
    const std::string v5 = "A1100000000030000000001100000_" + two_digits(47) + quoted_label(47, true) +
                           two_digits(46) + quoted_label(46);
    const std::string v4 =
        "1100000000030000_" + two_digits(53) + quoted_label(53) + two_digits(53) + quoted_label(53, true);
    const std::string v3 = "110000000003000_" + quoted_label(111, true);
    for (const std::string* options : {&v5, &v4, &v3}) ASSERT_EQ(options->size(), 127u);
    const std::string longer = "A1100000000030000000001100000_" + two_digits(49) + quoted_label(49) +
                               two_digits(48) + quoted_label(48);
    ASSERT_EQ(longer.size(), 131u);
    struct Case {
        const char* what;
        const std::string& written;
        std::string read;
    };
    const Case cases[] = {
        {"version 5", v5, v5},
        {"version 4", v4, v4},
        {"version 3", v3, v3},
        {"longer than the buffer", longer, longer.substr(0, 127)},
    };
    for (const int version : {5, 8, 4}) {
        use_version(version);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " on host version " + std::to_string(version));
            EXPECT_EQ(write_named_value("[Book1]Sheet1", 0, "CvnOptions", c.written.c_str()), 0);
            std::string got;
            EXPECT_EQ(read("[Book1]Sheet1", 0, "CvnOptions", &got), 0);
            EXPECT_EQ(got, c.read);
        }
    }
}

TEST_F(NamedValuesTest, OtherValuesStayInTheBufferWithOne) {
    struct Row {
        std::int32_t kind;
        const char* name;
        const char* value;
        const char* definition;  // as the host keeps it
    };
    const Row rows[] = {
        {3, "CvnCurrency", "USD", "=\"USD\""},
        {4, "CvnAliasTable", "Default", "=\"Default\""},
        {5, "CvnLatest", "Q-T-D", "=\"Q-T-D\""},
        {4, "CvnAliasTable", "Long names", "=\"Long names\""},
    };
    for (const int version : {4, 5, 8}) {
        use_version(version);
        for (const Row& r : rows) {
            SCOPED_TRACE(std::to_string(version) + " " + r.name);
            EXPECT_EQ(write_named_value("[Book1]Sheet1", r.kind, r.name, r.value), 0);
            const auto def = version == 4 ? host.workbook_name("Book1", r.name)
                                          : host.sheet_name_def("[Book1]Sheet1", r.name);
            EXPECT_EQ(def, r.definition);
            std::string got;
            EXPECT_EQ(read("[Book1]Sheet1", r.kind, r.name, &got), 1);
            EXPECT_EQ(got, r.value);
        }
    }
    // The latest period is defined as a formula giving its text.
    use_version(5);
    host.clear_call_log();
    EXPECT_EQ(write_named_value("[Book1]Sheet1", 5, "CvnLatest", "Jan"), 0);
    bool defined = false;
    for (const CallLogEntry& e : host.call_log()) {
        if (e.fn == XLC_DEFINE_NAME) {
            EXPECT_EQ(e.args, "\"'Sheet1'!CvnLatest\", \"=\"Jan\"\"")
                << "two arguments, the value as =\"...\"";
            defined = true;
        }
    }
    EXPECT_TRUE(defined);
    // Quotes inside the latest period are doubled: the same definition the
    // host makes of that text given as a value.
    for (const char* text : {"Q\"1\"", "\"", "a\"\"b"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(write_named_value("[Book1]Sheet1", 5, "CvnLatest", text), 0);
        ASSERT_EQ(write_named_value("[Book1]Sheet1", 4, "CvnAliasTable", text), 0);
        EXPECT_EQ(host.sheet_name_def("[Book1]Sheet1", "CvnLatest"),
                  host.sheet_name_def("[Book1]Sheet1", "CvnAliasTable"));
    }
    ASSERT_EQ(write_named_value("[Book1]Sheet1", 5, "CvnLatest", "Q\"1\""), 0);
    EXPECT_EQ(host.sheet_name_def("[Book1]Sheet1", "CvnLatest"), "=\"Q\"\"1\"\"\"");
}

TEST_F(NamedValuesTest, UnknownNamesAndFailuresGiveOneAndAnEmptyBuffer) {
    std::string got;
    for (const int version : {4, 5, 8}) {
        use_version(version);
        EXPECT_EQ(read("[Book1]Sheet1", 0, "CvnOptions", &got), 1);
        EXPECT_EQ(got, "");
        EXPECT_EQ(read("[Book9]Sheet1", 3, "CvnCurrency", &got), 1);
        EXPECT_EQ(got, "");
    }
    use_version(5);
    ASSERT_EQ(write_named_value("[Book1]Sheet1", 0, "CvnOptions", options_strings()[0].c_str()), 0);
    host.fail_call(XLF_GET_NAME, 1, XLR_FAILED);
    EXPECT_EQ(read("[Book1]Sheet1", 0, "CvnOptions", &got), 1);
    EXPECT_EQ(got, "");
    // A reference text over 255 bytes is never cut short and looked up.
    const std::string long_sheet = "[" + std::string(300, 'w') + ".xls]Sheet1";
    host.clear_call_log();
    EXPECT_EQ(read(long_sheet.c_str(), 0, "CvnOptions", &got), 1);
    EXPECT_EQ(got, "");
    for (const CallLogEntry& e : host.call_log()) EXPECT_NE(e.fn, XLF_GET_NAME);
    // A member name longer than the layer's 31-byte field comes back whole:
    // the layer refuses it rather than use it cut.
    ASSERT_EQ(write_named_value("[Book1]Sheet1", 5, "CvnLatest", std::string(60, 'p').c_str()), 0);
    EXPECT_EQ(read("[Book1]Sheet1", 5, "CvnLatest", &got), 1);
    EXPECT_EQ(got, std::string(60, 'p'));
}

TEST_F(NamedValuesTest, WritingToAnotherSheetRestoresTheHost) {
    for (const int version : {4, 5}) {
        SCOPED_TRACE(version);
        use_version(version);
        host.set_error_checking(2, "[Book1]Sheet1!Handler");
        host.set_screen_updating(true);
        host.clear_call_log();
        EXPECT_EQ(write_named_value("[Book1]Sheet2", 4, "CvnAliasTable", "Alt"), 0);
        EXPECT_EQ(host.active_sheet(), "[Book1]Sheet1");
        EXPECT_TRUE(host.screen_updating());
        EXPECT_EQ(host.error_checking(), 2);
        EXPECT_EQ(host.error_macro(), "[Book1]Sheet1!Handler");
        // Switched, unseen, without error checking, while the name was made.
        std::vector<std::string> steps;
        for (const CallLogEntry& e : host.call_log()) {
            if (e.fn == XLC_ACTIVATE || e.fn == XLF_ECHO || e.fn == XLF_ERROR || e.fn == XLC_DEFINE_NAME ||
                e.fn == XLC_ERROR)
                steps.push_back(std::to_string(e.fn & 0x7FFF) + " " + e.args);
        }
        const std::string name = version == 4 ? "\"CvnAliasTable\"" : "\"'Sheet2'!CvnAliasTable\"";
        const std::vector<std::string> want = {
            "84 FALSE",
            "87 FALSE",
            "103 \"[Book1]Sheet2\", 1",
            "61 " + name + ", \"Alt\"",
            "103 \"[Book1]Sheet1\", 1",
            "87 TRUE",
            "165 2, \"[Book1]Sheet1!Handler\"",
        };
        EXPECT_EQ(steps, want);
        const auto def = version == 4 ? host.workbook_name("Book1", "CvnAliasTable")
                                      : host.sheet_name_def("[Book1]Sheet2", "CvnAliasTable");
        EXPECT_EQ(def, "=\"Alt\"");
    }
}

}  // namespace
}  // namespace cvn::excel
