// The bottom of the data path: the window, unscrambling, CRC-32, output and
// progress. The decoder (decoder.h) and the dispatch (unpack.h) stand above.
#pragma once
#include <stdint.h>

#include "archive/format.h"
#include "archive/reader.h"
#include "run/run_state.h"

extern uint8_t window[kWindowSize];  // copy buffer and sliding dictionary
extern int32_t compressed_left;      // compressed bytes not yet taken from the archive
extern int32_t progress_total;       // denominator of the progress indicator
extern int password_cursor;          // next password character for unscrambling

void write_output(const uint8_t* block, uint16_t length);
void show_progress(int32_t done);
// A write to the output file failed: the one fatal end for it.
[[noreturn]] void disk_full();

// Unscrambles one byte: XOR with (garble_modifier + password byte) mod 256.
// The cursor is reset only at the start of an entry's data, so it runs on
// across chunks and across a whole compressed stream.
inline uint8_t ungarble_byte(uint8_t b) {
    uint8_t k = (uint8_t)(entry_header.garble_modifier + (uint8_t)run().options.password[password_cursor]);
    if (run().options.password[++password_cursor] == 0) password_cursor = 0;
    return b ^ k;
}
