// The standard output and the few formats the program prints: %d %u %X %s
// %c %%, with the flags '-' and '0', a field width, and the sizes l and
// ll (64 bits). Buffered as a C library buffers it: line by line on a
// terminal, in blocks otherwise; the program flushes after each progress
// indicator, before every wait and at its end.
#pragma once
#include <stdarg.h>
#include <stddef.h>

void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out_vprintf(const char* format, va_list args);
void out_char(int c);
void out_flush();
// While set, text is dropped as it is printed, and what is held is dropped
// at the next flush: the standard output is on the null device, so writing
// it would only cost a system call a line, or its pipe has no reader.
void out_discard(bool on);

// As snprintf: at most size - 1 bytes and a zero; the length of the whole.
int format_text(char* dest, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
