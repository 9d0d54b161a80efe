#include "driver/process.h"

#include <string.h>

#include "archive/reader.h"
#include "decode/solid.h"
#include "run/console.h"
#include "run/run_state.h"
#include "entries/extract.h"
#include "entries/select.h"
#include "envelope/envelope.h"
#include "listing/listing.h"
#include "listing/text_format.h"
#include "platform/platform.h"

static char archive_buffer[8192];

static void print_archive_comment(const char* comment) {
    if (options.show_ansi)
        out_printf("%s", comment);
    else
        print_comment(comment);
}

void process_archive(char command) {
    archive_file = plat_open_program(own_path);
    if (!archive_file) fatal_error("Can't open %s", shown_name(own_path));
    file_set_buffer(archive_file, archive_buffer, sizeof archive_buffer);
    out_printf("Processing archive: %s\n", shown_name(own_path));
    locate_archive();
    if (!read_header(1)) fatal_error("Bad archive header");

    char stamp[20];
    format_timestamp(stamp, entry_header.modified_time);
    out_printf("Archive date      : %s\n", stamp);
    print_archive_comment(entry_header.comment);

    // Only the default run starts an installer's setup program, and the
    // recipient sees it before saying Yes.
    SetupProgram& setup = setup_program;
    if (command != 'E' || options.explicit_command || options.file_specs_given)
        setup.argv[0] = nullptr;
    if (setup.argv[0]) {
        const char* format = "Setup program     : %s";
        for (char** a = setup.argv; *a; a++, format = " %s") out_printf(format, shown_name(*a));
        out_char('\n');
    }

    if (command == 'E' && !options.explicit_command && !options.assume_yes) {
        out_printf("Continue extraction? ");
        if (!ask_yes_no()) end_run(1);
    }
    if (secured && !options.skip_security) {
        if (verify_envelope(archive_file, envelope_position, envelope_signature) != 0) {
            delay_seconds(5);
            fatal_error("\n*** Damaged ZOF-SECURED archive!");
        }
    }

    // A typed target directory wins over the temporary one.
    if (setup.argv[0] && setup.temporary && options.target_dir[0] == 0) {
        options.target_dir = plat_make_temporary_directory();
        if (!options.target_dir) fatal_error("Can't make a temporary directory");
    }

    plat_remember_directories();
    plat_set_target_directory(options.target_dir);
    while (read_header(0)) {
        poll_console();
        bool selected = select_entry() != 0;
        if (setup.argv[0] && strcmp(entry_header.file_name, setup.argv[0]) == 0) setup.seen = true;
        if (!selected) {
            pass_entry_data();
        } else if (command == 'E') {
            if (extract_entry()) counters.file_count++;
        } else if (command == 'T') {
            if (test_entry()) counters.file_count++;
        } else {
            list_entry();
            counters.file_count++;
            skip_entry_data();
        }
    }
    if (command == 'E') finish_extraction();

    if (command == 'L' && counters.file_count > 0) {
        uint64_t r = total_ratio_permille(counters.total_compressed, counters.total_original);
        // The columns keep their width; a total of more digits widens its own.
        out_printf("------------ ---------- ---------- -----\n"
                   " %5d files %10lld %10lld %llu.%03llu\n",
               counters.file_count, (long long)counters.total_original,
               (long long)counters.total_compressed, (unsigned long long)(r / 1000),
               (unsigned long long)(r % 1000));
    } else {
        out_printf(" %5d file(s)\n", counters.file_count);
    }
    file_close(archive_file);
    archive_file = nullptr;
    if (envelope_valid)
        out_printf("\n*** Valid ZOF-SECURITY envelope signature:\n*** %s\n", envelope_signature);
}
