// Formatters of time stamps and comments.
#pragma once
#include <stdint.h>

// "%04u-%02u-%02u %02u:%02u:%02u" of a DOS date/time; buffer of 20 bytes.
void format_timestamp(char* buffer, uint32_t dos_time);
// Prints a comment with control characters other than tab, LF and CR as "?".
void print_comment(const char* text);
