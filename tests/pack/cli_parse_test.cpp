// The packer's command line: what each form sets, and what is refused.
#include <gtest/gtest.h>

#include <functional>

#include "pack/cli.h"
#include "support/harness.h"

namespace {

using zof::CommandLine;
using Strings = std::vector<std::string>;

// Runs argument lists through zof::parse_command_line and inspects the CommandLine it returns and
// the messages it leaves; nothing is packed. Accepted forms sit in a table whose rows carry their
// own checks, while refused forms share one set of checks for action, status and messages. The
// last test gives options that name files, whose contents must already be in the result when
// parsing returns.
CommandLine parse(const Strings& args, zof::Diagnostics& diag) {
    return zof::parse_command_line(args, diag);
}

// Each row sets different fields, so it brings a function that checks just those.
struct GoodCase {
    Strings args;
    std::function<void(const CommandLine&)> check;
};

TEST(CliParse, FormsSetTheirFields) {
    const GoodCase cases[] = {
        {{"out.exe", "a", "b"},
         [](const CommandLine& c) {
             // Without an output option the first operand is the output and the rest are inputs.
             EXPECT_EQ(c.pack.output, "out.exe");
             EXPECT_EQ(c.inputs, (Strings{"a", "b"}));
             EXPECT_EQ(c.pack.method, 1);
             EXPECT_FALSE(c.pack.force);
             EXPECT_EQ(c.pack.arch, "");
         }},
        {{"a", "-oout.exe", "b"},
         [](const CommandLine& c) {
             EXPECT_EQ(c.pack.output, "out.exe");
             // Once -o names the output, every operand is an input, even one that stands before
             // the option.
             EXPECT_EQ(c.inputs, (Strings{"a", "b"}));
         }},
        {{"-m0", "-fvq", "-o", "x", "a"},
         [](const CommandLine& c) {
             EXPECT_EQ(c.pack.method, 0);
             // Short options without values can share one dash.
             EXPECT_TRUE(c.pack.force && c.pack.verbose && c.pack.quiet);
             EXPECT_EQ(c.inputs, Strings{"a"});
         }},
        {{"--method=3", "--output", "x", "a", "-j4"},
         [](const CommandLine& c) {
             EXPECT_EQ(c.pack.method, 3);
             EXPECT_EQ(c.pack.output, "x");
             EXPECT_EQ(c.pack.jobs, 4);
         }},
        {{"--meth", "2", "--forc", "x", "a"},
         [](const CommandLine& c) {
             // A long option may be cut short while it stays unique. "--e" in the usage errors
             // fits both --exclude and --entry-comment and is refused.
             EXPECT_EQ(c.pack.method, 2);
             EXPECT_TRUE(c.pack.force);
         }},
        {{"--", "-o", "-a"},
         [](const CommandLine& c) {
             // After "--" nothing is an option, so "-o" is taken as the output's name.
             EXPECT_EQ(c.pack.output, "-o");
             EXPECT_EQ(c.inputs, Strings{"-a"});
         }},
        {{"-C", "root", "-x*.o", "--exclude=build", "-L", "-t", "*.txt", "x", "-", "a"},
         [](const CommandLine& c) {
             EXPECT_EQ(c.walk.root, "root");
             // Repeated excludes add up in the order given.
             EXPECT_EQ(c.walk.excludes, (Strings{"*.o", "build"}));
             EXPECT_TRUE(c.walk.follow_links);
             EXPECT_EQ(c.pack.text_patterns, Strings{"*.txt"});
             // A lone "-" is an operand, not an option.
             EXPECT_EQ(c.inputs, (Strings{"-", "a"}));
         }},
        {{"x", "a", "-c", "note", "--entry-comment=docs/a.txt=x=y", "--entry-comment",
          "b=", "-psecret", "--seed=18446744073709551615", "--seal=Release 1.0", "--module", "m",
          "--arch=aarch64"},
         [](const CommandLine& c) {
             EXPECT_EQ(c.pack.comment, "note");
             // The checks below index the list, so its length must be right first.
             ASSERT_EQ(c.pack.entry_comments.size(), 2u);
             EXPECT_EQ(c.pack.entry_comments[0].first, "docs/a.txt");
             // The split is at the first '=', so the value may hold more of them.
             EXPECT_EQ(c.pack.entry_comments[0].second, "x=y");
             // An empty value is accepted as long as the '=' is there.
             EXPECT_EQ(c.pack.entry_comments[1].second, "");
             EXPECT_EQ(c.pack.password, "secret");
             EXPECT_TRUE(c.pack.seeded);
             // 2^64 - 1, the largest seed accepted.
             EXPECT_EQ(c.pack.seed, 18446744073709551615ull);
             EXPECT_TRUE(c.pack.seal);
             EXPECT_EQ(c.pack.seal_text, "Release 1.0");
             EXPECT_EQ(c.pack.module, "m");
             EXPECT_EQ(c.pack.arch, "aarch64");
         }},
        {{"-m9", "--help"}, [](const CommandLine& c) { EXPECT_EQ(c.action, CommandLine::kFail); }},
        {{"-V"}, [](const CommandLine& c) { EXPECT_EQ(c.action, CommandLine::kVersion); }},
        {{"x", "--help", "--version"},
         [](const CommandLine& c) { EXPECT_EQ(c.action, CommandLine::kHelp); }},
    };
    for (const GoodCase& tc : cases) {
        SCOPED_TRACE(::testing::PrintToString(tc.args));
        zof::Diagnostics diag;
        CommandLine c = parse(tc.args, diag);
        // Rows that end in another action are exempt: "-m9" fails before --help is reached and
        // leaves its error. Where both --help and --version are given, the first one decides.
        if (c.action == CommandLine::kPack) EXPECT_EQ(diag.messages(), Strings{});
        tc.check(c);
    }
}

TEST(CliParse, UsageErrorsNameTheProblemAndGiveStatus2) {
    // Numbers must be valid as a whole: "2x" is refused although it starts with a digit, and a
    // seed of "-1" or one above 2^64 - 1 is refused instead of wrapping. Naming the output twice
    // is an error in any mix of long and short forms.
    const std::pair<Strings, std::string> cases[] = {
        {{}, "zof: no output file named"},
        {{"x"}, "zof: no input files named"},
        {{"-o", "x"}, "zof: no input files named"},
        {{"-m4", "x", "a"}, "zof: invalid method '4' (0 to 3)"},
        {{"--method=12", "x", "a"}, "zof: invalid method '12' (0 to 3)"},
        {{"--bogus", "x", "a"}, "zof: unrecognized option '--bogus'"},
        {{"--e=1", "x", "a"}, "zof: option '--e' is ambiguous"},
        {{"-k", "x", "a"}, "zof: invalid option '-k'"},
        {{"x", "a", "-o"}, "zof: option '-o' needs a value"},
        {{"-o", "a.run", "-o", "b.run", "x"}, "zof: more than one output file named"},
        {{"--output=a.run", "-ob.run", "x"}, "zof: more than one output file named"},
        {{"x", "a", "--module"}, "zof: option '--module' needs a value"},
        {{"--arch=arm64", "x", "a"}, "zof: invalid architecture 'arm64' (x86_64, aarch64 or riscv64)"},
        {{"--force=1", "x", "a"}, "zof: option '--force' takes no value"},
        {{"--entry-comment=plain", "x", "a"},
         "zof: option '--entry-comment' needs NAME=VALUE, not 'plain'"},
        {{"--seed=-1", "x", "a"},
         "zof: invalid seed '-1' (a number from 0 to 18446744073709551615)"},
        {{"--seed=99999999999999999999", "x", "a"},
         "zof: invalid seed '99999999999999999999' (a number from 0 to 18446744073709551615)"},
        {{"--password=", "x", "a"}, "zof: the password is empty"},
        {{"-j0", "x", "a"}, "zof: invalid number of jobs '0' (1 to 1024)"},
        {{"--jobs=2x", "x", "a"}, "zof: invalid number of jobs '2x' (1 to 1024)"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(::testing::PrintToString(tc.first));
        zof::Diagnostics diag;
        CommandLine c = parse(tc.first, diag);
        EXPECT_EQ(c.action, CommandLine::kFail);
        EXPECT_EQ(c.status, 2);
        // Exactly two lines: the problem, then the hint.
        EXPECT_EQ(diag.messages(), (Strings{tc.second, "Try 'zof --help' for more information."}));
    }
}

TEST(CliParse, OptionFilesAreReadWhenParsed) {
    vtest::TempDir dir;
    // Only the first line counts as the password, without its CR and LF. The comment files below
    // are kept whole, newlines included.
    vtest::write_file(dir / "pw", vtest::string_to_bytes("s3cret\r\nsecond line\n"));
    vtest::write_file(dir / "note", vtest::string_to_bytes("two\nlines\n"));
    zof::Diagnostics diag;
    // The slash binds tighter than the plus, so the path is built first and then appended to the
    // option's text.
    CommandLine c = parse({"--password-file", dir / "pw", "--comment-file=" + dir / "note",
                           "--entry-comment-file=a/b=" + dir / "note", "x", "a"},
                          diag);
    ASSERT_EQ(c.action, CommandLine::kPack) << ::testing::PrintToString(diag.messages());
    EXPECT_EQ(c.pack.password, "s3cret");
    EXPECT_EQ(c.pack.comment, "two\nlines\n");
    ASSERT_EQ(c.pack.entry_comments.size(), 1u);
    EXPECT_EQ(c.pack.entry_comments[0],
              (std::pair<std::string, std::string>{"a/b", "two\nlines\n"}));

    // Each string ends where the path follows; the last one already holds the entry name "a".
    for (const std::string& option :
         {"--comment-file=", "--password-file=", "--entry-comment-file=a="}) {
        zof::Diagnostics missing;
        CommandLine m = parse({option + dir / "none", "x", "a"}, missing);
        EXPECT_EQ(m.action, CommandLine::kFail) << option;
        // A file that cannot be read gives status 1, not the 2 of a usage error, and no hint to
        // try --help follows.
        EXPECT_EQ(m.status, 1) << option;
        EXPECT_EQ(missing.messages(),
                  Strings{"zof: " + dir / "none" + ": No such file or directory"})
            << option;
    }
}

}  // namespace
