#include "entries/overwrite.h"

#include <string.h>

#include "archive/reader.h"
#include "entries/pending.h"
#include "run/console.h"
#include "run/run_state.h"
#include "platform/platform.h"

const char* strip_path_prefix(const char* path) {
    if (path[0] && path[1] == ':') path += 2;
    if (path[0] == '.') {
        if (path[1] == '.' && path[2] == '\\') path++;
        if (path[1] == '\\') path++;
    }
    if (path[0] == '\\') path++;
    return path;
}

const char* next_path_separator(const char* position, int entry_type) {
    if (*position == 0) return nullptr;
    const char* separator = strchr(position, '\\');
    if (separator) return separator;
    // The last component is created only for a directory entry.
    return entry_type == kTypeDirectory ? position + strlen(position) : nullptr;
}

bool file_exists(const char* path) { return plat_find(path) != 0; }

// The look that found the target gives its time: a directory, or nothing,
// has none.
uint32_t get_file_time(const char* path) { return plat_file_time(path); }

void make_directory_path(const char* path, int entry_type) {
    int answer = run().options.assume_yes;
    const char* position = strip_path_prefix(path);
    char prefix[kPathSize];
    for (;;) {
        const char* separator = next_path_separator(position, entry_type);
        if (!separator) return;
        size_t length = separator - path;
        memcpy(prefix, path, length);
        prefix[length] = 0;
        int found = plat_find(prefix);
        if (found == 0) {
            if (!answer) {
                out_printf("%s, Create this directory? ", shown_name(path));
                answer = ask_yes_no();
            }
            if (!answer) return;
            found = plat_make_directory(prefix) == 0 ? 2 : 1;
            // Made owner-only; its mode as a new directory would have had it
            // comes at the end of the pass, with those of the archive's. A
            // directory entry's own level gets the entry's.
            bool own_level = *separator == 0 && reader.entry.has_metadata;
            if (found == 2 && !own_level) wait_directory(prefix, 0, kTimeUnchanged, 0777);
        }
        // Something else of that name, or a directory the system refused.
        if (found == 1) {
            out_printf("Can't make directory %s\n", shown_name(path));
            return;
        }
        if (*separator == 0) return;
        position = separator + 1;
    }
}

Overwrite check_overwrite(const char* target_path) {
    if (!file_exists(target_path)) {
        if (!run().options.freshen) return Overwrite::kNew;
        out_printf("%-12s does not exist, ", shown_name(target_path));
        return Overwrite::kSkip;
    }
    // n skips whatever the times; f and u skip an entry that is not newer,
    // unless c drops the comparison. The verdict is printed before the skip
    // as before the query.
    uint32_t entry_time = reader.entry.modified_time;
    uint32_t file_time = get_file_time(target_path);
    bool skip = run().options.new_only ||
                (!run().options.skip_time_check && (run().options.freshen || run().options.update) && entry_time <= file_time);
    if (!skip && run().options.assume_yes) return Overwrite::kReplace;
    out_printf(run().options.new_only || entry_time > file_time ? "%-12s exists, " : "%-12s is same or newer, ",
               shown_name(target_path));
    if (skip) return Overwrite::kSkip;
    out_printf("Overwrite? ");
    return ask_yes_no() ? Overwrite::kReplace : Overwrite::kSkip;
}

bool path_is_safe(const char* path) {
    if (path[0] == '\\' || path[0] == '/') return false;
    if (path[0] && path[1] == ':') return false;
    const char* component = path;
    for (const char* c = path;; c++) {
        if (*c == '\\' || *c == '/' || *c == 0) {
            if (c - component == 2 && component[0] == '.' && component[1] == '.') return false;
            if (*c == 0) return true;
            component = c + 1;
        }
    }
}
