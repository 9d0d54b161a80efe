// Choosing entries by the file-spec list under the DOS wildcard rules.
#pragma once

// True when a file spec of the command line matches the entry in reader.entry.
bool select_entry();
void normalize_spec(char* dest, const char* spec);
int base_name_offset(const char* path);
int wildcard_match(const char* name, const char* pattern);
