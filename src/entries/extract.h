// Extracting and testing one entry. The entries folder (selection, extraction,
// overwrite policy, directories) includes decode/, archive/, run/ and
// platform/ beneath it, never driver/.
#pragma once
#include <stdint.h>

#include "run/run_state.h"

int extract_entry();
int test_entry();
void skip_entry();
int skip_if_garbled();
int set_file_time(const char* path, uint32_t dos_time);
int set_file_attributes(const char* path, uint16_t attributes);
