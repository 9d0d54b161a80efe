#include "decode/bit_input.h"

#include "platform/stream.h"

#include "decode/output.h"

// Read-ahead block: big enough that the per-block call costs nothing, small
// enough that the seek back at the end of an entry stays short.
constexpr uint32_t kInputBlock = 4096;
// A refill loads 8 bytes at a time; fewer than that stay behind.
constexpr uint32_t kInputKeep = 8;

uint64_t bit_buffer;
uint32_t bit_count;
const uint8_t* in_next;
const uint8_t* in_end;
static uint8_t in_buf[kInputBlock + kInputKeep];
static uint64_t in_fed;
static uint32_t in_read;

// Format notes: an entry's compressed bytes are never read past its
// compressed size (taken as unsigned: the DOS counter, counting down from a
// negative size, ran out at 0 only after that many bytes);
// past that the stream goes on with zero bytes. A byte that cannot be read
// counts as 0xFF, the low byte of the end-of-file value. Garbled entries
// are unscrambled byte by byte in stream order, the zero bytes included, so
// the password cursor runs on exactly as with one byte at a time.
void fetch_bytes() {
    uint32_t keep = (uint32_t)(in_end - in_next);
    memmove(in_buf, in_next, keep);
    uint32_t left = (uint32_t)compressed_left;
    uint32_t take = left < kInputBlock ? left : kInputBlock;
    uint32_t got = (uint32_t)file_read(in_buf + keep, take, archive_file);
    in_read += got;
    compressed_left = (int32_t)(left - take);
    memset(in_buf + keep + got, 0xFF, take - got);
    memset(in_buf + keep + take, 0, kInputBlock - take);
    if (entry_header.garbled)
        for (uint32_t i = keep; i < keep + kInputBlock; i++) in_buf[i] = ungarble_byte(in_buf[i]);
    in_fed += kInputBlock;
    in_next = in_buf;
    in_end = in_buf + keep + kInputBlock;
}

void init_bit_input() {
    bit_buffer = 0;
    bit_count = 0;
    in_next = in_end = in_buf;
    in_fed = in_read = 0;
    fill_bits(0);
}

void fill_bits(int n) {
    drop_bits(n);
    refill_bits();
}

uint32_t get_bits(int n) {
    uint32_t v = peek_bits(n);
    fill_bits(n);
    return v;
}

void end_bit_input() {
    uint64_t consumed_bits = (in_fed - (uint32_t)(in_end - in_next)) * 8 - bit_count;
    uint64_t fetched = (consumed_bits + 16 + 7) / 8;
    uint32_t size = (uint32_t)entry_header.compressed_size;
    if (fetched > size) fetched = size;
    if (in_read > fetched) file_seek(archive_file, -(int64_t)(in_read - fetched), kFromHere);
}
