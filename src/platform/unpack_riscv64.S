/* The 64-bit RISC-V unpacking stub: the first code of the packed module. It
 * checks that the file is whole, maps the program's memory, unpacks the
 * program image into it, makes the code part executable and jumps to the
 * program's entry point. The file's headers and the module's marker come
 * before it, its parameters and the compressed image after it
 * (tools/elf_trim.cpp lays them out, tools/image_lz.cpp describes the
 * stream).
 *
 * The entry point reads the stack and a0 as the kernel left them: the stub
 * keeps a0 in s2 and uses the stack only below the pointer it was given,
 * 16-byte aligned as it is. The code is written through the data cache, so
 * before it runs the instruction cache is made to see it: fence.i for this
 * hart, and the kernel's riscv_flush_icache for every hart the thread may
 * move to.
 *
 * The assembler leaves every reference between labels to the linker, even
 * a branch to the next line, so this code is linked alone (at address 0,
 * without relaxation) and elf_trim copies the linked code. Everything it
 * reaches is reached relative to the pc: auipc and branches, no absolute
 * address anywhere.
 *
 * Registers while unpacking
 *   a1   next byte of the stream       a0   next byte of output
 *   s0   bit buffer: the bits not yet taken, from the top, then a 1 below
 *        them; 1 << 63 when empty
 *   s1   the copy offset               a2   a gamma value, a count
 *   a3   the bit taken                 a4   the next byte to copy
 *   s3   start                         s4   base
 *   s5   the code's length             s6   the program's entry point
 *   t3   gamma's return address
 * A system-call failure ends the process with status 127, as a program that
 * cannot be run does. */
        .option norelax

/* The file from its first byte: the ELF header and two program headers, then
 * the marker in 12 bytes, then this code. */
        .set    headers_size, 176
        .set    marker_space, 12
        .set    load_filesz, 64 + 32    /* p_filesz of the first program header */
        .set    file_start, -headers_size - marker_space
        .set    message_size, 60        /* checked where the message stands */

        .text
        .globl  unpack_start
unpack_start:
start:
        auipc   s3, 0
        mv      s2, a0
        /* The kernel maps the whole segment, whatever length the file has:
         * past a cut, whole pages fault with a bus error and the rest of the
         * last page reads as zeros. The segment's last byte is never zero,
         * so reading it tells a whole file from a cut one; the bus error
         * ends in the same message, through a handler set while it is read.
         * This kernel's record of an action has no restorer: sa_handler,
         * sa_flags, sa_mask. */
        addi    sp, sp, -64
        lla     a1, damaged
        sd      a1, 0(sp)
        sd      zero, 8(sp)
        sd      zero, 16(sp)
        li      a0, 7                   /* SIGBUS */
        mv      a1, sp
        addi    a2, sp, 32              /* the old action, apart */
        li      a3, 8                   /* the size of a signal set */
        li      a7, 134                 /* rt_sigaction */
        ecall
        lwu     a4, file_start + load_filesz(s3)
        add     a4, a4, s3
        lbu     a4, file_start - 1(a4)  /* the file's byte at filesz - 1 */
        beqz    a4, damaged
        li      a0, 7                   /* SIGBUS as it was */
        addi    a1, sp, 32
        mv      a2, sp                  /* apart: an emulator may write it first */
        ecall
        addi    sp, sp, 64

        lla     a1, params
        lwu     s4, 0(a1)               /* base */
        lwu     s5, 8(a1)               /* code length */
        lwu     s6, 12(a1)              /* entry */
        lwu     a1, 4(a1)               /* span */
        mv      a0, s4
        li      a2, 3                   /* PROT_READ | PROT_WRITE */
        li      a3, 0x32                /* MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS */
        li      a4, -1
        li      a5, 0
        li      a7, 222                 /* mmap */
        ecall
        bne     a0, s4, fail
        lla     a1, params + 16
        li      s0, 1
        slli    s0, s0, 63
        li      s1, 1

