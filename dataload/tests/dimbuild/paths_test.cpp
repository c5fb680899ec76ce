// Generation and level builds against the real outline engine: each case a
// starting outline, a rules file and records, compared as the outline dump
// and the exact error file text.
#include <gtest/gtest.h>

#include "build_support.hpp"

namespace cvn::share::test {
namespace {

// The longest name the build accepts. One case adds an x to reach 81 bytes and expects 3305 for
// that record, while this name becomes a member, so both sides of the limit are held.
const std::string kName80(80, 'n');

// A case gives its name, build method, fields, record text, expected outline and expected error
// file, then optionally a rules change, a starting outline and the names expected as unknown.
// These are positional, so a case that needs a later one also fills those before it, with nullptr
// for no rules change. An error entry is the message line followed by the record's own text, both
// ended by CR LF.
TEST_F(PathBuildTest, GenerationBuilds) {
    // Returns a rules change for the first dimension, Product. The inner lambda holds option by
    // value because it is called after move has returned. On kLime the record Cola,Lime asks for
    // Lime under Cola: option 1 takes it away from Tea, while option 2 or none gives error 3307
    // and leaves the outline as it was.
    const auto move = [](std::int16_t option) {
        return [option](RulesSpec& r) { r.header.dims[0].move_option = option; };
    };
    // Columns go down from the top, with Product itself as generation 1. An empty middle column
    // separates the methods: for A,,C method 1 keeps C at generation 4, finds no parent and
    // reports 3331, while method 7 counts C as generation 3 and adds it under A.
    const std::vector<FieldDef> kGen234 = {{kGen, 2}, {kGen, 3}, {kGen, 4}};
    // Lime sits at generation 3, so ,Lime,Pip can find it without a value for generation 2 and
    // hang Pip under it. Tea sits at generation 2, so ,Tea,Pip in the same columns is error 3330.
    constexpr const char* kLime = "Product\n  Cola\n  Tea\n    Lime\nMarket\n  East\n  West\n";
    // A rejected record adds nothing: in the DUPGEN case with Skip, A is absent afterwards
    // although it came before the refused B2, and D of the next record still goes in. A member
    // without parent costs only itself: A,,C keeps A, reports C and lists it as unknown. For
    // DUPGEN, A,A2,B stores B under A and a shared B under A2; a second value A3 gets its own
    // shared B.
    const std::vector<BuildCase> cases = {
        {"GEN 2, 3 and 4 add A, B under A and C under B, in that order", 1, kGen234, "A,B,C\n",
         "Product\n  Cola\n  Tea\n  A\n    B\n      C\nMarket\n  East\n  West\n", ""},
        {"method 7 closes up an empty field: C at generation 3 under A", 7, kGen234, "A,,C\n",
         "Product\n  Cola\n  Tea\n  A\n    C\nMarket\n  East\n  West\n", ""},
        {"method 1 leaves the gap: C has no parent and is unknown",
         1,
         kGen234,
         "A,,C\n",
         "Product\n  Cola\n  Tea\n  A\nMarket\n  East\n  West\n",
         "\\\\Record #1 - Child Member C with no parent (3331)\r\nA,,C\r\n",
         nullptr,
         kStart,
         {"C"}},
        {"a member without parent found at its generation carries the path", 1, kGen234, ",Lime,Pip\n",
         "Product\n  Cola\n  Tea\n    Lime\n      Pip\nMarket\n  East\n  West\n", "", nullptr, kLime},
        {"a member without parent found at another generation", 1, kGen234, ",Tea,Pip\nSoda\n",
         "Product\n  Cola\n  Tea\n    Lime\n  Soda\nMarket\n  East\n  West\n",
         "\\\\Record #1 - Incorrect Generation For Member Tea (3330)\r\n,Tea,Pip\r\n", nullptr, kLime},
        {"existing members are passed, new ones added under them", 1, kGen234, "Tea,Lime,Pip\n",
         "Product\n  Cola\n  Tea\n    Lime\n      Pip\nMarket\n  East\n  West\n", "", nullptr, kLime},
        {"a member under another parent with move option 1 is moved", 1, kGen234, "Cola,Lime\n",
         "Product\n  Cola\n    Lime\n  Tea\nMarket\n  East\n  West\n", "", move(1), kLime},
        {"with move option 2 it rejects the record", 1, kGen234, "Cola,Lime\n", kLime,
         "\\\\Record #1 - Incorrect Parent [Cola] For Member [Lime] (3307)\r\nCola,Lime\r\n", move(2), kLime},
        {"with no move option it rejects the record", 1, kGen234, "Cola,Lime,New\n", kLime,
         "\\\\Record #1 - Incorrect Parent [Cola] For Member [Lime] (3307)\r\nCola,Lime,New\r\n", nullptr,
         kLime},
        {"remove unspecified keeps the members the records name", 1, kGen234, "Tea,Lime\nJuice\n",
         "Product\n  Tea\n    Lime\n  Juice\nMarket\n  East\n  West\n", "",
         [](RulesSpec& r) { r.header.dims[0].update_mode = 3; }, kLime},
        {"a member of another dimension", 1, kGen234, "East\n", kStart,
         "\\\\Record #1 - Incorrect Dimension [Product] For Member [East] (3308)\r\nEast\r\n"},
        {"a member as its own parent with move option 1", 1, kGen234, "Tea,Tea\n", kStart,
         "\\\\Record #1 - Illegal Member (Tea) and Parent (Tea) combination (3329)\r\nTea,Tea\r\n", move(1)},
        {"a name used as an alias in the record",
         1,
         {{kGen, 2}, {kAlias, 2}, {kGen, 3}},
         "A,Al,Al\n",
         kStart,
         "\\\\Record #1 - Member name [Al] already used as alias in record. (3332)\r\nA,Al,Al\r\n"},
        {"names of 80 bytes are built, 81 bytes refused, #MISSING refused", 1, kGen234,
         kName80 + "\n" + kName80 + "x\n#MISSING\n",
         "Product\n  Cola\n  Tea\n  " + kName80 + "\nMarket\n  East\n  West\n",
         "\\\\Record #2 - Incorrect Syntax For Member " + kName80 + "x (3305)\r\n" + kName80 +
             "x\r\n\\\\Record #3 - Incorrect Syntax For Member #MISSING (3305)\r\n#MISSING\r\n"},
        {"DUPGEN adds with operator ~ and shares the next generation under it",
         1,
         {{kGen, 2}, {kDupGen, 2}, {kGen, 3}},
         "A,A2,B\n",
         "Product\n  Cola\n  Tea\n  A\n    B\n  A2 ~\n    B shared\nMarket\n  East\n  West\n",
         ""},
        {"two DUPGEN values make a chain of two",
         1,
         {{kGen, 2}, {kDupGen, 2}, {kDupGen, 2}, {kGen, 3}},
         "A,A2,A3,B\n",
         "Product\n  Cola\n  Tea\n  A\n    B\n  A2 ~\n    B shared\n  A3 ~\n    B shared\n"
         "Market\n  East\n  West\n",
         ""},
        {"DUPGENALIAS names the last chain member",
         1,
         {{kGen, 2}, {kDupGen, 2}, {kDupGenAlias, 2}, {kGen, 3}},
         "A,A2,Second,B\n",
         "Product\n  Cola\n  Tea\n  A\n    B\n  A2 ~ alias.Default=Second\n    B shared\nMarket\n  East\n  "
         "West\n",
         ""},
        {"a DUPGEN value past the chain buffers rejects the record",
         1,
         {{kGen, 2}, {kDupGen, 2}, {kGen, 3}, {kDupGen, 3}, {kGen, 4}},
         "A,A2,Skip,B2,C\nD\n",
         "Product\n  Cola\n  Tea\n  D\nMarket\n  East\n  West\n",
         "\\\\Record #1 - Incorrect Generation For Member B2 (3330)\r\nA,A2,Skip,B2,C\r\n",
         [](RulesSpec& r) { r.header.skip_names = {"Skip"}; }},
        {"method 7 renumbers across dimensions with one offset and base",
         7,
         {{kGen, 2}, {kGen, 3}, {kAlias, 3}, {kGen, 2, "Market"}, {kGen, 3, "Market"}, {kGen, 4, "Market"}},
         "A,,Al,,,M\n",
         "Product\n  Cola\n  Tea\n  A\nMarket\n  East\n  West\n  M\n",
         "",
         [](RulesSpec& r) { r.header.dims.push_back(dim_of("Market", 7)); }},
    };
    // In the last row generation 3 is empty, so Al has no member, and the expected result shows
    // neither an alias nor an error. M, given as generation 4 of Market after two empty fields,
    // ends directly under Market.
    run_cases(cases);
}

// Level fields run from the leaf upwards, so additions go against column order: the top level is
// placed under the dimension first, and the lower ones then find their parent in place.
TEST_F(PathBuildTest, LevelBuilds) {
    // In x,y,z the top is z. It may exist already: x,y,Tea adds y under Tea and x under y. With
    // x,,z method 8 closes the gap and puts x directly under z.
    const std::vector<FieldDef> kLevel012 = {{kLevel, 0}, {kLevel, 1}, {kLevel, 2}};
    // A level number that falls back starts a second path over the same leaf. With levels 0, 1, 2,
    // 1, 2 the record a,b,c,d,e gives c, b, a from the top, then e with operator ~, d under it and
    // a shared below d. A path cannot start above an empty leaf: ,y,z reports both y and z under
    // record 1.
    const std::vector<BuildCase> cases = {
        {"LEVEL 0, 1 and 2 add z, then y under z, then x under y", 5, kLevel012, "x,y,z\n",
         "Product\n  Cola\n  Tea\n  z\n    y\n      x\nMarket\n  East\n  West\n", ""},
        {"method 8 closes up an empty level", 8, kLevel012, "x,,z\n",
         "Product\n  Cola\n  Tea\n  z\n    x\nMarket\n  East\n  West\n", ""},
        {"a level over an empty one is an unknown member, and so is the next",
         5,
         kLevel012,
         ",y,z\n",
         kStart,
         "\\\\Record #1 - Child Member y with no parent (3331)\r\n,y,z\r\n"
         "\\\\Record #1 - Child Member z with no parent (3331)\r\n,y,z\r\n",
         nullptr,
         kStart,
         {"y", "z"}},
        {"two paths in one record: the second top with operator ~, the leaf shared",
         5,
         {{kLevel, 0}, {kLevel, 1}, {kLevel, 2}, {kLevel, 1}, {kLevel, 2}},
         "a,b,c,d,e\n",
         "Product\n  Cola\n  Tea\n  c\n    b\n      a\n  e ~\n    d\n      a shared\nMarket\n  East\n  "
         "West\n",
         ""},
        {"an insertion point left by a record is not used by the next",
         5,
         {{kLevel, 0}, {kLevel, 1}, {kLevel, 1}},
         "a,b,c\nd,,\n",
         "Product\n  Cola\n  Tea\n  b\n    a\n  c ~\n    a shared\n  d\nMarket\n  East\n  West\n",
         ""},
        {"DUPLEVEL adds its member with ~ and shares the level below under it",
         5,
         {{kLevel, 0}, {kLevel, 1}, {kDupLevel, 1}, {kDupLevAlias, 1}},
         "x,y,y2,Twin\n",
         "Product\n  Cola\n  Tea\n  y\n    x\n  y2 ~ alias.Default=Twin\n    x shared\n"
         "Market\n  East\n  West\n",
         ""},
        {"DUPLEVEL without the level below rejects the record",
         5,
         {{kLevel, 0}, {kLevel, 1}, {kDupLevel, 1}},
         ",y,y2\n",
         kStart,
         "\\\\Record #1 - Child Member y with no parent (3331)\r\n,y,y2\r\n"
         "\\\\Record #1 - Member required for DupLevel in Level Builds (3310)\r\n,y,y2\r\n"},
        {"level aliases go in after their members",
         5,
         {{kLevel, 0}, {kAlias, 0}, {kLevel, 1}, {kAlias, 1}},
         "x,ex,y,why\n",
         "Product\n  Cola\n  Tea\n  y alias.Default=why\n    x alias.Default=ex\n"
         "Market\n  East\n  West\n",
         ""},
        {"remove unspecified keeps the members the level records name",
         5,
         {{kLevel, 0}, {kLevel, 1}},
         "Lime,Tea\n",
         "Product\n  Tea\n    Lime\nMarket\n  East\n  West\n",
         "",
         [](RulesSpec& r) { r.header.dims[0].update_mode = 3; },
         "Product\n  Cola\n  Tea\n    Lime\nMarket\n  East\n  West\n"},
        {"a DUPLEVEL member the record placed already is not added twice, nor shared under itself",
         5,
         {{kLevel, 0}, {kLevel, 1}, {kLevel, 2}, {kDupLevel, 2}},
         "x,y,z,y\n",
         "Product\n  Cola\n  Tea\n  z\n    y\n      x\nMarket\n  East\n  West\n",
         ""},
        {"an existing top member is passed", 5, kLevel012, "x,y,Tea\n",
         "Product\n  Cola\n  Tea\n    y\n      x\nMarket\n  East\n  West\n", ""},
        {"a top member of another dimension", 5, kLevel012, "x,y,East\n", kStart,
         "\\\\Record #1 - Incorrect Dimension (Product) For Member East (3308)\r\nx,y,East\r\n"},
        {"a top member used as an alias in the record",
         5,
         {{kLevel, 0}, {kAlias, 0}, {kLevel, 1}},
         "x,Top,Top\n",
         kStart,
         "\\\\Record #1 - Member name [Top] already used as alias in record. (3332)\r\nx,Top,Top\r\n"},
    };
    // The last two rows reject the whole record because of its top member: East is from Market,
    // and Top is already an alias of x. The members below it are not left behind either, so the
    // outline has to equal kStart.
    run_cases(cases);
}

}  // namespace
}  // namespace cvn::share::test
