// Line input for queries on a terminal: a console in raw mode cannot be
// answered, one in line mode can. Each case runs in a child process with a
// pseudo-terminal as its standard input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "run/console.h"

namespace {

// Opens a pseudo-terminal, sets its line mode, puts its terminal side on
// standard input and types `typed` into it. Returns false on failure.
bool terminal_as_input(bool canonical, const char* typed) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    struct termios t;
    if (slave < 0 || tcgetattr(slave, &t) != 0) return false;
    if (canonical)
        t.c_lflag |= ICANON;
    else
        t.c_lflag &= ~ICANON;
    if (tcsetattr(slave, TCSANOW, &t) != 0 || dup2(slave, 0) < 0) return false;
    return write(master, typed, strlen(typed)) == (ssize_t)strlen(typed);
}

[[noreturn]] void read_one_line(bool canonical) {
    dup2(2, 1);  // what the module prints becomes visible to the death test
    if (!terminal_as_input(canonical, "yes\n")) _exit(3);
    char answer[40];
    int stored = read_answer_line(answer, sizeof answer);
    printf("read %d [%s]\n", stored, answer);
    fflush(stdout);
    _exit(0);
}

TEST(ReadAnswerLine, TerminalInRawModeIsRefused) {
    EXPECT_EXIT(read_one_line(false), ::testing::ExitedWithCode(1),
                "^\nCan't accept input in RAW mode.  Try /y switch.\n$");
}

TEST(ReadAnswerLine, TerminalInLineModeIsRead) {
    EXPECT_EXIT(read_one_line(true), ::testing::ExitedWithCode(0), "^read 3 \\[yes\\]\n$");
}

}  // namespace
