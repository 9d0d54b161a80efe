// The process itself: its own file, the store of the file-spec copies, and
// its end.
#include "platform/platform.h"

#include "format/format.h"
#include "platform/posix.h"

#include <fcntl.h>
#include <string.h>

namespace {

// The store of the file-spec copies: at most kMaxFileSpecs of them, each
// at most a path long.
alignas(8) char spec_store[kMaxFileSpecs * kPathSize];
size_t spec_store_used;

const char kOwnFile[] = "/proc/self/exe";
const char* own_from_link;  // plat_own_path's answer when the link gave it

}  // namespace

const char* plat_own_path(const char* argv0) {
    static char own[kHostPathSize];
    long n = os_readlink(kOwnFile, own, sizeof own);
    if (n > 0 && n < (long)sizeof own) {
        own[n] = 0;
        return own_from_link = own;
    }
    return argv0 ? argv0 : "";
}

File* plat_open_program(const char* host_path) {
    File* file = host_path == own_from_link ? file_open(kOwnFile, O_RDONLY, 0) : nullptr;
    return file ? file : file_open(host_path, O_RDONLY, 0);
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

void* plat_grow(void* block, size_t old_size, size_t size) { return os_map_memory(block, old_size, size); }
