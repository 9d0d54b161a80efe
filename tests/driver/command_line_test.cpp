// Argument lists against the RunOptions they give. The parser keeps its
// state in the module's records for the whole run, so each list is read in
// a child process of its own, which reports what differs and exits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "platform/text_output.h"
#include "run/run_state.h"

namespace {

struct Expected {
    std::vector<std::string> specs;
    std::string target_dir;
    std::string password;
    std::string flags;  // letters of the flags set, in switch-table order
};

std::string flags_set() {
    const struct {
        char letter;
        bool set;
    } table[] = {
        {'E', options.letter_e},     {'L', options.letter_l},        {'T', options.letter_t},
        {'V', options.letter_v},     {'X', options.letter_x},        {'A', options.show_ansi},
        {'C', options.skip_time_check}, {'F', options.freshen},      {'G', options.use_password},
        {'I', options.no_indicator}, {'N', options.new_only},        {'P', options.match_pathname},
        {'Q', options.quiet},        {'S', options.skip_security},   {'U', options.update},
        {'Y', options.assume_yes},
    };
    std::string out;
    for (const auto& f : table)
        if (f.set) out += f.letter;
    return out;
}

// Runs in the child: parses, builds the spec list, exits 0 when all agrees.
[[noreturn]] void parse_and_compare(std::vector<std::string> args, const Expected& want) {
    static char empty[] = "";
    options = RunOptions();  // other tests of this process may have set fields
    options.target_dir = empty;
    options.password = empty;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    parse_command_line((int)argv.size(), argv.data());
    build_file_specs();
    std::vector<std::string> specs(options.file_specs, options.file_specs + options.file_spec_count);
    bool same = specs == want.specs && want.target_dir == options.target_dir &&
                want.password == options.password && want.flags == flags_set();
    if (!same) {
        fprintf(stderr, "specs:");
        for (const std::string& s : specs) fprintf(stderr, " [%s]", s.c_str());
        fprintf(stderr, "\ntarget [%s] password [%s] flags [%s]\n", options.target_dir,
                options.password, flags_set().c_str());
    }
    out_flush();
    _exit(same ? 0 : 1);
}

TEST(ParseCommandLine, ArgumentListsAgainstOptions) {
    struct Case {
        std::vector<std::string> args;
        Expected want;
    } cases[] = {
        {{}, {{"*.*"}, "", "", ""}},
        {{"a.txt", "A.TXT", "b.txt", "a.TXT"}, {{"A.TXT", "B.TXT"}, "", "", ""}},  // folded
        {{"out\\", "x.txt"}, {{"X.TXT"}, "out\\", "", ""}},  // the directory keeps its case
        {{"x.txt", "out\\"}, {{"X.TXT", "OUT\\"}, "", "", ""}},
        {{"A:", "b:"}, {{"B:"}, "A:", "", ""}},
        {{"out/", "docs/*.txt"}, {{"DOCS\\*.TXT"}, "out\\", "", ""}},  // '/' reads as '\'
        {{"", "a"}, {{"A"}, "", "", ""}},                           // an empty argument is ignored
        {{"\xe4sc"}, {{"\xe4SC"}, "", "", ""}},                      // only ASCII letters fold
        {{"-xY", "-N"}, {{"*.*"}, "", "", "XNY"}},
        {{"-acfinpqsuyz", "-ELTVX"}, {{"*.*"}, "", "", "ELTVXACFINPQSUY"}},
        {{"-gMiXed", "-x"}, {{"*.*"}, "", "MiXed", "XG"}},
        {{"-tgixy"}, {{"*.*"}, "", "ixy", "TG"}},  // switch letters after g are password text
        {{"-g", "next"}, {{"NEXT"}, "", "", "G"}},
        {{"/g-x", "-l"}, {{"-L"}, "", "-x", "G"}},
        {{"-x", "--", "-l", "c:"}, {{"-L", "C:"}, "", "", "X"}},
        {{"--", "c:", "-l"}, {{"-L"}, "c:", "", ""}},
        // The switch character alone sets nothing; the other one twice is a
        // name, here a target directory since '/' reads as a backslash.
        {{"-", "//", "x"}, {{"X"}, "\\\\", "", ""}},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += " [" + a + "]";
        EXPECT_EXIT(parse_and_compare(c.args, c.want), ::testing::ExitedWithCode(0), "^$") << joined;
    }
}

}  // namespace
