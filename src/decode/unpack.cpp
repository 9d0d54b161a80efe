#include "decode/unpack.h"

#include "platform/stream.h"
#include "platform/text_output.h"

#include "archive/crc32.h"
#include "decode/decoder.h"
#include "decode/output.h"
#include "decode/solid.h"
#include "run/console.h"

void unstore_data() {
    int32_t done = 0;
    show_progress(0);
    while (compressed_left > 0) {
        uint16_t chunk = compressed_left < (int32_t)kWindowSize ? (uint16_t)compressed_left
                                                                 : (uint16_t)kWindowSize;
        if (file_read(window, chunk, archive_file) != chunk)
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
    out_printf("%10ld bytes, ", (long)h.original_size);
    if (h.entry_type != kTypeDirectory) {
        password_cursor = 0;
        progress_total = h.original_size;
        compressed_left = h.compressed_size;
        if (h.method == kMethodStored)
            unstore_data();
        else if (h.method == kMethodSolid || h.method == kMethodSolidX86)
            solid_decode_entry(write_output);
        else
            decode_data();
    }
    // The stream's buffer reaches the file before the verdict: a full disk is
    // reported in place of "OK", not after it at the close.
    if (output_file && file_flush(output_file) != 0) disk_full();
    if ((running_crc ^ 0xFFFFFFFF) == h.original_crc) {
        out_printf("OK   \n");
    } else {
        out_printf("Data error!\n");
        counters.error_count++;
    }
}
