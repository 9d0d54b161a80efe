// Extracting and testing one entry. The entries folder (selection, extraction,
// overwrite policy, directories) includes decode/, archive/, run/ and
// platform/ beneath it, never driver/.
#pragma once
#include <stdint.h>

#include "entries/pending.h"
#include "run/run_state.h"

// Extracts the entry in reader.entry, or passes over it with the reason
// printed: path checks, link rules, how the target is created, the data,
// what is set afterwards, putting it in place. True when it counts as an
// extracted file (a data error is counted apart).
bool extract_entry();
// Decodes the entry and judges its CRC-32; true when it counts as a tested
// file (a data error is counted apart).
bool test_entry();
// "Skipped" with the name, and the archive behind the entry's data.
void skip_entry();
// True when the entry is garbled and no password was given, or of a method
// this module cannot decode: then it is passed over and counted as an error.
bool skip_if_unreadable();
