/* The 64-bit RISC-V part of the product's system-call interface. This
 * kernel's record of a signal action has no restorer: handlers return
 * through the vDSO the kernel maps into every process (a user-mode emulator
 * brings its own return path), so there is no os_signal_return here. The
 * block copies are nolibc's. */

/* SA_SIGINFO: handlers are told who sent the signal. */
const unsigned long os_signal_flags = 0x00000004;
