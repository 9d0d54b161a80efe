// The run from start to verdict.
#include <string.h>

#include "archive/crc32.h"
#include "driver/command_line.h"
#include "run/console.h"
#include "driver/process.h"
#include "run/run_state.h"
#include "platform/platform.h"

// The module's marker: carried in the file, never read by the program. The
// link names it as a root so that section collection keeps it.
extern "C" {
extern const char vododo_marker[];
__attribute__((used)) const char vododo_marker[] = "xxxvODodO?";
}

static void find_own_path(char* dest, const char* argv0) { plat_own_path(dest, kPathSize, argv0); }

static void choose_command() {
    options.command = 'E';
    if (options.letter_l) {
        options.command = 'L';
    } else if (options.letter_v) {
        options.command = 'L';
        options.verbose = true;
    } else if (options.letter_t) {
        options.command = 'T';
    } else if (options.letter_e) {
        options.explicit_command = true;
    } else {
        options.explicit_command = options.letter_x;
        options.with_paths = true;
    }
}

int module_main(int argc, char** argv, const char* program_file) {
    static char empty[] = "";
    crc32_make_table();
    output_name[0] = 0;
    options.target_dir = empty;
    options.password = empty;
    if (program_file) {
        strncpy(own_path, program_file, kPathSize - 1);
    } else {
        find_own_path(own_path, argv[0]);
    }
    // Only a separator ends a directory; on this host '/' is one too.
    own_name = own_path;
    for (const char* c = own_path; *c; c++)
        if (*c == '\\' || *c == '/') own_name = c + 1;
    plat_install_break();

    parse_command_line(argc - 1, argv + 1);
    if (options.quiet && !options.assume_yes) options.quiet = false;
    if (options.quiet) plat_quiet_begin();
    print_banner();
    choose_command();
    if (options.use_password && options.password[0] == 0) fatal_error("Password missing");
    build_file_specs();
    process_archive(options.command);
    if (counters.error_count != 0) fatal_error("Found %5d error(s)!", counters.error_count);
    end_run(0);
}
