#include "driver/process.h"

#include "archive/reader.h"
#include "archive/whole_check.h"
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
    if (run().options.show_ansi)
        out_printf("%s", comment);
    else
        print_comment(comment);
}

// The program's own file, its archive found and its main header read and shown.
static void open_program_archive() {
    const char* own_path = run().own_path;
    File* file = plat_open_program(own_path);
    if (!file) fatal_error("Can't open %s", shown_name(own_path));
    file_set_buffer(file, archive_buffer, sizeof archive_buffer);
    open_archive(file);
    out_printf("Processing archive: %s\n", shown_name(own_path));
    locate_archive();
    if (!read_header(kMainHeader)) fatal_error("Bad archive header");

    char stamp[20];
    format_timestamp(stamp, reader.entry.modified_time);
    out_printf("Archive date      : %s\n", stamp);
    print_archive_comment(reader.entry.comment);
}

// Only the default run starts an installer's setup program, and the
// recipient sees it before saying Yes.
static void show_setup_program(char command) {
    const RunOptions& options = run().options;
    const SetupProgram& setup = setup_program;
    if (command != 'E' || options.explicit_command || options.file_specs_given) drop_setup_program();
    if (setup.argv[0]) {
        const char* format = "Setup program     : %s";
        for (char* const* a = setup.argv; *a; a++, format = " %s") out_printf(format, shown_name(*a));
        out_char('\n');
    }
}

// The query of the default run, then the whole-file check of a run that
// writes or tests, then the envelope of a sealed file. Switch s skips both
// checks, so that what is whole in a damaged file can still be taken out.
static void confirm_and_verify(char command) {
    const RunOptions& options = run().options;
    if (command == 'E' && !options.explicit_command && !options.assume_yes) {
        out_printf("Continue extraction? ");
        if (!ask_yes_no()) end_run(1);
    }
    if (options.skip_security) return;
    if (command != 'L' && !whole_file_intact())
        fatal_error("This file is damaged or incomplete: nothing was extracted.");
    if (reader.secured) {
        if (verify_envelope(reader.file, reader.envelope_position, envelope.signature) != 0) {
            delay_seconds(5);
            fatal_error("\n*** Damaged ZOF-SECURED archive!");
        }
    }
}

// A typed target directory wins over the temporary one.
static void choose_target_directory() {
    const SetupProgram& setup = setup_program;
    if (setup.argv[0] && setup.temporary && run().options.target_dir[0] == 0) {
        bool made;
        char* temporary = plat_make_temporary_directory(&made);
        if (!made) fatal_error("Can't make a temporary directory %s", shown_name(temporary));
        run_options_to_set().target_dir = temporary;
    }
}

// Every entry, selected or passed over; the setup program is seen on the way.
static void pass_over_entries(char command) {
    plat_remember_directories();
    plat_set_target_directory(run().options.target_dir);
    while (read_header(kEntryHeader)) {
        poll_console();
        bool selected = select_entry() != 0;
        mark_setup_program_seen();
        if (!selected) {
            pass_entry_data();
        } else if (command == 'E') {
            if (extract_entry()) count_file();
        } else if (command == 'T') {
            if (test_entry()) count_file();
        } else {
            list_entry();
            count_file();
            skip_entry_data();
        }
    }
    if (command == 'E') finish_extraction();
}

static void print_totals(char command) {
    const RunCounters& counters = run().counters;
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
}

void process_archive(char command) {
    open_program_archive();
    show_setup_program(command);
    confirm_and_verify(command);
    choose_target_directory();
    pass_over_entries(command);
    print_totals(command);
    close_archive();
    if (envelope.valid)
        out_printf("\n*** Valid ZOF-SECURITY envelope signature:\n*** %s\n", envelope.signature);
}
