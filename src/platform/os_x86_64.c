/* The x86-64 part of the product's system-call interface: the return from a
 * signal handler, and the block copies that the rest of the module and the
 * compiler call (the string instructions move a block at memory speed). */

/* SA_RESTORER: x86-64 handlers return through the program's own stub;
 * SA_SIGINFO: they are told who sent the signal. */
const unsigned long os_signal_flags = 0x04000004;

__asm__(".section .text.os_signal_return,\"ax\",@progbits\n"
        ".global os_signal_return\n"
        "os_signal_return:\n"
        "mov $15, %eax\n" /* rt_sigreturn */
        "syscall\n");

void* memcpy(void* dest, const void* src, unsigned long n) {
    void* d = dest;
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dest;
}

void* memset(void* dest, int c, unsigned long n) {
    void* d = dest;
    __asm__ volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dest;
}
