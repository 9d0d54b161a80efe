/* The kernel's LZMA2 decoder, compiled into this file as one unit so that
 * the position of its chunk parser can be read: an entry of a solid archive
 * must end at a chunk boundary, which the decoder's interface does not say. */
#include "xz_dec_lzma2.c"
#include "xz_dec_bcj.c"

#include "lzma2_stream.h"

static struct xz_dec_lzma2* decoder;
static uint8_t stated_dictionary;

int lzma2_open(uint8_t dictionary_byte) {
    /* The size the byte states; the caller keeps it within 64 MiB. */
    uint32_t size = (2u | (dictionary_byte & 1u)) << (dictionary_byte / 2 + 11);
    decoder = xz_dec_lzma2_create(XZ_PREALLOC, size);
    if (decoder == NULL || decoder->dict.buf == NULL) return -1;
    stated_dictionary = dictionary_byte;
    lzma2_restart();
    return 0;
}

void lzma2_restart(void) { xz_dec_lzma2_reset(decoder, stated_dictionary); }

int lzma2_decode(const uint8_t* in, size_t* in_pos, size_t in_size, uint8_t* out,
                 size_t* out_pos, size_t out_size) {
    struct xz_buf b = {in, *in_pos, in_size, out, *out_pos, out_size};
    enum xz_ret r = xz_dec_lzma2_run(decoder, &b);
    *in_pos = b.in_pos;
    *out_pos = b.out_pos;
    return r == XZ_OK ? kLzma2Going : r == XZ_STREAM_END ? kLzma2End : kLzma2Bad;
}

int lzma2_between_chunks(void) { return decoder->lzma2.sequence == SEQ_CONTROL; }

#ifdef XZ_DEC_X86
static struct xz_dec_bcj branches;

void x86_filter_start(void) {
    branches.pos = 0;
    branches.x86_prev_mask = 0;
}

size_t x86_filter(uint8_t* buf, size_t size) {
    size_t done = bcj_x86(&branches, buf, size);
    branches.pos += (uint32_t)done;
    return done;
}
#endif
