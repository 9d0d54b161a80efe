// The process itself: its own file, the store of the file-spec copies, and
// its end.
#include "platform/platform.h"

#include "format/format.h"
#include "platform/posix.h"

#include <string.h>

namespace {

// The store of the file-spec copies: at most kMaxFileSpecs of them, each
// at most a path long.
alignas(8) char spec_store[kMaxFileSpecs * kPathSize];
size_t spec_store_used;

}  // namespace

void plat_own_path(char* dest, int size, const char* argv0) {
    long n = os_readlink("/proc/self/exe", dest, size - 1);
    if (n <= 0) {
        strncpy(dest, argv0 ? argv0 : "", size - 1);
        n = strlen(dest);
    }
    dest[n] = 0;
}

void plat_exit(int status) {
    out_flush();
    os_exit(status);
}

void* plat_allocate(size_t size) {
    size = (size + 7) & ~(size_t)7;
    if (size > sizeof spec_store - spec_store_used) return nullptr;
    void* block = spec_store + spec_store_used;
    spec_store_used += size;
    return block;
}
