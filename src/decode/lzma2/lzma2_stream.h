/* One raw LZMA2 stream, decoded in steps by the kernel's decoder (lib/xz):
 * the narrow C face of it that the solid mode's data path uses. */
#ifndef VODODO_LZMA2_STREAM_H
#define VODODO_LZMA2_STREAM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of lzma2_decode. */
enum {
    kLzma2Going = 0, /* took input or gave output; call again */
    kLzma2End = 1,   /* the end marker (control byte 0x00) was taken */
    kLzma2Bad = -1   /* not a valid LZMA2 stream (chunk, properties, distance) */
};

/* Makes the decoder and maps its dictionary, of the size LZMA2's dictionary
 * byte states: (2 | (byte & 1)) << (byte / 2 + 11) bytes. 0 on success, -1
 * when there is no memory for it. Called once a run. */
int lzma2_open(uint8_t dictionary_byte);

/* The stream starts again: the next chunk must reset the dictionary. */
void lzma2_restart(void);

/* Decodes from in[*in_pos, in_size) into out[*out_pos, out_size), moving
 * both positions on. */
int lzma2_decode(const uint8_t* in, size_t* in_pos, size_t in_size, uint8_t* out,
                 size_t* out_pos, size_t out_size);

/* 1 when the decoder stands between two chunks: the last chunk it began is
 * whole, and the next byte is a control byte. */
int lzma2_between_chunks(void);

/* The x86 branch filter's decoding, over an entry's output from its first
 * byte on: lzma2's x86 filter as the kernel has it (call instructions' and
 * jumps' targets turned back from absolute to relative). x86_filter_start
 * begins an entry; x86_filter turns what it can of buf[0, size) back and
 * returns how many bytes are final: the last few wait for the bytes behind
 * them, and those of the entry's very end stay as they are. */
#if defined(__x86_64__)
#define LZMA2_X86_FILTER 1
void x86_filter_start(void);
size_t x86_filter(uint8_t* buf, size_t size);
#endif

#ifdef __cplusplus
}
#endif

#endif
