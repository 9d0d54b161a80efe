// The run from start to verdict.
#include "driver/main_flow.h"

#include "archive/crc32.h"
#include "archive/reader.h"
#include "driver/command_line.h"
#include "run/console.h"
#include "driver/process.h"
#include "run/run_state.h"
#include "platform/platform.h"

// The module's marker and, behind its zero, its variant: carried in the
// file, never read by the program. The link names it as a root so that
// section collection keeps it.
#if defined(VODODO_SOLID_MODULE)
#define VODODO_VARIANT VODODO_VARIANT_SOLID
#elif defined(VODODO_BASE_MODULE)
#define VODODO_VARIANT VODODO_VARIANT_BASE
#else
#define VODODO_VARIANT VODODO_VARIANT_ALL
#endif
extern "C" {
extern const char vododo_marker[];
__attribute__((used)) const char vododo_marker[] = VODODO_MODULE_MARKER "\0" VODODO_VARIANT;
}

static void choose_command() {
    RunOptions& options = run_options_to_set();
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

// After a pass without an error: the program must be an entry of the archive,
// extracted or found in place, and a regular file of the extraction directory
// reached through no link; the run ends with its status.
[[noreturn]] static void run_setup_program() {
    char** argv = setup_program.argv;
    const char* name = shown_name(argv[0]);
    int status = -1;
    if (setup_program.seen && plat_find_program(run().options.target_dir, argv[0]) == 0) {
        out_printf("Running %s\n", name);
        out_flush();
        status = plat_run_program(argv, run().own_path);
    }
    if (status < 0) fatal_error("Can't run %s", name);
    end_run(status);
}

int module_main(int argc, char** argv, const char* program_file) {
    crc32_make_table();
    run_reset();
    set_own_path(program_file, argv[0]);
    plat_install_break();

    parse_command_line(argc - 1, argv + 1);
    RunOptions& options = run_options_to_set();
    if (options.quiet && !options.assume_yes) options.quiet = false;
    if (options.quiet) plat_quiet_begin();
    print_banner();
    choose_command();
    if (options.use_password && options.password[0] == 0) fatal_error("Password missing");
    build_file_specs();
    process_archive(options.command);
    int32_t errors = run().counters.error_count;
    if (errors != 0) fatal_error("Found %5d error(s)!", errors);
    if (setup_program.argv[0]) run_setup_program();
    end_run(0);
}
