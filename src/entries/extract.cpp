#include "entries/extract.h"

#include <string.h>

#include "archive/reader.h"
#include "decode/output.h"
#include "decode/solid.h"
#include "decode/unpack.h"
#include "run/console.h"
#include "run/run_state.h"
#include "entries/overwrite.h"
#include "entries/pending.h"
#include "platform/platform.h"

void skip_entry() {
    out_printf("Skipped %s\n", shown_name(reader.entry.file_name));
    pass_entry_data();
}

// An entry that cannot be written: passed over, and counted as an error.
static void refuse_entry() {
    skip_entry();
    count_error();
}

// An entry left out for want of the password is counted as an error: a run
// that tested or extracted none of its data must not end as a success. So is
// one whose method this module has no decoder for (the base module and a
// solid entry, the solid module and a method-1 one): passed over before
// anything is opened for it.
bool skip_if_unreadable() {
    const EntryHeader& h = reader.entry;
    const char* why;
    if (!carries_method(h.method))
        why = "Unknown method %u, ";
    else if (h.garbled && !run().options.use_password)
        why = "File is encrypted, ";
    else
        return false;
    out_printf(why, (unsigned)h.method);
    refuse_entry();
    return true;
}

// A target that could not be created or put in place: reported, counted, and
// nothing of it left named for the clean-up.
static void report_cant_open(const char* target_path) {
    set_output_name("");
    out_printf("Can't open %s\n", shown_name(target_path));
    count_error();
}

// True when the stored path names the target directory itself: empty, or
// nothing but "." levels and separators.
static bool names_target_itself(const char* stored) {
    for (; *stored; stored++)
        if (*stored != '.' && *stored != '\\' && *stored != '/') return false;
    return true;
}

// Path checks: the entry's path appended to the target directory, in
// target_path, when it stays inside the target directory and fits the
// program's paths. A stored path is outside input: nothing may be written
// outside the target directory, nor through a link below it, whether it was
// there before or a part of this archive; nor may an entry give the target
// directory itself a mode or a time (a shared directory made private, or a
// private one opened). A refused entry is reported, passed over and counted.
static bool make_target_path(const EntryHeader& h, char* target_path) {
    const char* stored = run().options.with_paths ? h.file_name : h.base_name;
    size_t dir_length = strlen(run().options.target_dir);
    size_t stored_length = strlen(stored);
    if (!path_is_safe(stored) || names_target_itself(stored)) {
        out_printf("Unsafe path, ");
    } else if (dir_length + stored_length > kPathSize - 1) {
        // Too long for the program's paths: refused as a failed create.
        out_printf("Can't open %s%s\n", run().options.target_dir, shown_name(stored));
    } else {
        memcpy(target_path, run().options.target_dir, dir_length);
        memcpy(target_path + dir_length, stored, stored_length + 1);
        if (!plat_link_on_way(target_path)) return true;
        out_printf("Unsafe path, ");
    }
    refuse_entry();
    return false;
}

// A target that cannot be made: reported, passed over, counted.
static bool cant_make(const char* target_path) {
    report_cant_open(target_path);
    skip_entry();
    return false;
}

// How the target is created, or that the entry is passed over (reported
// already).
enum class Creation { kSkipped, kInPlace, kBeside };

// A file that exists is replaced only once the new one is complete: it is
// written beside the old one under a name of its own, which run().output.name
// holds, so that an early end removes only that, and renamed over the old
// one at the end. A new file is written in place. The extension's mode is
// given as the file is made, so that it goes through the umask. A link or a
// directory only passes the overwrite rules here (kInPlace).
static Creation create_target(const EntryHeader& h, const char* target_path, bool writes_file) {
    int mode = h.has_metadata ? h.mode : -1;
    // Most targets do not exist yet, and their directories do: a create
    // that takes no existing name then answers the existence test as well,
    // and the overwrite rules have nothing to ask. Freshening skips what
    // does not exist, so it always looks first.
    if (writes_file && !run().options.freshen && (set_output_file(plat_create_new(target_path, mode)))) {
        set_output_name(target_path);
        return Creation::kInPlace;
    }
    Overwrite verdict = check_overwrite(target_path);
    if (verdict == Overwrite::kSkip) {
        skip_entry();
        return Creation::kSkipped;
    }
    if (verdict == Overwrite::kNew) make_directory_path(target_path, h.entry_type);
    if (!writes_file) return Creation::kInPlace;
    Creation how = Creation::kInPlace;
    if (verdict == Overwrite::kReplace && plat_find(target_path) == 1) {
        how = Creation::kBeside;
        set_output_file(plat_create_beside(target_path, output_name_to_fill(), mode));
    } else {
        set_output_name(target_path);
        set_output_file(plat_create(run().output.name, mode));
    }
    if (run().output.file) return how;
    // A name beside that was taken each time it was drawn is the one said.
    char tried[kPathSize];
    strcpy(tried, how == Creation::kBeside && run().output.name[0] ? run().output.name : target_path);
    cant_make(tried);
    return Creation::kSkipped;
}

