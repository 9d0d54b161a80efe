#include "decode/output.h"

#include <stdio.h>

#include "archive/crc32.h"
#include "decode/decoder.h"
#include "driver/console.h"
#include "entries/extract.h"

uint8_t window[kWindowSize];
int32_t compressed_left;
int32_t progress_total;
int password_cursor;

void show_progress(int32_t done) {
    if (options.no_indicator) return;
    printf("%4d%%\b\b\b\b\b", ratio_permille(done, progress_total) / 10);
    fflush(stdout);
}

[[noreturn]] static void disk_full() { fatal_error("Can't write file!  Disk full?"); }

void write_output(const uint8_t* block, uint16_t length) {
    check_break();
    crc32_update(block, length);
    if (!output_file) return;
    if (entry_header.entry_type == kTypeText) {
        // Text entries go byte by byte; a foreign host's bytes lose bit 7.
        // This host has no line-end translation, so the bytes are kept.
        uint8_t mask = entry_header.host_os != kHostMsDos ? 0x7F : 0xFF;
        for (uint16_t i = 0; i < length; i++)
            if (putc_unlocked(block[i] & mask, output_file) == EOF) disk_full();
    } else if (fwrite(block, 1, length, output_file) != length) {
        disk_full();
    }
}

void unstore_data() {
    int32_t done = 0;
    show_progress(0);
    while (compressed_left > 0) {
        uint16_t chunk = compressed_left < (int32_t)kWindowSize ? (uint16_t)compressed_left
                                                                 : (uint16_t)kWindowSize;
        if (fread(window, 1, chunk, archive_file) != chunk)
            fatal_error("Can't read file!  Damaged file?");
        if (entry_header.garbled)
            for (uint16_t i = 0; i < chunk; i++) window[i] = ungarble_byte(window[i]);
        write_output(window, chunk);
        compressed_left -= chunk;
        done += chunk;
        show_progress(done);
    }
}

void unpack_entry() {
    const EntryHeader& h = entry_header;
    running_crc = 0xFFFFFFFF;
    printf("%10ld bytes, ", (long)h.original_size);
    if (h.entry_type != kTypeDirectory) {
        password_cursor = 0;
        progress_total = h.original_size;
        compressed_left = h.compressed_size;
        if (h.method == kMethodStored)
            unstore_data();
        else
            decode_data();
    }
    // The stream's buffer reaches the file before the verdict: a full disk is
    // reported in place of "OK", not after it at the close.
    if (output_file && fflush(output_file) != 0) disk_full();
    if ((running_crc ^ 0xFFFFFFFF) == h.original_crc) {
        printf("OK   \n");
    } else {
        printf("Data error!\n");
        counters.error_count++;
    }
}
