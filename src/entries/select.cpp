#include "entries/select.h"

#include <string.h>

#include "archive/reader.h"
#include "run/run_state.h"
#include "entries/overwrite.h"

void normalize_spec(char* dest, const char* spec) {
    strncpy(dest, strip_path_prefix(spec), kPathSize - 1);
    dest[kPathSize - 1] = 0;
    upper_case(dest);
}

int base_name_offset(const char* path) {
    int offset = 0;
    for (int i = 0; path[i]; i++)
        if (path[i] == '\\' || path[i] == ':') offset = i + 1;
    return offset;
}

static char fold(char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

// The directory part of a spec against the stored one. Names stored on this
// host keep their case, so ASCII letters match either way, as DOS matched
// its upper-cased names; bytes from 0x80 up are compared as they are.
static bool same_directory(const char* spec, const char* stored, int length) {
    for (int i = 0; i < length; i++)
        if (fold(spec[i]) != fold(stored[i])) return false;
    return true;
}

// DOS name matching: an asterisk runs to the next full stop of the name and
// skips the rest of its own part of the pattern; a question mark matches no
// character at a full stop or the end; a full stop in the pattern matches an
// absent extension.
int wildcard_match(const char* name, const char* pattern) {
    if (strcmp(pattern, "*.*") == 0) return 1;
    while (*pattern) {
        if (*pattern == '*') {
            while (*name && *name != '.') name++;
            while (*pattern && *pattern != '.') pattern++;
        } else if (*pattern == '?') {
            if (*name && *name != '.') name++;
            pattern++;
        } else if (*pattern == '.' && *name == 0) {
            pattern++;
        } else {
            if (fold(*pattern) != fold(*name)) return 0;
            pattern++;
            name++;
        }
    }
    return *name == 0;
}

bool select_entry() {
    const EntryHeader& h = reader.entry;
    char spec[kPathSize];
    for (int i = 0; i < run().options.file_spec_count; i++) {
        normalize_spec(spec, run().options.file_specs[i]);
        int n = base_name_offset(spec);
        bool match;
        if (run().options.match_pathname || n > 0) {
            match = n == h.base_name_pos && same_directory(spec, h.file_name, n) &&
                    wildcard_match(h.base_name, spec + n);
        } else {
            match = wildcard_match(h.base_name, spec);
        }
        if (match) return true;
    }
    return false;
}
