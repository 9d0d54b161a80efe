/*
 * Sets up the shared decoder state from an entry's header, then takes each decoded block through
 * the CRC to the sink; begin_entry_data must run before the first block, or the last entry's CRC
 * and sink carry on.
 */
#include "decode/output.h"

#include <string.h>

#include "platform/stream.h"
#include "platform/text_output.h"

#include "archive/crc32.h"
#include "run/console.h"

Decoder decoder;

void reset_decoder() { memset(&decoder, 0, sizeof decoder); }

void begin_entry_data(const Sink& sink) {
    const EntryHeader& h = reader.entry;
    decoder.crc = 0xFFFFFFFF;
    decoder.password_cursor = 0;
    decoder.progress_total = h.original_size;
    decoder.compressed_left = h.compressed_size;
    decoder.sink = sink;
}

void show_progress(int32_t done) {
    if (run().options.no_indicator) return;
    // Five backspaces undo the four-column number and the percent sign, so the next figure
    // overwrites this one; 500 permille shows as 50%.
    out_printf("%4d%%\b\b\b\b\b", ratio_permille(done, decoder.progress_total) / 10);
    out_flush();
}

void disk_full() { fatal_error("Can't write file!  Disk full?"); }

void write_output(const uint8_t* block, uint16_t length) {
    check_break();
    // Folded in before the sink test and the masking below, so the CRC covers the bytes as
    // decoded, even with no output file.
    decoder.crc = crc32_block(decoder.crc, block, length);
    const Sink& sink = decoder.sink;
    if (!sink.file) return;
    if (reader.entry.entry_type == kTypeText) {
        // Text entries go byte by byte; a foreign host's bytes lose bit 7.
        // This host has no line-end translation, so the bytes are kept.
        uint8_t mask = reader.entry.host_os != kHostMsDos ? 0x7F : 0xFF;
        for (uint16_t i = 0; i < length; i++)
            if (file_putc(block[i] & mask, sink.file) < 0) disk_full();
    } else if (file_write(block, length, sink.file) != length) {
        disk_full();
    }
}
