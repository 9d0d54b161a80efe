#include "run/console.h"

#include <stdarg.h>
#include <string.h>

#include "run/run_state.h"
#include "platform/platform.h"

void end_run(int status) {
    exit_cleanup();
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

void exit_cleanup() {
    const OutputFile& output = run().output;
    if (output.file) {
        file_close(output.file);
        set_output_file(nullptr);
    }
    if (output.name[0]) {
        plat_remove(output.name);
        set_output_name("");
    }
    plat_remove_temporary_directory();
    if (run().options.quiet) plat_quiet_end();
}

const char* shown_name(const char* name) {
    static char shown[2][kPathSize];
    static int last;
    last ^= 1;
    char* out = shown[last];
    int i = 0;
    for (; name[i] && i < kPathSize - 1; i++) {
        unsigned char c = name[i];
        out[i] = (c < 0x20 || c == 0x7F) ? '?' : c;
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
