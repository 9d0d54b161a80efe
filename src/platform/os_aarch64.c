/* The aarch64 part of the product's system-call interface: the return from
 * a signal handler. The block copies are nolibc's. */

/* SA_RESTORER: handlers return through the program's own stub, which needs
 * no vDSO (and works the same under a user-mode emulator); SA_SIGINFO: they
 * are told who sent the signal. */
const unsigned long os_signal_flags = 0x04000004;

__asm__(".section .text.os_signal_return,\"ax\",%progbits\n"
        ".global os_signal_return\n"
        "os_signal_return:\n"
        "mov x8, #139\n" /* rt_sigreturn */
        "svc #0\n");
