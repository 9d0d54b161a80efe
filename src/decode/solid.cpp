#include "decode/solid.h"

#include <string.h>

#include "platform/stream.h"

#include "format/format.h"
#include "archive/reader.h"
#include "decode/huffman.h"
#include "decode/lzma2/lzma2_stream.h"
#include "decode/output.h"
#include "decode/unpack.h"
#include "run/console.h"
#include "run/run_state.h"

// Compressed bytes are taken from the archive in blocks of this size.
constexpr uint32_t kSolidInput = 4096;
static uint8_t solid_in[kSolidInput];

static bool stream_open;
// The decoder stands right behind the last solid entry of the pass, so the
// next one continues its stream. False at the start, after an entry that was
// skipped with a seek, and after the end marker: the next entry is then
// decoded only if its data resets the dictionary, as an entry written to be
// read alone does.
static bool in_step;

// Format notes: an entry's data is whole LZMA2 chunks (LZMA or uncompressed,
// with or without a dictionary, state or property reset), perhaps the end
// marker as its very last byte. A chunk that does not end inside the entry,
// output past original_size, a distance past the stated dictionary or past
// what was decoded since its last reset, and a stream without the stated
// parameters are all bad data. The window is the output buffer: a link's
// target, decoded in one block, stays at its start.
void solid_decode_entry(SolidWrite write) {
    const EntryHeader& h = reader.entry;
    if (!reader.solid.present) bad_file_data();
    if (!stream_open) {
        if (lzma2_open(reader.solid.dictionary) != 0) fatal_error("Not enough memory");
        stream_open = true;
    } else if (!in_step) {
        lzma2_restart();
    }
    in_step = false;
    decoder.password_cursor = 0;
    uint8_t* window = decoder.window;
    uint32_t left = (uint32_t)h.compressed_size;
    const uint32_t size = (uint32_t)h.original_size;
    uint32_t produced = 0;
    size_t in_pos = 0, in_size = 0, out_pos = 0;
    // The branch filter only changes what is written: the dictionary holds
    // the filtered bytes, so an entry passed over needs none of it.
    // Only the x86-64 module carries it: elsewhere such an entry is decoded
    // unfiltered, and its CRC tells.
#ifdef LZMA2_X86_FILTER
    const bool filtered = write && h.method == kMethodSolidX86;
    if (filtered) x86_filter_start();
#endif
    if (write) show_progress(0);
    int result = kLzma2Going;
    for (;;) {
        if (in_pos == in_size && left > 0) {
            uint32_t take = left < kSolidInput ? left : kSolidInput;
            if (file_read(solid_in, take, reader.file) != take)
                fatal_error("Can't read file!  Damaged file?");
            if (h.garbled)
                for (uint32_t i = 0; i < take; i++) solid_in[i] = ungarble_byte(solid_in[i]);
            left -= take;
            in_pos = 0;
            in_size = take;
        }
        // Never more than the entry holds: a chunk that goes on past it
        // finds no room and stops.
        uint32_t room = kWindowSize - (uint32_t)out_pos;
        if (room > size - produced) room = size - produced;
        size_t was_in = in_pos, was_out = out_pos;
        result = lzma2_decode(solid_in, &in_pos, in_size, window, &out_pos, out_pos + room);
        if (result == kLzma2Bad) bad_file_data();
        uint32_t got = (uint32_t)(out_pos - was_out);
        produced += got;
        // With all of the entry's input taken, a call that leaves room
        // unfilled has nothing more to give: the entry ends there.
        bool input_done = in_pos == in_size && left == 0;
        bool stop = result == kLzma2End || (input_done && (produced == size || got < room));
        if (out_pos == kWindowSize || (stop && out_pos > 0)) {
            // The filter's last few bytes wait for the ones behind them, at
            // the window's start; at the entry's end they go as they are.
            size_t final_bytes = out_pos;
#ifdef LZMA2_X86_FILTER
            if (filtered) {
                size_t done = x86_filter(window, out_pos);
                if (!stop) final_bytes = done;
            }
#endif
            if (write) {
                write(window, (uint16_t)final_bytes);
                show_progress((int32_t)produced);
            }
            memmove(window, window + final_bytes, out_pos - final_bytes);
            out_pos -= final_bytes;
        }
        if (stop) break;
        if (in_pos == was_in && got == 0) bad_file_data();
    }
    // Bytes behind the end marker belong to no chunk.
    if (result == kLzma2End && !(in_pos == in_size && left == 0)) bad_file_data();
    if (produced != size || (result != kLzma2End && !lzma2_between_chunks())) bad_file_data();
    in_step = result != kLzma2End;
}

void pass_entry_data() {
    const EntryHeader& h = reader.entry;
    if (!VODODO_CARRIES_SOLID) return skip_entry_data();
    bool solid = is_solid_method(h.method);
    if (solid && h.entry_type != kTypeDirectory && run().options.command != 'L' &&
        (!h.garbled || run().options.use_password)) {
        solid_decode_entry(nullptr);
        return;
    }
    if (solid) in_step = false;
    skip_entry_data();
}
