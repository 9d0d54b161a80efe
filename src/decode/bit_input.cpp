#include "decode/bit_input.h"

#include "platform/stream.h"

#include "archive/reader.h"
#include "decode/output.h"

// Format notes: an entry's compressed bytes are never read past its
// compressed size (taken as unsigned: the DOS counter, counting down from a
// negative size, ran out at 0 only after that many bytes);
// past that the stream goes on with zero bytes. A byte that cannot be read
// counts as 0xFF, the low byte of the end-of-file value. Garbled entries
// are unscrambled byte by byte in stream order, the zero bytes included, so
// the password cursor runs on exactly as with one byte at a time.
const uint8_t* fetch_bytes(const uint8_t* next) {
    BitReader& in = decoder.in;
    uint8_t* const buf = decoder.in_buf;
    uint32_t keep = (uint32_t)(in.end - next);
    memmove(buf, next, keep);
    uint32_t left = (uint32_t)decoder.compressed_left;
    uint32_t take = left < kInputBlock ? left : kInputBlock;
    uint32_t got = (uint32_t)file_read(buf + keep, take, reader.file);
    in.read += got;
    decoder.compressed_left = (int32_t)(left - take);
    memset(buf + keep + got, 0xFF, take - got);
    memset(buf + keep + take, 0, kInputBlock - take);
    if (reader.entry.garbled)
        for (uint32_t i = keep; i < keep + kInputBlock; i++) buf[i] = ungarble_byte(buf[i]);
    in.fed += kInputBlock;
    in.end = buf + keep + kInputBlock;
    return buf;
}

void init_bit_input() {
    BitReader& in = decoder.in;
    in.bits = 0;
    in.count = 0;
    in.next = in.end = decoder.in_buf;
    in.fed = in.read = 0;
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
    const BitReader& in = decoder.in;
    uint64_t consumed_bits = (in.fed - (uint32_t)(in.end - in.next)) * 8 - in.count;
    uint64_t fetched = (consumed_bits + 16 + 7) / 8;
    uint32_t size = (uint32_t)reader.entry.compressed_size;
    if (fetched > size) fetched = size;
    if (in.read > fetched) file_seek(reader.file, -(int64_t)(in.read - fetched), kFromHere);
}
