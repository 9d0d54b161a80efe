#include "entries/pending.h"

#include <string.h>

#include "format/format.h"
#include "platform/platform.h"
#include "run/console.h"
#include "run/run_state.h"

namespace {

// Each record: its head, the target path and the link's target (empty for a
// directory), each with its zero byte. The list grows as needed, in memory
// mapped from the system, so that nothing is ever applied before the end of
// the pass: a mode applied early would refuse the files still to come
// (9,000 read-only directories of usual paths already take over 1 MiB).
struct PendingHead {
    int64_t seconds;
    uint32_t nanoseconds;
    int32_t mode;   // a directory's permission bits; -1 for a link
    int32_t depth;  // levels of the path: the deepest directories come first
};
constexpr size_t kFirstSize = 1 << 16;  // bytes; doubled each time it is full

// The list's record: its mapped block, the bytes mapped and used, and the
// deepest path in it; nothing is used at the start and after each pass (the
// block mapped stays for the next).
struct PendingList {
    char* records;
    size_t size;
    size_t used;
    int deepest;
};
PendingList list;

void add_pending(const char* path, const char* target, int64_t seconds, uint32_t nanoseconds, int mode) {
    size_t path_size = strlen(path) + 1, target_size = strlen(target) + 1;
    size_t size = sizeof(PendingHead) + path_size + target_size;
    if (list.used + size > list.size) {
        size_t grown = list.size ? list.size * 2 : kFirstSize;
        char* block = static_cast<char*>(plat_grow(list.records, list.size, grown));
        if (!block) fatal_error("Out of memory");
        list.records = block;
        list.size = grown;
    }
    int depth = 0;
    for (const char* c = path; *c; c++) depth += *c == '\\' || *c == '/';
    if (depth > list.deepest) list.deepest = depth;
    PendingHead head = {seconds, nanoseconds, mode, depth};
    char* at = list.records + list.used;
    memcpy(at, &head, sizeof head);
    memcpy(at + sizeof head, path, path_size);
    memcpy(at + sizeof head + path_size, target, target_size);
    list.used += size;
}

// The record at `at`: its head, path and target; returns where the next begins.
size_t read_pending(size_t at, PendingHead* head, const char** path, const char** target) {
    memcpy(head, list.records + at, sizeof *head);
    *path = list.records + at + sizeof *head;
    *target = *path + strlen(*path) + 1;
    return (size_t)(*target + strlen(*target) + 1 - list.records);
}

}  // namespace

void wait_link(const char* path, const char* target, int64_t seconds, uint32_t nanoseconds) {
    add_pending(path, target, seconds, nanoseconds, -1);
}

void wait_directory(const char* path, int64_t seconds, uint32_t nanoseconds, int mode) {
    add_pending(path, "", seconds, nanoseconds, mode);
}

// Links first, in archive order, each with its own time; a link that cannot
// be made is reported and counted as a file that could not be created. Then
// the directories, the deepest paths first, whatever their order in the
// archive: a mode that takes away its owner's search permission comes only
// once nothing below it is left to do, and their times after the links,
// since making a link changes its directory's time. Records of one depth go
// in archive order, so that of two for one directory the later one wins.
void finish_extraction() {
    PendingHead head;
    const char* path;
    const char* target;
    for (size_t at = 0; at < list.used;) {
        at = read_pending(at, &head, &path, &target);
        if (head.mode >= 0) continue;
        if (plat_make_link(path, target) != 0) {
            out_printf("Can't open %s\n", shown_name(path));
            count_error();
        } else {
            plat_set_path_time(path, head.seconds, head.nanoseconds, -1);
        }
    }
    for (int depth = list.deepest; depth >= 0; depth--) {
        for (size_t at = 0; at < list.used;) {
            at = read_pending(at, &head, &path, &target);
            if (head.mode >= 0 && head.depth == depth)
                plat_set_path_time(path, head.seconds, head.nanoseconds, head.mode);
        }
    }
    list.used = 0;
    list.deepest = 0;
}