literals:
        jal     gamma
        mv      a4, a1
        jal     copy_bytes
        mv      a1, a4
        jal     bit
        bnez    a3, new_offset
        jal     gamma                   /* a match at the last offset */
copy:
        sub     a4, a0, s1
        jal     copy_bytes
        jal     bit
        beqz    a3, literals
new_offset:
        jal     gamma                   /* 1 + high byte of offset - 1; 256 ends */
        addi    a2, a2, -1
        li      a3, 255
        beq     a2, a3, done
        lbu     a3, 0(a1)
        addi    a1, a1, 1
        slli    s1, a2, 8
        or      s1, s1, a3
        addi    s1, s1, 1
        jal     gamma
        addi    a2, a2, 1
        j       copy

done:
        mv      a0, s4                  /* mprotect(base, code length, R+X) */
        mv      a1, s5
        li      a2, 5
        li      a7, 226
        ecall
        bnez    a0, refused
run:
        fence.i
        mv      a0, s4                  /* riscv_flush_icache(base, end, every hart) */
        add     a1, s4, s5
        li      a2, 0
        li      a7, 259
        ecall                           /* refused (an emulator), the fence holds */
        mv      a0, s2
        jr      s6

/* Where written memory may not become executable (the MDWE prctl, SELinux's
 * execmem denial, a seccomp filter on mprotect), the code goes through a
 * memory file instead: written to it, then mapped from it, read and execute,
 * over the pages it was unpacked into. A new mapping of a file, never
 * writable, gains no execute permission. The offset in a5 is still 0. */
refused:
        addi    a0, s3, -1              /* the name "": the marker's padding */
        li      a1, 1                   /* MFD_CLOEXEC */
        li      a7, 279                 /* memfd_create */
        ecall
        mv      s1, a0
        mv      a1, s4
        mv      a2, s5
        li      a7, 64                  /* write */
        ecall
        bne     a0, s5, fail
        mv      a0, s4
        mv      a1, s5
        li      a2, 5                   /* PROT_READ | PROT_EXEC */
        li      a3, 0x12                /* MAP_PRIVATE | MAP_FIXED */
        mv      a4, s1
        li      a7, 222                 /* mmap */
        ecall
        bne     a0, s4, fail
        mv      a0, s1
        li      a7, 57                  /* close */
        ecall
        j       run

/* The module's own message for a damaged file, status 1. */
damaged:
        li      a0, 1                   /* standard output */
        lla     a1, message
        li      a2, message_size
        li      a7, 64                  /* write */
        ecall
        li      a0, 1
        j       exit
fail:
        li      a0, 127
exit:
        li      a7, 94                  /* exit_group */
        ecall

/* gamma: a2 = the next gamma value. */
gamma:
        mv      t3, ra
        li      a2, 1
1:      jal     bit
        beqz    a3, 2f
        jal     bit
        slli    a2, a2, 1
        or      a2, a2, a3
        j       1b
2:      jr      t3

/* copy_bytes: a2 bytes from a4 on to a0 on, one at a time, forward. */
copy_bytes:
        lbu     a3, 0(a4)
        addi    a4, a4, 1
        sb      a3, 0(a0)
        addi    a0, a0, 1
        addi    a2, a2, -1
        bnez    a2, copy_bytes
        ret

/* bit: the next bit in a3. */
bit:
        srli    a3, s0, 63
        slli    s0, s0, 1
        bnez    s0, 1f
        lbu     s0, 0(a1)
        addi    a1, a1, 1
        slli    s0, s0, 1
        ori     s0, s0, 1
        slli    s0, s0, 55
        j       bit
1:      ret

message:
        .ascii  "\nThis file is damaged or incomplete: nothing was extracted.\n"
message_end:
        .if     message_end - message - message_size
        .error  "message_size is not the message's length"
        .endif
        .balign 4
params:
