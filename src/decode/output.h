// The bottom of the data path: unscrambling, CRC-32, the sink, and progress.
// The decoder (decoder.h) and the dispatch (unpack.h) stand above.
#pragma once
#include <stdint.h>

#include "format/format.h"
#include "archive/reader.h"
#include "decode/state.h"
#include "run/run_state.h"

// Folds a block into the CRC register and writes it into the sink.
void write_output(const uint8_t* block, uint16_t length);
void show_progress(int32_t done);
// A write to the output file failed: the one fatal end for it.
[[noreturn]] void disk_full();

// Unscrambles one byte: XOR with (garble_modifier + password byte) mod 256.
// The cursor is reset only at the start of an entry's data, so it runs on
// across chunks and across a whole compressed stream.
inline uint8_t ungarble_byte(uint8_t b) {
    const char* password = run().options.password;
    int cursor = decoder.password_cursor;
    uint8_t k = (uint8_t)(reader.entry.garble_modifier + (uint8_t)password[cursor++]);
    decoder.password_cursor = password[cursor] == 0 ? 0 : cursor;
    return b ^ k;
}
