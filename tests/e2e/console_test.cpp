// The Yes/No/Quit query fed through standard input, and the console break.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "support/harness.h"

namespace {

using vtest::Bytes;

const char kQuery[] = "Continue extraction? ";
const char kAgain[] = "Yes, No, or Quit? ";

std::string one_entry_sfx(const vtest::TempDir& dir) {
    return vtest::write_sfx(
        dir / "query.exe",
        zof::build_archive(zof::make_main_header("Q.ZOF"),
                           {zof::make_stored_entry("A.TXT", vtest::string_to_bytes("alpha\n"))}));
}

// What follows the default run's query: the repeated prompts, then either the
// extraction (" 1 file(s)" at the end, status 0) or nothing (status 1).
TEST(Query, AnswersAtContinueExtraction) {
    vtest::TempDir dir;
    std::string sfx = one_entry_sfx(dir);
    const std::string fifty = std::string(38, ' ') + "y" + std::string(11, 'x');  // cut to "...y"
    const std::string cut_to_blanks = std::string(39, ' ') + "yesyesyesyes";
    struct Case {
        std::string input;
        int prompts_again;
        bool goes_on;
    } cases[] = {
        {"y\n", 0, true},      {"Y\n", 0, true},       {"ye\n", 0, true},
        {"yes\n", 0, true},    {"YeS\n", 0, true},     {" yes\n", 0, true},
        {"y\r\n", 0, true},    {"y", 0, true},         // a last line without its line feed
        {"n\n", 0, false},     {"No\n", 0, false},     {"NO\n", 0, false},
        {"q\n", 0, false},     {"QuIt\n", 0, false},   {"  q\n", 0, false},
        {"yes \n", 1, false},  {"yess\n", 1, false},   {"nope\n", 1, false},
        {"quitter\n", 1, false}, {"garbage\ny\n", 1, true}, {"\n\ny\n", 2, true},
        {"   \nno\n", 1, false}, {"x\ny es\nyes\n", 2, true},
        {fifty + "\n", 0, true},
        {cut_to_blanks + "\nn\n", 1, false},  // the rest of a long line is dropped
        {"", 0, false},        // end of input: the run ends as for Quit
        {"maybe\n", 1, false},  // then the end of input
    };
    for (const Case& c : cases) {
        vtest::TempDir cwd;
        vtest::Run run;
        run.input = c.input;
        run.cwd = cwd.path();
        vtest::Result r = vtest::run_sfx(sfx, run);
        size_t at = r.out.find(kQuery);
        ASSERT_NE(at, std::string::npos) << c.input;
        std::string after = r.out.substr(at + sizeof kQuery - 1);
        std::string prompts;
        for (int i = 0; i < c.prompts_again; i++) prompts += kAgain;
        if (c.goes_on) {
            EXPECT_EQ(after.rfind(prompts + "Extracting A.TXT\n", 0), 0u) << c.input << "\n" << after;
            EXPECT_EQ(after.substr(after.size() - 15), "     1 file(s)\n") << c.input;
            EXPECT_EQ(r.status, 0) << c.input;
        } else {
            EXPECT_EQ(after, prompts) << c.input;
            EXPECT_EQ(r.status, 1) << c.input;
        }
        EXPECT_EQ(r.err, "") << c.input;
    }
}

// The break while the module waits for an answer on an input that does not
// end: the message, status 1, and the signal ignored from then on.
TEST(Break, SignalAtAWaitingQueryEndsTheRun) {
    vtest::TempDir dir;
    std::string sfx = one_entry_sfx(dir);
    struct Case {
        int signal;
        std::string input;
        std::string wait_for;
    } cases[] = {
        {SIGINT, "", kQuery},
        {SIGINT, "maybe\n", kAgain},
        {SIGTERM, "", kQuery},
        {SIGHUP, "", kQuery},
        {SIGQUIT, "", kQuery},
    };
    for (const Case& c : cases) {
        vtest::TempDir cwd;
        vtest::Run run;
        run.input = c.input;
        run.keep_input_open = true;
        run.cwd = cwd.path();
        run.signal = c.signal;
        run.signal_after = c.wait_for;
        run.timeout_seconds = 60;
        vtest::Result r = vtest::run_sfx(sfx, run);
        EXPECT_FALSE(r.timed_out) << strsignal(c.signal);
        EXPECT_EQ(r.term_signal, 0) << strsignal(c.signal);
        EXPECT_EQ(r.status, 1) << strsignal(c.signal);
        ASSERT_GE(r.out.size(), c.wait_for.size());
        EXPECT_EQ(r.out.substr(r.out.find(c.wait_for)), c.wait_for + "\nBreak signaled!\n")
            << strsignal(c.signal);
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