// The data: decoded into the output file, or for a link into link_target
// (zero-filled, kPathSize bytes): as many bytes as the original size, when
// that fits with the zero byte. Gives the verdict on its CRC-32, reported
// and counted already when it is wrong.
static bool take_data(const EntryHeader& h, const char* target_path, bool link, char* link_target) {
    if (strcmp(h.file_name, target_path) != 0)
        out_printf("Extracting %-12s to %s", shown_name(h.file_name), shown_name(target_path));
    else
        out_printf("Extracting %s", shown_name(h.file_name));
    out_printf(h.host_os != kHostMsDos && h.entry_type == kTypeBinary ? ", Binary file from another OS!\n"
                                                                  : "\n");
    out_printf(h.method == kMethodStored ? "Unstoring     " : "Uncompressing ");
    int32_t length = h.original_size;
    uint32_t room = link && length > 0 && length < kPathSize ? (uint32_t)length : 0;
    return unpack_entry(Sink{run().output.file, link_target, room});
}

// What is set afterwards. A link waits for the end of the pass; its target
// must not be empty, be shorter than a path, and hold no zero byte. A
// directory keeps only the extension's time and mode: DOS never kept a
// directory's. A file gets its time first, its attributes second, through
// the open file; failures are ignored. The extension's exact time wins over
// the DOS one; read-only still removes the write bits the mode gave. The
// close then reports a failed write of the stream's last bytes: as fatal as
// one during the copy, and the named file is removed.
static void finish_target(const EntryHeader& h, const char* target_path, bool link, bool whole,
                          const char* link_target) {
    if (link) {
        int32_t length = h.original_size;
        if (!whole) return;
        if (length > 0 && length < kPathSize && (int32_t)strlen(link_target) == length)
            wait_link(target_path, link_target, h.mtime_seconds, h.mtime_nanoseconds);
        else
            report_cant_open(target_path);
        return;
    }
    if (h.entry_type == kTypeDirectory) {
        if (h.has_metadata) wait_directory(target_path, h.mtime_seconds, h.mtime_nanoseconds, h.mode);
        return;
    }
    File* done = run().output.file;
    if (h.has_metadata)
        plat_set_exact_time(done, h.mtime_seconds, h.mtime_nanoseconds);
    else
        plat_set_file_time(done, h.modified_time);
    if (h.host_os == kHostMsDos) plat_set_attributes(done, h.file_attributes);
    if (setup_program.argv[0] && strcmp(h.file_name, setup_program.argv[0]) == 0) plat_note_program(done);
    set_output_file(nullptr);
    if (file_close(done) != 0) disk_full();
}

// Putting it in place: a replacement is renamed over the old file. False
// when that fails: the new file is removed and the entry counted as one
// that could not be created.
static bool put_in_place(const char* target_path, bool replacing) {
    if (replacing && plat_rename(run().output.name, target_path) != 0) {
        plat_remove(run().output.name);
        report_cant_open(target_path);
        return false;
    }
    set_output_name("");
    return true;
}

// A replacement whose data failed: the old file stays as it was, and the new
// data, never given its time, goes. The error is counted already.
static void discard_replacement() {
    File* done = run().output.file;
    set_output_file(nullptr);
    file_close(done);
    plat_remove(run().output.name);
    set_output_name("");
}

bool extract_entry() {
    const EntryHeader& h = reader.entry;
    if (skip_if_unreadable()) return false;
    char target_path[kPathSize];
    if (!make_target_path(h, target_path)) return false;
    // Link rules: a link replaces at most a link, never a file or a directory.
    bool link = h.symlink && h.entry_type != kTypeDirectory;
    if (link && plat_find(target_path) != 0 && !plat_is_link(target_path)) return cant_make(target_path);
    // A directory entry never changes a file (nor a link) of its name.
    if (h.entry_type == kTypeDirectory && plat_find(target_path) == 1) {
        out_printf("Can't make directory %s\n", shown_name(target_path));
        refuse_entry();
        return false;
    }
    bool writes_file = h.entry_type != kTypeDirectory && !link;
    Creation how = create_target(h, target_path, writes_file);
    if (how == Creation::kSkipped) return false;
    char link_target[kPathSize] = {};
    bool whole = take_data(h, target_path, link, link_target);
    if (!whole && how == Creation::kBeside) {
        discard_replacement();
        return true;
    }
    finish_target(h, target_path, link, whole, link_target);
    return put_in_place(target_path, how == Creation::kBeside);
}

bool test_entry() {
    if (skip_if_unreadable()) return false;
    set_output_file(nullptr);
    out_printf("Testing %s\n", shown_name(reader.entry.file_name));
    static Sink nowhere;  // zero: no file, no text
    unpack_entry(nowhere);
    return true;
}
