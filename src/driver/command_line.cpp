#include "driver/command_line.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "run/console.h"
#include "run/run_state.h"
#include "platform/platform.h"

namespace {

// The letters the program knows and the flag each sets; Z is accepted and
// sets nothing.
struct SwitchLetter {
    char letter;
    bool RunOptions::*flag;
};
const SwitchLetter kSwitches[] = {
    {'E', &RunOptions::letter_e},     {'L', &RunOptions::letter_l},
    {'T', &RunOptions::letter_t},     {'V', &RunOptions::letter_v},
    {'X', &RunOptions::letter_x},     {'A', &RunOptions::show_ansi},
    {'C', &RunOptions::skip_time_check}, {'F', &RunOptions::freshen},
    {'G', &RunOptions::use_password}, {'I', &RunOptions::no_indicator},
    {'N', &RunOptions::new_only},     {'P', &RunOptions::match_pathname},
    {'Q', &RunOptions::quiet},        {'S', &RunOptions::skip_security},
    {'U', &RunOptions::update},       {'Y', &RunOptions::assume_yes},
    {'Z', nullptr},
};

// What the parse has seen so far; each command line starts afresh.
struct CommandLine {
    char switch_char;  // 0 until the first switch argument fixes it
    bool end_of_switches;
    char* spec_arguments[kMaxFileSpecs];
    int spec_argument_count;
};
CommandLine line;

}  // namespace

void print_banner() {
    out_printf("VODODO 2.41 - ZOF Archive Self-Extractor. %s -? for help.\n"
           "VODODO self-extracting archive module, free software of the VODODO project.\n\n",
           shown_name(run().own_name));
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
           "f: Freshen existing files   s: Skip envelope and whole-file checks\n"
           "g: unGarble with password   u: Update files\n"
           "i: no progress Indicator    y: assume Yes on queries\n"
           "\n"
           "For information about the self-extracting portion of this software, contact:\n"
           "the VODODO project, through its issue tracker.\n");
}

// The switch letter's row, or null for a letter the program does not know.
static const SwitchLetter* find_switch(char letter) {
    if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
    for (const SwitchLetter& s : kSwitches)
        if (s.letter == letter) return &s;
    return nullptr;
}

void parse_switch_argument(char* argument) {
    if (argument[1] == argument[0] && argument[2] == 0) {
        line.end_of_switches = true;
        return;
    }
    RunOptions& options = run_options_to_set();
    for (char* c = argument + 1; *c; c++) {
        const SwitchLetter* known = find_switch(*c);
        if (!known) {
            print_banner();
            print_help();
            end_run(1);
        }
        if (known->flag) options.*known->flag = true;
        if (known->flag == &RunOptions::use_password && c[1]) {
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
    line.switch_char = 0;
    line.end_of_switches = false;
    line.spec_argument_count = 0;
    RunOptions& options = run_options_to_set();
    for (int i = 0; i < count; i++) {
        char* a = arguments[i];
        // An empty argument names nothing; it is ignored.
        if (a[0] == 0) continue;
        bool may_be_switches = !line.end_of_switches && !is_host_path(a);
        if (may_be_switches && line.switch_char == 0 && (a[0] == '-' || a[0] == '/')) {
            line.switch_char = a[0];
            parse_switch_argument(a);
        } else if (may_be_switches && a[0] == line.switch_char) {
            parse_switch_argument(a);
        } else {
            plat_name_argument(a);
            size_t length = strlen(a);
            char last = a[length - 1];
            if (line.spec_argument_count == 0 && options.target_dir[0] == 0 &&
                (last == '\\' || last == ':')) {
                options.target_dir = a;
            } else {
                if (line.spec_argument_count == kMaxFileSpecs) fatal_error("Too many arguments");
                line.spec_arguments[line.spec_argument_count++] = a;
            }
        }
    }
}

void add_file_spec(const char* spec) {
    RunOptions& options = run_options_to_set();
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
    run_options_to_set().file_specs_given = line.spec_argument_count != 0;
    if (line.spec_argument_count == 0) line.spec_arguments[line.spec_argument_count++] = all_files;
    // The target directory keeps the case typed: on this host upper-casing it
    // would name another directory. Specs are upper-cased for matching, in
    // their arguments, and cut to the program's paths.
    for (int i = 0; i < line.spec_argument_count; i++) {
        char* spec = line.spec_arguments[i];
        if (strlen(spec) > kPathSize - 1) spec[kPathSize - 1] = 0;
        upper_case(spec);
        add_file_spec(spec);
    }
}
