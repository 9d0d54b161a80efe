#include "decode/unpack.h"

#include <string.h>

#include "platform/stream.h"
#include "platform/text_output.h"

#include "decode/decoder.h"
#include "decode/output.h"
#include "decode/solid.h"
#include "run/console.h"

void unstore_data() {
    int32_t done = 0;
    uint8_t* window = decoder.window;
    show_progress(0);
    while (decoder.compressed_left > 0) {
        int32_t left = decoder.compressed_left;
        uint16_t chunk = left < (int32_t)kWindowSize ? (uint16_t)left : (uint16_t)kWindowSize;
        if (file_read(window, chunk, reader.file) != chunk)
            fatal_error("Can't read file!  Damaged file?");
        if (reader.entry.garbled)
            for (uint16_t i = 0; i < chunk; i++) window[i] = ungarble_byte(window[i]);
        write_output(window, chunk);
        decoder.compressed_left -= chunk;
        done += chunk;
        show_progress(done);
    }
}

// The base module hands every non-zero method but the solid ones to its
// decoder, as DOS did; the solid module reads stored and solid entries alone.
bool carries_method(uint8_t method) {
    if (method == kMethodStored) return true;
    return is_solid_method(method) ? VODODO_CARRIES_SOLID : VODODO_CARRIES_LZ;
}

bool unpack_entry(const Sink& sink) {
    const EntryHeader& h = reader.entry;
    begin_entry_data(sink);
    out_printf("%10ld bytes, ", (long)h.original_size);
    if (h.entry_type != kTypeDirectory) {
        if (h.method == kMethodStored)
            unstore_data();
#if VODODO_CARRIES_SOLID
        else if (is_solid_method(h.method))
            solid_decode_entry(write_output);
#endif
#if VODODO_CARRIES_LZ
        else
            decode_data();
#endif
    }
    // The stream's buffer reaches the file before the verdict: a full disk is
    // reported in place of "OK", not after it at the close.
    if (sink.file && file_flush(sink.file) != 0) disk_full();
    // A link's target is shorter than the window: the window holds it whole.
    if (sink.text) memcpy(sink.text, decoder.window, sink.text_left);
    // Stored data is the file itself: sizes that differ are damage, however
    // well its CRC-32 holds.
    bool whole = (decoder.crc ^ 0xFFFFFFFF) == h.original_crc &&
                 (h.method != kMethodStored || h.entry_type == kTypeDirectory ||
                  h.compressed_size == h.original_size);
    if (whole) {
        out_printf("OK   \n");
    } else {
        out_printf("Data error!\n");
        count_error();
    }
    return whole;
}
