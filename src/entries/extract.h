// Extracting and testing one entry. The entries folder (selection, extraction,
// overwrite policy, directories) includes decode/, archive/, run/ and
// platform/ beneath it, never driver/.
#pragma once
#include <stdint.h>

#include "run/run_state.h"

int extract_entry();
// Makes the links and sets the directory times that wait for the end of the
// pass; called once the last entry is extracted.
void finish_extraction();
int test_entry();
void skip_entry();
int skip_if_garbled();
