/* The 64-bit ARM unpacking stub: the first code of the packed module. It
 * checks that the file is whole, maps the program's memory, unpacks the
 * program image into it, makes the code part executable and jumps to the
 * program's entry point. The file's headers and the module's marker come
 * before it, its parameters and the compressed image after it
 * (tools/elf_trim.cpp lays them out, tools/image_lz.cpp describes the
 * stream).
 *
 * The entry point reads the stack and x0 as the kernel left them: the stub
 * keeps x0 in x19 and uses the stack only below the pointer it was given,
 * 16-byte aligned as it is. The code is written through
 * the data cache, so before it runs its lines are cleaned to the point of
 * unification and dropped from the instruction cache, by the line sizes
 * that CTR_EL0 gives.
 *
 * Registers while unpacking
 *   x20  next byte of the stream       x0   next byte of output
 *   w25  bit buffer: the bits not yet taken, from the top, then a 1 below
 *        them; 1 << 31 when empty
 *   x24  the copy offset               w9   a gamma value, a count
 *   x21  the code's length             x22  the program's entry point
 *   x23  base                          x27  gamma's return address
 *   x11  the next byte to copy
 * A system-call failure ends the process with status 127, as a program that
 * cannot be run does. */

/* The file from its first byte: the ELF header and two program headers, then
 * the marker in 12 bytes, then this code. */
        .set    headers_size, 176
        .set    marker_space, 12
        .set    load_filesz, 64 + 32    /* p_filesz of the first program header */

        .text
        .globl  unpack_start
unpack_start:
start:
        mov     x19, x0
        /* The kernel maps the whole segment, whatever length the file has:
         * past a cut, whole pages fault with a bus error and the rest of the
         * last page reads as zeros. The segment's last byte is never zero,
         * so reading it tells a whole file from a cut one; the bus error
         * ends in the same message, through a handler set while it is read. */
        adr     x1, damaged
        stp     x1, xzr, [sp, #-32]!    /* sa_handler, sa_flags */
        stp     xzr, xzr, [sp, #16]     /* sa_restorer, sa_mask */
        mov     x0, #7                  /* SIGBUS */
        mov     x1, sp
        sub     x2, sp, #32             /* the old action, below it */
        mov     x3, #8                  /* the size of a signal set */
        mov     x8, #134                /* rt_sigaction */
        svc     #0
        ldr     w9, start - headers_size - marker_space + load_filesz
        adr     x10, start - headers_size - marker_space - 1
        ldrb    w9, [x10, x9]           /* the file's byte at filesz - 1 */
        cbz     w9, damaged
        mov     x0, #7                  /* SIGBUS as it was */
        mov     x1, x2
        mov     x2, sp                  /* apart: an emulator may write it first */
        svc     #0
        add     sp, sp, #32

        adr     x20, params
        ldp     w0, w1, [x20]           /* base, span */
        ldp     w21, w22, [x20, #8]     /* code length, entry */
        add     x20, x20, #16
        mov     x23, x0
        mov     x2, #3                  /* PROT_READ | PROT_WRITE */
        mov     x3, #0x32               /* MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS */
        mov     x4, #-1
        mov     x5, #0
        mov     x8, #222                /* mmap */
        svc     #0
        cmp     x0, x23
        b.ne    fail
        mov     w25, #0x80000000
        mov     x24, #1

literals:
        bl      gamma
        mov     x11, x20
        bl      copy_bytes
        mov     x20, x11
        bl      bit
        b.cs    new_offset
        bl      gamma                   /* a match at the last offset */
copy:
        sub     x11, x0, x24
        bl      copy_bytes
        bl      bit
        b.cc    literals
new_offset:
        bl      gamma                   /* 1 + high byte of offset - 1; 256 ends */
        sub     w9, w9, #1
        cmp     w9, #255
        b.eq    done
        ldrb    w10, [x20], #1
        orr     w24, w10, w9, lsl #8
        add     w24, w24, #1
        bl      gamma
        add     w9, w9, #1
        b       copy

done:
        mrs     x9, ctr_el0
        mov     x11, #4
        ubfx    x10, x9, #16, #4        /* data cache line: 4 << DminLine bytes */
        lsl     x10, x11, x10
        and     x12, x9, #15            /* instruction cache line: 4 << IminLine */
        lsl     x12, x11, x12
        add     x13, x23, x21
        mov     x14, x23
1:      dc      cvau, x14
        add     x14, x14, x10
        cmp     x14, x13
        b.lo    1b
        dsb     ish
        mov     x14, x23
1:      ic      ivau, x14
        add     x14, x14, x12
        cmp     x14, x13
        b.lo    1b
        dsb     ish
        isb
        mov     x0, x23                 /* mprotect(base, code length, R+X) */
        mov     x1, x21
        mov     x2, #5
        mov     x8, #226
        svc     #0
        cbnz    x0, refused
run:
        mov     x0, x19
        br      x22

/* Where written memory may not become executable (the MDWE prctl, SELinux's
 * execmem denial, a seccomp filter on mprotect), the code goes through a
 * memory file instead: written to it, then mapped from it, read and execute,
 * over the pages it was unpacked into. A new mapping of a file, never
 * writable, gains no execute permission. The kernel makes the instruction
 * cache see pages it maps executable. The offset in x5 is still 0. */
refused:
        adr     x0, start - 1           /* the name "": the marker's padding */
        mov     x1, #1                  /* MFD_CLOEXEC */
        mov     x8, #279                /* memfd_create */
        svc     #0
        mov     x24, x0
        mov     x1, x23
        mov     x2, x21
        mov     x8, #64                 /* write */
        svc     #0
        cmp     x0, x21
        b.ne    fail
        mov     x0, x23
        mov     x1, x21
        mov     x2, #5                  /* PROT_READ | PROT_EXEC */
        mov     x3, #0x12               /* MAP_PRIVATE | MAP_FIXED */
        mov     x4, x24
        mov     x8, #222                /* mmap */
        svc     #0
        cmp     x0, x23
        b.ne    fail
        mov     x0, x24
        mov     x8, #57                 /* close */
        svc     #0
        b       run

/* The module's own message for a damaged file, status 1. */
damaged:
        mov     x0, #1                  /* standard output */
        adr     x1, message
        mov     x2, #message_end - message
        mov     x8, #64                 /* write */
        svc     #0
        mov     x0, #1
        b       exit
fail:
        mov     x0, #127
exit:
        mov     x8, #94                 /* exit_group */
        svc     #0

/* gamma: w9 = the next gamma value. */
gamma:
        mov     x27, x30
        mov     w9, #1
1:      bl      bit
        b.cc    2f
        bl      bit
        adc     w9, w9, w9
        b       1b
2:      ret     x27

/* copy_bytes: w9 bytes from x11 on to x0 on, one at a time, forward. */
copy_bytes:
        ldrb    w10, [x11], #1
        strb    w10, [x0], #1
        subs    w9, w9, #1
        b.ne    copy_bytes
        ret

/* bit: the next bit in the carry flag. */
bit:
        adds    w25, w25, w25
        b.ne    1f
        ldrb    w25, [x20], #1
        lsl     w25, w25, #24
        orr     w25, w25, #0x800000
        adds    w25, w25, w25
1:      ret

message:
        .ascii  "\nThis file is damaged or incomplete: nothing was extracted.\n"
message_end:
        .balign 4
params:
