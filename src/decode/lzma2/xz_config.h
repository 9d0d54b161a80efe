/* The module's configuration of the kernel's LZMA2 decoder (lib/xz, taken
 * from the kernel source at configure time): what its private header asks
 * of a build outside the kernel. Multi-call decoding into a dictionary that
 * is mapped once, at the size the archive states; nothing is ever freed,
 * since one dictionary serves the whole run. */
#ifndef VODODO_XZ_CONFIG_H
#define VODODO_XZ_CONFIG_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "xz.h"
#include "platform/os.h"

/* The dictionary is allocated when the decoder is made, never while it runs. */
#define XZ_DEC_PREALLOC
/* The x86 branch filter, which this module applies by itself to the
 * entries that ask for it (its bcj_x86 alone; the filter chain is unused):
 * in the x86-64 module only. Files for 64-bit ARM carry that processor's
 * programs, which the packer never filters so; the filter would take a
 * few hundred of that module's last bytes. */
#if defined(__x86_64__)
#define XZ_DEC_X86
#endif

#define memeq(a, b, size) (memcmp(a, b, size) == 0)
#define memzero(buf, size) memset(buf, 0, size)
#ifndef min
#define min(x, y) ((x) < (y) ? (x) : (y))
#endif
#define min_t(type, x, y) min((type)(x), (type)(y))
#ifndef fallthrough
#define fallthrough __attribute__((__fallthrough__))
#endif
#ifndef __always_inline
#define __always_inline inline __attribute__((__always_inline__))
#endif

/* Both processors of the module are little-endian and load unaligned words. */
static inline uint32_t get_unaligned_le32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
static inline void put_unaligned_le32(uint32_t v, uint8_t* p) { memcpy(p, &v, 4); }

/* Both the decoder's record and its dictionary are fresh mappings: zeroed
 * pages, and nothing in the module's image. */
#define kmalloc(size, flags) os_map(size)
#define vmalloc(size) os_map(size)
#define kfree(ptr) ((void)(ptr))
#define vfree(ptr) ((void)(ptr))

#endif
