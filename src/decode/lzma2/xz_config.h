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

/* Both the decoder's record and its dictionary are fresh mappings: zeroed
 * pages, and nothing in the module's image. */
#define kmalloc(size, flags) os_map(size)
#define vmalloc(size) os_map(size)
#define kfree(ptr) ((void)(ptr))
#define vfree(ptr) ((void)(ptr))

#endif
