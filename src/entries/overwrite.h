// The overwrite policy of the switches n, u, f, c and y, and the creation of
// missing directories.
#pragma once
#include <stdint.h>

int check_overwrite(const char* target_path);
void make_directory_path(const char* path, int entry_type);
const char* strip_path_prefix(const char* path);
const char* next_path_separator(const char* position, int entry_type);
int file_exists(const char* path);
uint32_t get_file_time(const char* path);

// 1 when a target path stays inside the target directory: no leading
// separator, no drive, no ".." component.
int path_is_safe(const char* relative_path);
