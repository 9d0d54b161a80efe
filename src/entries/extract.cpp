#include "entries/extract.h"

#include <string.h>

#include "archive/crc32.h"
#include "archive/reader.h"
#include "decode/output.h"
#include "decode/solid.h"
#include "decode/unpack.h"
#include "run/console.h"
#include "run/run_state.h"
#include "entries/overwrite.h"
#include "platform/platform.h"

void skip_entry() {
    out_printf("Skipped %s\n", shown_name(entry_header.file_name));
    pass_entry_data();
}

// An entry left out for want of the password is counted as an error: a run
// that tested or extracted none of its data must not end as a success.
int skip_if_garbled() {
    if (!entry_header.garbled || options.use_password) return 0;
    out_printf("File is encrypted, ");
    skip_entry();
    counters.error_count++;
    return -1;
}

// An entry that cannot be written: passed over, and counted as an error.
static int refuse_entry() {
    skip_entry();
    counters.error_count++;
    return 0;
}

// A target that could not be created or put in place: reported, counted, and
// nothing of it left named for the clean-up.
static void report_cant_open(const char* target_path) {
    output_name[0] = 0;
    out_printf("Can't open %s\n", shown_name(target_path));
    counters.error_count++;
}

// Links and directory times and modes wait for the end of the pass: a link
// made early could lead a later entry out of the target directory, a
// directory's time would change with each file written into it, and a
// read-only directory would refuse the files that belong in it. Each record:
// its head, the target path and the link's target (empty for a directory),
// each with its zero byte, then where the record begins, so that the list
// can be read backwards too. The list is bounded by kPendingSize bytes: over
// 1,000 records of the longest paths, some 15,000 of usual ones. A record
// that does not fit first has all that is pending done at once. That is
// sound, since no level below the target directory is ever followed when it
// is a link: an early link leads no entry anywhere, it only makes a later
// one over it an overwrite (and a directory's time may then change again,
// and a directory made read-only early refuses later files into it).
struct PendingHead {
    int64_t seconds;
    uint32_t nanoseconds;
    int32_t mode;  // a directory's permission bits; -1 for a link
};
constexpr int kPendingSize = 1 << 20;
static char pending[kPendingSize];
static int pending_used;

static void add_pending(const char* path, const char* target, int mode) {
    int path_size = (int)strlen(path) + 1, target_size = (int)strlen(target) + 1;
    int size = (int)sizeof(PendingHead) + path_size + target_size + (int)sizeof(int);
    if (pending_used + size > kPendingSize) finish_extraction();
    PendingHead head = {entry_header.mtime_seconds, entry_header.mtime_nanoseconds, mode};
    char* at = pending + pending_used;
    memcpy(at, &head, sizeof head);
    memcpy(at + sizeof head, path, path_size);
    memcpy(at + sizeof head + path_size, target, target_size);
    memcpy(at + size - sizeof(int), &pending_used, sizeof(int));
    pending_used += size;
}

// Links first, in archive order, each with its own time; a link that cannot
// be made is reported and counted as a file that could not be created. Then
// the directories, the last one first, so that each comes after the ones
// inside it, which follow it in the archive: their times after the links,
// since making a link changes its directory's time, and a mode that takes
// away its owner's search permission only once nothing below it is left.
void finish_extraction() {
    for (int at = 0; at < pending_used;) {
        PendingHead head;
        memcpy(&head, pending + at, sizeof head);
        const char* path = pending + at + sizeof head;
        const char* target = path + strlen(path) + 1;
        if (head.mode >= 0) {
        } else if (plat_make_link(path, target) != 0) {
            report_cant_open(path);
        } else {
            plat_set_path_time(path, head.seconds, head.nanoseconds, -1);
        }
        at = (int)(target + strlen(target) + 1 + sizeof(int) - pending);
    }
    for (int end = pending_used; end > 0;) {
        int at;
        memcpy(&at, pending + end - sizeof(int), sizeof(int));
        PendingHead head;
        memcpy(&head, pending + at, sizeof head);
        if (head.mode >= 0)
            plat_set_path_time(pending + at + sizeof head, head.seconds, head.nanoseconds, head.mode);
        end = at;
    }
    pending_used = 0;
}

