#include "run/console.h"

#include <stdarg.h>
#include <string.h>

#include "run/run_state.h"
#include "platform/platform.h"

void end_run(int status) {
    // A temporary directory left behind makes a run that went well fail.
    if (!exit_cleanup() && status == 0) status = 1;
    plat_exit(status);
}

void fatal_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    out_char('\n');
    out_vprintf(format, args);
    out_char('\n');
    va_end(args);
    end_run(1);
}

int read_answer_line(char* buffer, int size) {
    out_flush();
    if (plat_stdin_is_raw()) fatal_error("Can't accept input in RAW mode.  Try /y switch.");
    int stored = 0;
    for (;;) {
        int c = plat_read_char();
        check_break();
        if (c < 0) {
            // End of input while a query waits: the run ends as for Quit.
            if (stored == 0) end_run(1);
            break;
        }
        if (c == '\n') break;
        if (stored < size - 1) buffer[stored++] = (char)c;
    }
    // Text-mode input: a carriage return before the line feed is dropped.
    if (stored > 0 && buffer[stored - 1] == '\r') stored--;
    buffer[stored] = 0;
    return stored;
}

int ask_yes_no() {
    static const char* const keywords[3] = {"NO", "YES", "QUIT"};
    char answer[40];
    for (;;) {
        read_answer_line(answer, sizeof answer);
        char* rest = answer;
        while (*rest == ' ') rest++;
        if (*rest) {
            upper_case(rest);
            size_t length = strlen(rest);
            for (int k = 0; k < 3; k++) {
                if (length <= strlen(keywords[k]) && strncmp(rest, keywords[k], length) == 0) {
                    if (k == 2) end_run(1);
                    return k;
                }
            }
        }
        out_printf("Yes, No, or Quit? ");
    }
}

bool exit_cleanup() {
    const OutputFile& output = run().output;
    if (output.file) {
        file_close(output.file);
        set_output_file(nullptr);
    }
    if (output.name[0]) {
        plat_remove(output.name);
        set_output_name("");
    }
    const char* left = plat_remove_temporary_directory();
    if (left) out_printf("Can't remove %s\n", shown_name(left));
    if (run().options.quiet) plat_quiet_end();
    return !left;
}

const char* shown_name(const char* name) {
    // As long as a host path: the program's own may be longer than a DOS one.
    static char shown[2][kHostPathSize];
    static int last;
    last ^= 1;
    char* out = shown[last];
    const unsigned char* in = reinterpret_cast<const unsigned char*>(name);
    int i = 0;
    while (in[i] && i < kHostPathSize - 1) {
        unsigned c = in[i];
        // A whole UTF-8 sequence (a lead byte and its continuation bytes)
        // is one character: kept, unless it is a C1 control.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : 0;
        if (c > 0xF4 || i + more >= kHostPathSize - 1) more = 0;
        for (int k = 1; k <= more; k++)
            if ((in[i + k] & 0xC0) != 0x80) more = 0;
        bool control = c < 0x20 || c == 0x7F || (c == 0xC2 && more && in[i + 1] < 0xA0) ||
                       (!more && c >= 0x80 && c < 0xA0);
        for (int k = 0; k <= more; k++, i++) out[i] = control ? '?' : in[i];
    }
    out[i] = 0;
    return out;
}

// After SIGPIPE the text goes nowhere: the output drops it.
void on_break(int) {
    plat_ignore_break();
    out_printf("\nBreak signaled!\n");
    end_run(1);
}

void check_break() {
    if (plat_break_pending()) on_break(0);
}

void poll_console() { check_break(); }

void delay_seconds(int seconds) {
    out_flush();
    plat_delay_seconds(seconds);
    check_break();
}
