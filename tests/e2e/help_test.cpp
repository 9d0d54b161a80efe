// The help text, whole, and how the module reaches it.
#include <gtest/gtest.h>

#include "support/harness.h"

namespace {

using vtest::Bytes;

// Compared byte for byte with the module's output, so any change of wording or spacing there has
// to be made here too.
const char kHelp[] =
    "Usage: VODODO [-command] [-switch(s)] [directory\\] [file(s)]\n"
    "\n"
    "Commands:\n"
    "e: Extract files            v: Verbosely list contents\n"
    "l: List contents            x: eXtract files with pathname (default)\n"
    "t: Test contents\n"
    "\n"
    "Switches:\n"
    "a: show ANSI comments       n: only New files\n"
    "c: skip time stamp Check    p: match with Pathname\n"
    "f: Freshen existing files   s: Skip envelope and whole-file checks\n"
    "g: unGarble with password   u: Update files\n"
    "i: no progress Indicator    y: assume Yes on queries\n"
    "\n"
    "For information about the self-extracting portion of this software, contact:\n"
    "the VODODO project, through its issue tracker.\n";

TEST(Help, UnknownLettersPrintBannerAndHelpWithStatus1) {
    vtest::TempDir dir;
    std::string sfx = vtest::write_sfx(dir / "help.exe",
                                       zof::build_archive(zof::make_main_header("help.zof"), {}));
    // Either prefix, - or /, leads to the help. In -xk the x is a listed command, yet the unlisted
    // k behind it still brings up the help.
    for (const char* arg : {"-?", "/?", "-xk", "-Z?"}) {
        vtest::Result r = vtest::run_sfx(sfx, {arg});
        EXPECT_EQ(r.status, 1) << arg;
        EXPECT_EQ(r.out, vtest::banner(sfx) + kHelp) << arg;
        EXPECT_EQ(r.err, "") << arg;
    }
}

TEST(Help, TwoColumnLinesPutTheRightEntryInColumn29) {
    for (const std::string& line : vtest::lines(kHelp)) {
        // Searching from index 3 passes over the left entry's own ": " at index 1. "t: Test
        // contents" has no second one and is left out.
        size_t second = line.find(": ", 3);
        if (line.size() > 2 && line[1] == ':' && second != std::string::npos) {
            // The index counts from 0: "e: Extract files" is 16 characters, 12 spaces follow, so v
            // is at 28 and its colon at 29.
            EXPECT_EQ(second, 29u) << line;  // letter in column 29, colon after it
            EXPECT_NE(line.back(), ' ') << line;
        }
    }
}

}  // namespace
