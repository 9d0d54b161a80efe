/* The x86-64 unpacking stub: the first code of the packed module. It checks
 * that the file is whole, maps the program's memory, unpacks the program
 * image into it, makes the code part executable and jumps to the program's
 * entry point. The file's headers and the module's marker come before it, its
 * parameters and the compressed image after it (tools/elf_trim.cpp lays them
 * out, tools/image_lz.cpp describes the stream).
 *
 * The entry point reads the stack and rdx as the kernel left them: the stub
 * keeps rdx in r15 and uses the stack only below the pointer it was given.
 * The direction flag is clear at process entry, as the string copies need.
 *
 * Registers while unpacking
 *   rsi  next byte of the stream       rdi  next byte of output
 *   bl   bit buffer: the bits not yet taken, from the top, then a 1 below
 *        them; 0x80 when empty
 *   rbp  the copy offset               ecx  a gamma value, a count
 *   r12d the code's length             r13  the program's entry point
 * A system-call failure ends the process with status 127, as a program that
 * cannot be run does. */

/* The file from its first byte: the ELF header and two program headers, then
 * the marker in 12 bytes, then this code. */
        .set    headers_size, 176
        .set    marker_space, 12
        .set    load_filesz, 64 + 32    /* p_filesz of the first program header */
        .set    message_size, 60        /* checked where the message stands */

        .text
        .globl  unpack_start
unpack_start:
start:
        mov     %rdx, %r15
        /* The kernel maps the whole segment, whatever length the file has:
         * past a cut, whole pages fault with a bus error and the rest of the
         * last page reads as zeros. The segment's last byte is never zero,
         * so reading it tells a whole file from a cut one; the bus error
         * ends in the same message, through a handler set while it is read. */
        lea     damaged(%rip), %rax
        xor     %edx, %edx
        push    %rdx                    /* sa_mask */
        push    %rax                    /* sa_restorer: never returned to */
        push    $0x04000000             /* SA_RESTORER, which this kernel asks for */
        push    %rax                    /* sa_handler */
        push    %rsp
        pop     %rsi
        lea     -40(%rsi), %rdx         /* the old action, below it and a push */
        push    $7                      /* SIGBUS */
        pop     %rdi
        push    $8                      /* the size of a signal set */
        pop     %r10
        push    $13                     /* rt_sigaction */
        pop     %rax
        syscall
        lea     start - headers_size - marker_space - 1(%rip), %rcx
        mov     load_filesz + 1(%rcx), %eax
        cmpb    $0, (%rcx,%rax)         /* the file's byte at filesz - 1 */
        jne     whole
/* The module's own message for a damaged file, status 1. */
damaged:
        push    $1                      /* standard output */
        pop     %rdi
        lea     message(%rip), %rsi
        push    $message_size
        pop     %rdx
        mov     %edi, %eax              /* write */
        syscall
        jmp     exit
fail:
        push    $127
        pop     %rdi
exit:
        mov     $231, %eax              /* exit_group */
        syscall

whole:
        xchg    %rdx, %rsi              /* SIGBUS as it was; the two apart, as */
                                        /* an emulator may write the old first */
        push    $13
        pop     %rax
        syscall
        add     $32, %rsp

        lea     params(%rip), %rsi
        lodsl
        xchg    %eax, %edi              /* base */
        lodsl
        xchg    %eax, %ebp              /* span */
        lodsl
        xchg    %eax, %r12d             /* code length */
        lodsl
        xchg    %eax, %r13d             /* entry */
        push    %rsi
        mov     %ebp, %esi
        push    $3                      /* PROT_READ | PROT_WRITE */
        pop     %rdx
        push    $0x32                   /* MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS */
        pop     %r10
        or      $-1, %r8
        xor     %r9d, %r9d
        push    $9                      /* mmap */
        pop     %rax
        syscall
        pop     %rsi
        cmp     %rax, %rdi
        jne     fail
        push    %rdi
        mov     $0x80, %bl
        push    $1
        pop     %rbp

literals:
        call    gamma
        rep movsb
        call    bit
        jc      new_offset
        call    gamma                   /* a match at the last offset */
copy:
        push    %rsi
        mov     %rdi, %rsi
        sub     %rbp, %rsi
        rep movsb
        pop     %rsi
        call    bit
        jnc     literals
new_offset:
        call    gamma                   /* 1 + high byte of offset - 1; 256 ends */
        sub     $1, %cl
        jc      done
        mov     %cl, %ch
        lodsb
        mov     %al, %cl
        inc     %ecx
        mov     %ecx, %ebp
        call    gamma
        inc     %ecx
        jmp     copy

done:
        pop     %rdi                    /* mprotect(base, code length, R+X) */
        mov     %r12d, %esi
        push    $5
        pop     %rdx
        push    $10
        pop     %rax
        syscall
        test    %eax, %eax
        jnz     refused
run:
        mov     %r15, %rdx
        jmp     *%r13

/* Where written memory may not become executable (the MDWE prctl, SELinux's
 * execmem denial, a seccomp filter on mprotect), the code goes through a
 * memory file instead: written to it, then mapped from it, read and execute,
 * over the pages it was unpacked into. A new mapping of a file, never
 * writable, gains no execute permission. The offset in r9 is still 0. */
refused:
        mov     %edi, %ebx              /* base */
        lea     start - 1(%rip), %rdi   /* the name "": the marker's padding */
        push    $1                      /* MFD_CLOEXEC */
        pop     %rsi
        mov     $319, %eax              /* memfd_create */
        syscall
        xchg    %eax, %edi
        mov     %ebx, %esi
        mov     %r12d, %edx
        push    $1                      /* write */
        pop     %rax
        syscall
        cmp     %rax, %rdx
        jne     fail
        mov     %rdi, %r8
        mov     %ebx, %edi
        mov     %edx, %esi
        push    $5                      /* PROT_READ | PROT_EXEC */
        pop     %rdx
        push    $0x12                   /* MAP_PRIVATE | MAP_FIXED */
        pop     %r10
        push    $9                      /* mmap */
        pop     %rax
        syscall
        cmp     %eax, %ebx              /* an error is no address below 2 GiB */
        jne     fail
        mov     %r8d, %edi
        push    $3                      /* close */
        pop     %rax
        syscall
        jmp     run

/* gamma: ecx = the next gamma value. */
gamma:
        push    $1
        pop     %rcx
1:      call    bit
        jnc     2f
        call    bit
        adc     %ecx, %ecx
        jmp     1b
2:      ret

/* bit: the next bit in the carry flag. */
bit:
        add     %bl, %bl
        jnz     1f
        mov     (%rsi), %bl
        inc     %rsi
        adc     %bl, %bl
1:      ret

message:
        .ascii  "\nThis file is damaged or incomplete: nothing was extracted.\n"
message_end:
        .if     message_end - message - message_size
        .error  "message_size is not the message's length"
        .endif
        .balign 4, 0xcc
params:
