#include "entries/extract.h"

#include <string.h>

#include "archive/reader.h"
#include "decode/unpack.h"
#include "run/console.h"
#include "run/run_state.h"
#include "entries/overwrite.h"
#include "platform/platform.h"

void skip_entry() {
    out_printf("Skipped %s\n", shown_name(entry_header.file_name));
    skip_entry_data();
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

int set_file_time(const char* path, uint32_t dos_time) {
    File* file = plat_open(path, "r+b");
    if (!file) return -1;
    int result = plat_set_file_time(file, dos_time);
    file_close(file);
    return result;
}

// Directories keep their bits: DOS never refused new files in a read-only
// directory.
int set_file_attributes(const char* path, uint16_t attributes) {
    if (plat_find(path) == 2) return 0;
    File* file = plat_open(path, "rb");
    if (!file) return -1;
    int result = plat_set_attributes(file, attributes & kAttrApplyMask);
    file_close(file);
    return result;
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

    if (check_overwrite(target_path) != 0) {
        skip_entry();
        return 0;
    }
    // A file that exists is replaced only once the new one is complete: it is
    // written beside the old one under a name of its own, which output_name
    // holds, so that an early end removes only that, and renamed over the old
    // one at the end. A new file is written in place.
    bool replacing = h.entry_type != kTypeDirectory && plat_find(target_path) == 1;
    if (replacing) {
        output_file = plat_create_beside(target_path, output_name);
    } else {
        strcpy(output_name, target_path);
        if (h.entry_type != kTypeDirectory) output_file = plat_create(output_name);
    }
    if (h.entry_type != kTypeDirectory && !output_file) {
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
    if (h.entry_type != kTypeDirectory) {
        // Time first, attributes second, through the open file; failures
        // are ignored. The close then reports a failed write of the stream's
        // last bytes: as fatal as one during the copy, and the named file is
        // removed.
        File* done = output_file;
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
