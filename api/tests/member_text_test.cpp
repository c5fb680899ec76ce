// cVNReadMembers over small member text files: the grammar, the tokens, the
// messages, and the bounds of the caller's buffers. Every output buffer is a
// heap block of exactly its documented size, so a write past it is caught
// by the sanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cvn/api/api_fixture.hpp"

namespace cvn::test {
namespace {

// One reader over a file: the caller's state and outputs, kept between calls.
class MemberFile {
public:
    // Opens the file and makes the line buffer. The buffer starts zeroed, so with position 0 the
    // first call finds an empty line and fetches one from the stream. Sizes of 0 or less still get
    // one byte, which lets a test pass an invalid size to the reader without failing here first.
    MemberFile(CVN_HINSTANCE instance, const std::string& path, std::int16_t line_size,
               std::int16_t generation = 1)
        : instance_(instance),
          line_size_(line_size),
          generation_(generation),
          line_(new char[static_cast<std::size_t>(line_size > 0 ? line_size : 1)]()) {
        EXPECT_EQ(cVNFopen(nullptr, path.c_str(), "r", &stream_), 0);
    }
    // The reader under test leaves the stream to its caller, so it is closed here; a failed open
    // may have left nothing to close.
    ~MemberFile() {
        if (stream_ != nullptr) (void)cVNFclose(nullptr, stream_);
    }
    // A copy would close the same stream a second time.
    MemberFile(const MemberFile&) = delete;
    MemberFile& operator=(const MemberFile&) = delete;

    // Reads one entry and returns the raw code: 0 when another entry follows, 1 when the input is
    // used up, otherwise the number of the refusal. The stream, line buffer, position and
    // generation carry over to the next call, so calls on one object continue through the file.
    int read() {
        return cVNReadMembers(instance_, stream_, &generation_, name_.get(), alias_.get(), &unary_, &atype_,
                              &no_conversion_, nullptr, currency_.get(), nullptr, &storage_, &time_,
                              &accounts_, &country_, &type_, &partition_, line_.get(), &position_, nullptr,
                              line_size_, formula_.get());
    }

    // The answer and every output that differs from its cleared value; the
    // storage starts at -1 so that setting it shows.
    std::string summary(int rc) const {
        // Call this after read(): the text buffers start without a NUL, and the strings built here
        // rely on the terminators the reader writes.
        std::string s = std::to_string(rc) + " g" + std::to_string(generation_) + " [" + name_.get() + "]";
        auto text = [&](const char* label, const char* value) {
            if (value[0] != '\0') s += std::string(" ") + label + "=" + value;
        };
        auto number = [&](const char* label, int value) {
            if (value != 0) s += std::string(" ") + label + "=" + std::to_string(value);
        };
        text("alias", alias_.get());
        text("cur", currency_.get());
        text("calc", formula_.get());
        number("u", unary_);
        number("at", atype_);
        // The value is shifted because number() drops zeros, and dense is 0. The reader leaves the
        // storage alone when an entry has no such keyword, so a value stays visible in later
        // summaries: after 'Los Angeles' <Dense, the entry 'open quote' still shows st=10.
        if (storage_ != -1) number("st", storage_ + 10);  // 10 dense, 11 sparse
        number("nc", no_conversion_);
        number("time", time_);
        number("acc", accounts_);
        number("cty", country_);
        number("type", type_);
        number("part", partition_);
        return s;
    }

    std::int16_t position() const { return position_; }
    char* line() { return line_.get(); }
    void set_position(std::int16_t p) { position_ = p; }

private:
    // Returns a block of exactly the given size with no spare byte for a terminator, so the sizes
    // passed in must be the documented ones.
    static std::unique_ptr<char[]> block(std::size_t size) {
        auto p = std::unique_ptr<char[]>(new char[size]);
        std::memset(p.get(), 'X', size);  // no NUL the reader could lean on
        return p;
    }

