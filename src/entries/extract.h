// Extracting and testing one entry, and the record of the output file that
// the exit path removes when the run ends early.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include "archive/format.h"

extern FILE* output_file;             // none while testing, for directories, between entries
extern char output_name[kPathSize];   // names a file that may be incomplete, else empty

int extract_entry();
int test_entry();
void skip_entry();
int skip_if_garbled();
int set_file_time(const char* path, uint32_t dos_time);
int set_file_attributes(const char* path, uint16_t attributes);
