#include "driver/command_line.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "run/console.h"
#include "run/run_state.h"
#include "platform/platform.h"

namespace {

// The letters the program knows, in table order.
const char kSwitchLetters[] = "ELTVXACFGINPQSUYZ";

char switch_char;  // 0 until the first switch argument fixes it
bool end_of_switches;
char* spec_arguments[kMaxFileSpecs];
int spec_argument_count;

// The flag each letter sets, in the order of kSwitchLetters; Z, the last,
// is accepted and sets nothing. Offsets, not pointers: a byte a letter.
#define FLAG(name) (uint8_t) offsetof(RunOptions, name)
const uint8_t kSwitchFlags[] = {
    FLAG(letter_e),     FLAG(letter_l),        FLAG(letter_t),   FLAG(letter_v),
    FLAG(letter_x),     FLAG(show_ansi),       FLAG(skip_time_check), FLAG(freshen),
    FLAG(use_password), FLAG(no_indicator),    FLAG(new_only),   FLAG(match_pathname),
    FLAG(quiet),        FLAG(skip_security),   FLAG(update),     FLAG(assume_yes)};
#undef FLAG
static_assert(sizeof kSwitchFlags == sizeof kSwitchLetters - 2, "a flag for every letter but Z");

}  // namespace

void print_banner() {
    out_printf("VODODO 2.41 - ZOF Archive Self-Extractor. %s -? for help.\n"
           "VODODO self-extracting archive module, free software of the VODODO project.\n\n",
           shown_name(own_name));
}

void print_help() {
    out_printf("Usage: VODODO [-command] [-switch(s)] [directory\\] [file(s)]\n"
           "\n"
           "Commands:\n"
           "e: Extract files            v: Verbosely list contents\n"
           "l: List contents            x: eXtract files with pathname (default)\n"
           "t: Test contents\n"
           "\n"
           "Switches:\n"
           "a: show ANSI comments       n: only New files\n"
           "c: skip time stamp Check    p: match with Pathname\n"
           "f: Freshen existing files   s: Skip security check\n"
           "g: unGarble with password   u: Update files\n"
           "i: no progress Indicator    y: assume Yes on queries\n"
           "\n"
           "For information about the self-extracting portion of this software, contact:\n"
           "the VODODO project, through its issue tracker.\n");
}

void parse_switch_argument(char* argument) {
    if (argument[1] == argument[0] && argument[2] == 0) {
        end_of_switches = true;
        return;
    }
    for (char* c = argument + 1; *c; c++) {
        char letter = *c;
        if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
        const char* known = strchr(kSwitchLetters, letter);
        if (!known) {
            print_banner();
            print_help();
            end_run(1);
        }
        size_t k = (size_t)(known - kSwitchLetters);
        if (k < sizeof kSwitchFlags)
            *reinterpret_cast<bool*>(reinterpret_cast<char*>(&options) + kSwitchFlags[k]) = true;
        if (letter == 'G' && c[1]) {
            options.password = c + 1;
            return;
        }
    }
}

// A host path such as "/opt/app/" begins with '/' like a group of switches;
// one that holds another '/' is a name. The doubled switch character "//"
// keeps its meaning.
static bool is_host_path(const char* a) {
    return a[0] == '/' && strchr(a + 1, '/') && strcmp(a, "//") != 0;
}

void parse_command_line(int count, char** arguments) {
    for (int i = 0; i < count; i++) {
        char* a = arguments[i];
        // An empty argument names nothing; it is ignored.
        if (a[0] == 0) continue;
        bool may_be_switches = !end_of_switches && !is_host_path(a);
        if (may_be_switches && switch_char == 0 && (a[0] == '-' || a[0] == '/')) {
            switch_char = a[0];
            parse_switch_argument(a);
        } else if (may_be_switches && a[0] == switch_char) {
            parse_switch_argument(a);
        } else {
            plat_name_argument(a);
            size_t length = strlen(a);
            char last = a[length - 1];
            if (spec_argument_count == 0 && options.target_dir[0] == 0 &&
                (last == '\\' || last == ':')) {
                options.target_dir = a;
            } else {
                if (spec_argument_count == kMaxFileSpecs) fatal_error("Too many arguments");
                spec_arguments[spec_argument_count++] = a;
            }
        }
    }
}

void add_file_spec(const char* spec) {
    for (int i = 0; i < options.file_spec_count; i++)
        if (strcmp(options.file_specs[i], spec) == 0) return;
    size_t size = strlen(spec) + 1;
    char* copy = static_cast<char*>(plat_allocate(size));
    if (!copy) fatal_error("Out of memory");
    memcpy(copy, spec, size);
    options.file_specs[options.file_spec_count++] = copy;
}

void build_file_specs() {
    static char all_files[] = "*.*";
    options.file_specs_given = spec_argument_count != 0;
    if (spec_argument_count == 0) spec_arguments[spec_argument_count++] = all_files;
    // The target directory keeps the case typed: on this host upper-casing it
    // would name another directory. Specs are upper-cased for matching.
    char work[kPathSize];
    for (int i = 0; i < spec_argument_count; i++) {
        strncpy(work, spec_arguments[i], kPathSize - 1);
        work[kPathSize - 1] = 0;
        upper_case(work);
        add_file_spec(work);
    }
}