    CVN_HINSTANCE instance_;
    FILE* stream_ = nullptr;
    std::int16_t line_size_;
    // Goes in and comes out: an entry without a valid <gen takes the generation left by the one
    // before it.
    std::int16_t generation_;
    std::unique_ptr<char[]> line_;
    // Offset in line_ at which the next call goes on; it has meaning only together with the text
    // kept there.
    std::int16_t position_ = 0;
    std::unique_ptr<char[]> name_ = block(CVN_MBRTEXT_NAME_SIZE);
    std::unique_ptr<char[]> alias_ = block(CVN_MBRTEXT_NAME_SIZE);
    std::unique_ptr<char[]> currency_ = block(CVN_MBRTEXT_NAME_SIZE);
    std::unique_ptr<char[]> formula_ = block(CVN_MBRTEXT_FORMULA_SIZE);
    // The 7s are leftovers the reader must clear. If it failed to, the summary would show them,
    // for example as u=7, and the comparison would fail.
    std::int16_t unary_ = 7, atype_ = 7, storage_ = -1, time_ = 7, accounts_ = 7, country_ = 7, type_ = 7,
                 partition_ = 7;
    std::uint8_t no_conversion_ = 7;
};

// One file and what reading it must give. The length of calls also sets how many times the file is
// read, and messages holds the numbers of the whole case, not of one call.
struct ReadCase {
    const char* label;
    std::string text;
    std::int16_t line_size;
    std::vector<std::string> calls;  // summary of each call, in order
    std::vector<std::uint32_t> messages;
};

// The longest name accepted, and below it the same with one byte more.
const std::string kName80(80, 'n');
const std::string kName81(81, 'n');
// Two braces and SIZE - 2 letters make SIZE characters, which leaves no room for the NUL: one byte
// too long.
const std::string kLongFormula = "{" + std::string(CVN_MBRTEXT_FORMULA_SIZE - 2, 'f') + "}";
// One letter fewer makes SIZE - 1 characters, so text and NUL fill the buffer exactly.
const std::string kFullFormula = "{" + std::string(CVN_MBRTEXT_FORMULA_SIZE - 3, 'f') + "}";

// Builds the table on request, when the long names and formulas above are already constructed. A
// refusal does not end the reading: after the unknown operator in "A <Unary ? B" the next call
// returns B. Account type words add up within an entry, LAST and AVERAGE giving 10, while for a
// repeated alias, operator or storage the last one counts.
std::vector<ReadCase> read_cases() {
    // In the two last cases the buffer size cuts the tokens. Size 2 holds one character and the
    // NUL, so "Ab B" yields A, b and B. Size 8 holds seven characters, so "Alpha Beta" arrives as
    // "Alpha B" and "eta", and Beta comes out as two entries.
    return {
        {"entry with gen, alias, unary and accumulated account types",
         "<gen 2 Sales <Alt S <Unary - <ATYPE LAST <ATYPE AVERAGE\nCosts\n",
         256,
         {"0 g2 [Sales] alias=S u=1 at=10", "1 g2 [Costs]"},
         {}},
        {"generation out of range keeps the generation and reads on",
         "<gen 2 A\n<gen 5 B <gen 0 C <gen x D <gen 3 E",
         256,
         {"0 g2 [A]", "0 g2 [B]", "0 g2 [C]", "0 g2 [D]", "1 g3 [E]"},
         {1030101, 1030101, 1030101}},
        {"quoted names with blanks, also after another entry on the line",
         "\"New York\" <Alt 'Big Apple' 'Los Angeles' <Dense\n'open quote",
         256,
         {"0 g1 [New York] alias=Big Apple", "0 g1 [Los Angeles] st=10", "1 g1 [open quote] st=10"},
         {}},
        {"nested braced formula over two lines",
         "Profit <Calc {Sales - {Costs\n  + Tax}} <Unary ~\nNext",
         256,
         {"0 g1 [Profit] calc={Sales - {Costs\n  + Tax}} u=5", "1 g1 [Next]"},
         {}},
        {"comments and dollar words are skipped",
         "// heading\n  $skip A $x <Sparse // tail <Bogus\n// B\n",
         256,
         {"1 g1 [A] st=11"},
         {}},
        {"keywords in any letter case",
         "a <sparse <alt x <unary % <time <country <accounts <type <curpartition <nocconvert <cname USD "
         "<atype first <atype Units <atype detailonly <atype percent\n",
         256,
         {"1 g1 [a] alias=x cur=USD u=4 at=53 st=11 nc=1 time=1 acc=1 cty=1 type=1 part=1"},
         {}},
        {"the last value of a property wins",
         "A <Alt x <Altname y <CCATEGORY c1 <CNAME c2 <Unary * <Unary / <Sparse <Dense",
         256,
         {"1 g1 [A] alias=y cur=c2 u=3 st=10"},
         {}},
        {"unknown unary operator", "A <Unary ? B", 256, {"1030103 g1 [A]", "1 g1 [B]"}, {1030103}},
        {"unknown account type word", "A <ATYPE MIDDLE", 256, {"1030104 g1 [A]"}, {1030104}},
        {"unknown keyword", "A <Bogus", 256, {"1030105 g1 [A]"}, {1030105}},
        {"a token that cannot be a member name", "-A", 256, {"1030102 g1 []"}, {1030102}},
        {"last entry ends with the input", "A\nB <Sparse", 256, {"0 g1 [A]", "1 g1 [B] st=11"}, {}},
        {"empty file", "", 256, {"1 g1 []"}, {}},
        {"operand missing at the end", "A <Alt", 256, {"1 g1 [A]"}, {}},
        {"an 80-character name fits",
         kName80 + " <Alt " + kName80,
         256,
         {"1 g1 [" + kName80 + "] alias=" + kName80},
         {}},
        {"an 81-character name is refused", kName81 + "\nB", 256, {"1030102 g1 []", "1 g1 [B]"}, {1030102}},
        {"an 81-character alias is refused",
         "A <Alt " + kName81 + " B",
         256,
         {"1030105 g1 [A]", "1 g1 [B]"},
         {1030105}},
        {"an 81-character currency name is refused",
         "A <CNAME '" + kName81 + "'",
         256,
         {"1030105 g1 [A]"},
         {1030105}},
        {"a formula that fills its buffer",
         "A <Calc " + kFullFormula,
         256,
         {"1 g1 [A] calc=" + kFullFormula},
         {}},
        {"a longer formula is refused and passed over",
         "A <Calc " + kLongFormula + " B",
         256,
         {"1030105 g1 [A]", "1 g1 [B]"},
         {1030105}},
        {"an unterminated formula keeps what was read",
         "A <Calc {x + {y}\n z\n",
         256,
         {"1 g1 [A] calc={x + {y}\n z\n"},
         {}},
        {"the smallest line buffer reads a character at a time",
         "Ab B\n",
         2,
         {"0 g1 [A]", "0 g1 [b]", "1 g1 [B]"},
         {}},
        {"a line longer than the buffer is read in pieces",
         "Alpha Beta\n",
         8,
         {"0 g1 [Alpha]", "0 g1 [B]", "1 g1 [eta]"},
         {}},
    };
}

class MemberTextTest : public ::testing::Test {
protected:
    // Rewrites the same file on each call, so a reader over the earlier text should be closed
    // first; the table loop does this by ending the reader's scope with each round.
    std::string write(const std::string& text) {
        world_.sandbox.dir().write("members.txt", text);
        return world_.sandbox.dir().file("members.txt");
    }
    ApiWorld world_;
};

TEST_F(MemberTextTest, ReadsTheFixtureTable) {
    CVN_HINSTANCE h = world_.start_ok();
    for (const ReadCase& c : read_cases()) {
        SCOPED_TRACE(c.label);
        // The capture is not cleared between cases, so the count taken here marks where this
        // case's messages begin.
        const std::size_t before = world_.capture.numbers().size();
        MemberFile file(h, write(c.text), c.line_size);
        std::vector<std::string> got;
        // Makes as many calls as the case lists, whatever they return, so entries after a refusal
        // are checked too.
        for (std::size_t i = 0; i < c.calls.size(); ++i) got.push_back(file.summary(file.read()));
        EXPECT_EQ(got, c.calls);
        const std::vector<std::uint32_t> all = world_.capture.numbers();
        // The exact list is compared, so a message too many fails as well as a missing one.
        EXPECT_EQ(std::vector<std::uint32_t>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                  c.messages);
    }
}

// To know that A has ended, the reader must look at the token after <Sparse. It hands that token
// back through the position alone, which is why the caller has to keep line and position unchanged
// between calls.
TEST_F(MemberTextTest, TheNextCallStartsAtThePutBackToken) {
    CVN_HINSTANCE h = world_.start_ok();
    MemberFile file(h, write("A <Sparse 'B c' <Dense\n"), 64);
    EXPECT_EQ(file.read(), 0);
    EXPECT_EQ(file.position(), 10);  // the opening quote of 'B c'
    // The text must come back whole: the next call reads 'B c' from this same buffer.
    EXPECT_EQ(std::string(file.line()), "A <Sparse 'B c' <Dense\n");
}

TEST_F(MemberTextTest, CallerStateOutOfRangeIsReadSafely) {
    CVN_HINSTANCE h = world_.start_ok();
    MemberFile file(h, write("A\n"), 16);
    // A line buffer without NUL and a position beyond it: the next line is read.
    std::memset(file.line(), 'Z', 16);
    // Far past the 16 bytes of the buffer; used as an index it would read outside the block, which
    // the sanitizer reports.
    file.set_position(500);
    EXPECT_EQ(file.summary(file.read()), "1 g1 [A]");
    // A negative position must not be used as an index either. The file is used up by now, so the
    // answer is 1.
    file.set_position(-3);
    EXPECT_EQ(file.read(), 1);
}

TEST_F(MemberTextTest, RefusesBadHandlesAndArguments) {
    CVN_HINSTANCE h = world_.start_ok();
    const std::string path = write("A\n");
    // The file itself is good, so the missing instance alone causes the refusal.
    MemberFile file(nullptr, path, 16);
    EXPECT_EQ(file.read(), CVNAPI_BAD_INSTANCE);

    // One byte has room for the NUL and no character; 2 is the smallest size that works.
    MemberFile tiny(h, path, 1);
    EXPECT_EQ(tiny.read(), CVNAPI_MISSING_ARG);
    MemberFile negative(h, path, -5);
    EXPECT_EQ(negative.read(), CVNAPI_MISSING_ARG);

    // One variable stands in for several outputs, and text for both alias and currency, because
    // the call is to be refused and just its code is checked.
    std::int16_t gen = 1, pos = 0, v = 0;
    std::uint8_t b = 0;
    char line[16] = "", name[81], text[81], formula[CVN_MBRTEXT_FORMULA_SIZE];
    EXPECT_EQ(cVNReadMembers(h, nullptr, &gen, name, text, &v, &v, &b, nullptr, text, nullptr, &v, &v, &v, &v,
                             &v, &v, line, &pos, nullptr, 16, formula),
              CVNAPI_MISSING_ARG);
    // Four refusals but three numbers: the missing instance is told by the return code alone, and
    // the two bad sizes and the missing stream each report 1030008.
    EXPECT_EQ(world_.capture.numbers(), (std::vector<std::uint32_t>{1030008, 1030008, 1030008}));
}

}  // namespace
}  // namespace cvn::test
