// The overwrite policy of the switches n, u, f, c and y, and the creation of
// missing directories.
#pragma once
#include <stdint.h>

// What the overwrite rules say about the current entry's target.
enum class Overwrite {
    kNew,      // nothing of that name: it is created, its directories first
    kReplace,  // it exists and may be replaced
    kSkip,     // the entry is passed over; the reason is printed
};
// Applies the rules to target_path, asking at the console where they say so;
// it creates nothing.
Overwrite check_overwrite(const char* target_path);
// Makes the missing directories on the way to path (the last component too
// for a directory entry), after one query unless y was given; a level that
// cannot be made is reported and ends the step.
void make_directory_path(const char* path, int entry_type);
const char* strip_path_prefix(const char* path);
const char* next_path_separator(const char* position, int entry_type);
bool file_exists(const char* path);
uint32_t get_file_time(const char* path);

// True when a target path stays inside the target directory: no leading
// separator, no drive, no ".." component.
bool path_is_safe(const char* relative_path);
