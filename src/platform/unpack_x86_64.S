/* The x86-64 unpacking stub: the first code of the packed module. It maps the
 * program's memory, unpacks the program image into it, makes the code part
 * executable and jumps to the program's entry point. Its parameters and the
 * compressed image follow it in the file (tools/elf_trim.cpp lays them out,
 * tools/image_lz.cpp describes the stream).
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

        .text
        .globl  unpack_start
unpack_start:
        mov     %rdx, %r15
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
        test    %rax, %rax
        jnz     fail
        mov     %r15, %rdx
        jmp     *%r13

fail:
        mov     $127, %edi
        push    $231                    /* exit_group */
        pop     %rax
        syscall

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

        .balign 4, 0xcc
params:
