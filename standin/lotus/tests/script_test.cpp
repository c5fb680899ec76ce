// The line script over the driving verbs.
#include <stdexcept>

#include "engine_fixture.hpp"

namespace cvn::lotus::test {
namespace {

// The scripts are plain text, one verb on each line, and run_script returns the output of the
// whole run as one string. Numbers such as the 1 in "put 1" refer to what earlier lines made, so
// the order of lines matters. The first test follows an object from load to release; the second
// checks that bad lines throw.
TEST(Script, LoadsCallsAndReads) {
    Host host;
    const std::string out = host.run_script("load " + kExtension + "\n" +
                                            "instance\n"
                                            "create 1 Sonda\n"
                                            "put 1 Name \"Jméno\"\n"
                                            "get 1 Name\n"
                                            "method 1 Trapped 12\n"
                                            "method 1 Number \"2.5\"\n"
                                            "call mRetrieve ref:1:1 \"ab\" range:0,0,2,3 1\n"
                                            "call mGetCurrency ref:1:1 \"S\" out:16 16\n"
                                            "call mUnlock ref:1:1 \"S\"\n"
                                            "release 1\n"
                                            "strings\n");
    // Twelve lines go in and eleven come out: the last one, "strings", prints nothing because no
    // string is left. The failed mUnlock call prints its reason and does not stop the script.
    EXPECT_EQ(out,
              "extension 1\n"
              "instance 1\n"
              "object 1 status 0\n"
              "status 0 result empty\n"
              "status 0 result text \"Jméno\"\n"
              "status 0 result long 12\n"
              "status 0 result number 2.5\n"
              "result 120023\n"
              "result 0 out \"USD:S\" 0\n"
              "failed: the extension does not export it\n"
              "status 0 result empty\n");
}

TEST(Script, NamesTheBadLine) {
    Host host;
    try {
        host.run_script("instance\nfrobnicate 1\n");
        // Without this the test would pass silently if nothing were thrown.
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "line 2: unknown verb frobnicate");
    }
    // No instance 4 was ever made in this host.
    EXPECT_THROW(host.run_script("end 4"), std::invalid_argument);
    EXPECT_THROW(host.run_script("method 1 X \"open"), std::invalid_argument);
}

}  // namespace
}  // namespace cvn::lotus::test
