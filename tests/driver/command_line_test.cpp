// Argument lists against the RunOptions they give, each read from a fresh
// run record, as a run starts.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "run/run_state.h"

namespace {

struct Expected {
    std::vector<std::string> specs;
    std::string target_dir;
    std::string password;
    std::string flags;  // letters of the flags set, in switch-table order
};

std::string flags_set() {
    const RunOptions& options = run().options;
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

struct Parsed {
    std::vector<std::string> specs;
    std::string target_dir;
    std::string password;
    std::string flags;
    bool operator==(const Expected& e) const {
        return specs == e.specs && target_dir == e.target_dir && password == e.password &&
               flags == e.flags;
    }
};

std::ostream& operator<<(std::ostream& os, const Parsed& p) {
    os << "specs:";
    for (const std::string& s : p.specs) os << " [" << s << "]";
    return os << " target [" << p.target_dir << "] password [" << p.password << "] flags ["
              << p.flags << "]";
}

// The arguments live as long as the options point into them.
Parsed parse(std::vector<std::string>& args) {
    run_reset();
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    parse_command_line((int)argv.size(), argv.data());
    build_file_specs();
    const RunOptions& options = run().options;
    return {std::vector<std::string>(options.file_specs, options.file_specs + options.file_spec_count),
            options.target_dir, options.password, flags_set()};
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
        std::vector<std::string> args = c.args;
        Parsed got = parse(args);
        EXPECT_TRUE(got == c.want) << joined << "\n" << got;
    }
}

}  // namespace