int extract_entry() {
    const EntryHeader& h = entry_header;
    if (skip_if_garbled()) return 0;

    // A stored path is outside input: nothing may be written outside the
    // target directory.
    const char* stored = options.with_paths ? h.file_name : h.base_name;
    if (!path_is_safe(stored)) {
        out_printf("Unsafe path, ");
        return refuse_entry();
    }
    char target_path[kPathSize];
    size_t dir_length = strlen(options.target_dir);
    size_t stored_length = strlen(stored);
    if (dir_length + stored_length > kPathSize - 1) {
        // Too long for the program's paths: refused as a failed create.
        out_printf("Can't open %s%s\n", options.target_dir, shown_name(stored));
        return refuse_entry();
    }
    memcpy(target_path, options.target_dir, dir_length);
    memcpy(target_path + dir_length, stored, stored_length + 1);
    // Nothing is written through a link below the target directory, whether
    // it was there before or a part of this archive.
    if (plat_link_on_way(target_path)) {
        out_printf("Unsafe path, ");
        return refuse_entry();
    }
    // A link replaces at most a link, never a file or a directory.
    bool link = h.symlink && h.entry_type != kTypeDirectory;
    if (link && plat_find(target_path) != 0 && !plat_is_link(target_path)) {
        report_cant_open(target_path);
        skip_entry();
        return 0;
    }

    // A file that exists is replaced only once the new one is complete: it is
    // written beside the old one under a name of its own, which output_name
    // holds, so that an early end removes only that, and renamed over the old
    // one at the end. A new file is written in place. The extension's mode
    // is given as the file is made, so that it goes through the umask. A
    // link's data is its target, taken from the window: nothing is written,
    // nothing is named for the clean-up.
    bool writes_file = h.entry_type != kTypeDirectory && !link;
    int mode = h.has_metadata ? h.mode : -1;
    bool replacing = false;
    // Most targets do not exist yet, and their directories do: a create
    // that takes no existing name then answers the existence test as well,
    // and the overwrite rules have nothing to ask. Freshening skips what
    // does not exist, so it always looks first.
    if (writes_file && !options.freshen && (output_file = plat_create_new(target_path, mode))) {
        strcpy(output_name, target_path);
    } else {
        if (check_overwrite(target_path) != 0) {
            skip_entry();
            return 0;
        }
        replacing = writes_file && plat_find(target_path) == 1;
        if (replacing) {
            output_file = plat_create_beside(target_path, output_name, mode);
        } else if (writes_file) {
            strcpy(output_name, target_path);
            output_file = plat_create(output_name, mode);
        }
    }
    if (writes_file && !output_file) {
        report_cant_open(target_path);
        skip_entry();
        return 0;
    }
    if (strcmp(h.file_name, target_path) != 0)
        out_printf("Extracting %-12s to %s", shown_name(h.file_name), shown_name(target_path));
    else
        out_printf("Extracting %s", shown_name(h.file_name));
    out_printf(h.host_os != kHostMsDos && h.entry_type == kTypeBinary ? ", Binary file from another OS!\n"
                                                                  : "\n");
    out_printf(h.method == kMethodStored ? "Unstoring     " : "Uncompressing ");
    unpack_entry();
    if (link) {
        // The target: not empty, shorter than a path, no zero byte inside.
        // A data error is reported and counted already.
        int32_t length = h.original_size;
        bool fits = length > 0 && length < kPathSize;
        if (fits) window[length] = 0;
        if ((running_crc ^ 0xFFFFFFFF) != h.original_crc) {
        } else if (fits && (int32_t)strlen((const char*)window) == length) {
            add_pending(target_path, (const char*)window, -1);
        } else {
            report_cant_open(target_path);
        }
    } else if (h.entry_type == kTypeDirectory) {
        // Only the extension's time and mode: DOS never kept a directory's.
        if (h.has_metadata) add_pending(target_path, "", h.mode);
    } else {
        // Time first, attributes second, through the open file; failures
        // are ignored. The extension's exact time wins over the DOS one;
        // read-only still removes the write bits the mode gave. The close
        // then reports a failed write of the stream's last bytes: as fatal
        // as one during the copy, and the named file is removed.
        File* done = output_file;
        if (h.has_metadata)
            plat_set_exact_time(done, h.mtime_seconds, h.mtime_nanoseconds);
        else
            plat_set_file_time(done, h.modified_time);
        if (h.host_os == kHostMsDos) plat_set_attributes(done, h.file_attributes);
        output_file = nullptr;
        if (file_close(done) != 0) fatal_error("Can't write file!  Disk full?");
    }
    if (replacing && plat_rename(output_name, target_path) != 0) {
        plat_remove(output_name);
        report_cant_open(target_path);
        return 0;
    }
    output_name[0] = 0;
    return 1;
}

int test_entry() {
    if (skip_if_garbled()) return 0;
    output_file = nullptr;
    out_printf("Testing %s\n", shown_name(entry_header.file_name));
    unpack_entry();
    return 1;
}
