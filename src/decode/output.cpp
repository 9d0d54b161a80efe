#include "decode/output.h"

#include "platform/stream.h"
#include "platform/text_output.h"

#include "archive/crc32.h"
#include "run/console.h"

uint8_t window[kWindowSize];
int32_t compressed_left;
int32_t progress_total;
int password_cursor;

void show_progress(int32_t done) {
    if (run().options.no_indicator) return;
    out_printf("%4d%%\b\b\b\b\b", ratio_permille(done, progress_total) / 10);
    out_flush();
}

void disk_full() { fatal_error("Can't write file!  Disk full?"); }

void write_output(const uint8_t* block, uint16_t length) {
    check_break();
    crc32_update(block, length);
    if (!run().output.file) return;
    if (entry_header.entry_type == kTypeText) {
        // Text entries go byte by byte; a foreign host's bytes lose bit 7.
        // This host has no line-end translation, so the bytes are kept.
        uint8_t mask = entry_header.host_os != kHostMsDos ? 0x7F : 0xFF;
        for (uint16_t i = 0; i < length; i++)
            if (file_putc(block[i] & mask, run().output.file) < 0) disk_full();
    } else if (file_write(block, length, run().output.file) != length) {
        disk_full();
    }
}
