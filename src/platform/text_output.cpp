#include "platform/text_output.h"

#include <stdint.h>
#include <string.h>

#include "platform/os.h"
#include "platform/stream.h"

namespace {

// The block a C library takes for a pipe or a file.
char out_buffer[4096];
uint32_t out_held;
int line_mode = -1;  // found at the first byte: 1 when standard output is a terminal
bool discarding;

// Where formatted text goes: a text of `size` bytes, or the standard output.
struct Sink {
    char* dest;
    size_t size;
    size_t length;
};

__attribute__((noinline)) void put(Sink& sink, char c) {
    if (!sink.dest)
        out_char(c);
    else if (sink.length + 1 < sink.size)
        sink.dest[sink.length] = c;
    sink.length++;
}

// One read for every integer: an int or unsigned, or 64 bits with l. Out of
// line, so that the argument walk is written once.
__attribute__((noinline)) uint64_t take_integer(va_list* args, bool wide) {
    return wide ? va_arg(*args, unsigned long long) : va_arg(*args, unsigned);
}

void format_into(Sink& sink, const char* f, va_list* args) {
    for (; *f; f++) {
        if (*f != '%') {
            put(sink, *f);
            continue;
        }
        bool left = false, zero = false;
        for (f++;; f++) {
            if (*f == '-')
                left = true;
            else if (*f == '0')
                zero = true;
            else
                break;
        }
        int width = 0;
        while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
        bool wide = false;
        while (*f == 'l') {
            wide = true;
            f++;
        }
        char digits[24];
        const char* text = digits;
        size_t length = 1;
        char sign = 0;
        char conversion = *f;
        if (conversion == 0) break;
        if (conversion == 's') {
            text = va_arg(*args, const char*);
            length = strlen(text);
        } else if (conversion == 'c' || conversion == 'd' || conversion == 'u' || conversion == 'X') {
            uint64_t v = take_integer(args, wide);
            if (conversion == 'd') {
                int64_t x = wide ? (int64_t)v : (int32_t)v;
                if (x < 0) sign = '-';
                v = x < 0 ? 0 - (uint64_t)x : (uint64_t)x;
            }
            char* p = digits + sizeof digits;
            if (conversion == 'c') {
                *--p = (char)v;
            } else {
                unsigned base = conversion == 'X' ? 16 : 10;
                do {
                    *--p = "0123456789ABCDEF"[v % base];
                    v /= base;
                } while (v);
            }
            text = p;
            length = (size_t)(digits + sizeof digits - p);
        } else {
            digits[0] = conversion;  // "%%"
        }
        int pad = width - (int)length - (sign != 0);
        if (!left && !zero)
            for (; pad > 0; pad--) put(sink, ' ');
        if (sign) put(sink, sign);
        if (!left)
            for (; pad > 0; pad--) put(sink, '0');
        for (size_t i = 0; i < length; i++) put(sink, text[i]);
        for (; pad > 0; pad--) put(sink, ' ');
    }
}

}  // namespace

void out_flush() {
    // A failed write loses the text, as a C library stream loses it. Text
    // held when the output went away is dropped with it.
    if (!discarding) write_all(1, out_buffer, out_held);
    out_held = 0;
}

void out_discard(bool on) { discarding = on; }

void out_char(int c) {
    if (discarding) return;
    if (line_mode < 0) {
        unsigned int flags;
        line_mode = os_terminal_flags(1, &flags) == 0;
    }
    if (out_held == sizeof out_buffer) out_flush();
    out_buffer[out_held++] = (char)c;
    if (c == '\n' && line_mode) out_flush();
}

void out_vprintf(const char* format, va_list args) {
    if (discarding) return;
    Sink sink = {nullptr, 0, 0};
    va_list walk;
    va_copy(walk, args);
    format_into(sink, format, &walk);
    va_end(walk);
}

void out_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    out_vprintf(format, args);
    va_end(args);
}

int format_text(char* dest, size_t size, const char* format, ...) {
    Sink sink = {dest, size, 0};
    va_list args;
    va_start(args, format);
    format_into(sink, format, &args);
    va_end(args);
    if (size > 0) dest[sink.length < size ? sink.length : size - 1] = 0;
    return (int)sink.length;
}
