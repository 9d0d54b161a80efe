// Everything between the program and the console: the one fatal path, the
// Yes/No/Quit query, the break and the exit clean-up.
#pragma once

[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void end_run(int status);
int ask_yes_no();
int read_answer_line(char* buffer, int size);
// False when something could not be cleaned up (and that was said).
bool exit_cleanup();

// A name as it is printed: its control bytes (below 0x20, 0x7F, the C1
// controls 0x80 to 0x9F, and those in their UTF-8 form, C2 80 to C2 9F) show
// as '?', a byte each, so that a stored name cannot drive the terminal. The
// bytes 0x80 to 0x9F inside another UTF-8 sequence are that character's. The result holds
// until the next call but one: a line may show two names.
const char* shown_name(const char* name);
[[noreturn]] void on_break(int signal_number);
void poll_console();
void delay_seconds(int seconds);

// Acts on a recorded break signal; called wherever the program may wait or write.
void check_break();
