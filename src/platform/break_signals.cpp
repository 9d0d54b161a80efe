// The console break and the signals that take its path: each only recorded
// here, acted on where the program polls for it.
#include "platform/platform.h"

#include "platform/posix.h"

#include <fcntl.h>
#include <signal.h>

namespace {

volatile int break_pending;
volatile int running_child;  // the setup program while it runs, -1 while it starts, else 0
volatile int module_pid;     // this process, set as the setup program starts

// A closed pipe on the standard output (SIGPIPE) and the CPU time limit
// (SIGXCPU) end the run as a break does, so that no partial file stays
// behind; the pipe's reader is gone, so nothing more is written to it.
const int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU};
using SignalHandler = void (*)(int, const os_signal_info*);

// Records the break. A read of standard input that has not begun yet would
// miss it and wait for good on an input that does not end, so standard input
// is put on the null device as well: a read in progress returns with EINTR,
// a later one at once with the end of input, and the caller then finds the
// break. The run ends at that point, so nothing more is wanted from the input.
// While the setup program runs, a break is its own, and the run waits for
// the program's end as for any other. One typed at the terminal reaches the
// whole foreground process group, the program with it, so only one that a
// process sent to this one alone is passed on: passing on the terminal's
// too would give the program two. One that comes while the program starts
// is kept until its process is known, and standard input, which the program
// shares, is left alone. One that the program's process takes before its
// exec, which would drop this handler, takes its default course there, as
// it would in the program: sent again, it waits until the handler returns.
void record_break(int signal_number, const os_signal_info* info) {
    if (running_child < 0 && os_getpid() != module_pid) {
        os_signal(signal_number, nullptr);
        os_kill(os_getpid(), signal_number);
        return;
    }
    if (running_child > 0) {
        if (info->code <= 0) os_kill(running_child, signal_number);
        return;
    }
    break_pending = signal_number;
    if (signal_number == SIGPIPE) out_discard(true);
    if (running_child) return;
    int null_fd = os_open("/dev/null", O_RDONLY, 0);
    if (null_fd >= 0) {
        os_dup2(null_fd, 0);
        os_close(null_fd);
    }
}

}  // namespace

void break_child_starting() {
    module_pid = os_getpid();
    running_child = -1;
}

void break_child_started(int pid) {
    running_child = pid > 0 ? pid : 0;
    if (pid > 0 && break_pending) os_kill(pid, break_pending);
}

void break_child_ended() { running_child = 0; }

// No SA_RESTART: a waiting read returns.
void plat_install_break() {
    for (int s : kBreakSignals) os_signal(s, record_break);
    // Past the file size limit a write then fails as on a full disk, and the
    // partial file is removed, instead of the signal ending the run at once.
    os_signal(SIGXFSZ, reinterpret_cast<SignalHandler>(1));
}

void plat_ignore_break() {
    for (int s : kBreakSignals) os_signal(s, reinterpret_cast<SignalHandler>(1));
}

int plat_break_pending() { return break_pending; }
