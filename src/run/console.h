// Everything between the program and the console: the one fatal path, the
// Yes/No/Quit query, the break and the exit clean-up.
#pragma once

[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void end_run(int status);
int ask_yes_no();
int read_answer_line(char* buffer, int size);
void exit_cleanup();

// A name as it is printed: its control bytes (below 0x20, and 0x7F) show as
// '?', so that a stored name cannot drive the terminal. The result holds
// until the next call but one: a line may show two names.
const char* shown_name(const char* name);
[[noreturn]] void on_break(int signal_number);
void poll_console();
void delay_seconds(int seconds);

// Acts on a recorded break signal; called wherever the program may wait or write.
void check_break();
