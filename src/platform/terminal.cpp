// The console on this host: line input from standard input, the raw mode
// refused, the null device of quiet runs, and delays that a break cuts short.
#include "platform/platform.h"

#include "platform/posix.h"

#include <fcntl.h>
#include <termios.h>

namespace {
int saved_stdout = -1;
}

// A terminal in non-canonical mode is the raw console; a file, pipe or null
// device is never refused.
int plat_stdin_is_raw() {
    unsigned int local_flags;
    if (os_terminal_flags(0, &local_flags) != 0) return 0;
    return (local_flags & ICANON) ? 0 : 1;
}

// One byte at a time, so that nothing of the following lines is taken from
// the input. A signal interrupts the wait and leaves the caller to act on it.
int plat_read_char() {
    for (;;) {
        unsigned char c;
        long n = os_read(0, &c, 1);
        if (n == 1) return c;
        if (n == OS_EINTR && !plat_break_pending()) continue;
        return -1;
    }
}

// The null device stays on the standard output for the setup program; the
// program's own text is dropped before it is written.
void plat_quiet_begin() {
    out_flush();
    out_discard(true);
    saved_stdout = os_dup(1);
    int null_fd = os_open("/dev/null", O_WRONLY, 0);
    if (null_fd >= 0) {
        os_dup2(null_fd, 1);
        os_close(null_fd);
    }
}

void plat_quiet_end() {
    if (saved_stdout < 0) return;
    out_discard(false);
    os_dup2(saved_stdout, 1);
    os_close(saved_stdout);
    saved_stdout = -1;
}

void plat_delay_seconds(int seconds) {
    os_duration left = {seconds, 0};
    while (!plat_break_pending() && os_sleep(&left, &left) == OS_EINTR) {
    }
}
