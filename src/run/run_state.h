// The record the whole run shares: its options, its counters, the output
// file of the entry being extracted and the program's own file. The run
// folder holds what every subsystem uses (this record, the console, fatal
// errors and queries); it includes only platform/ and the format's constants
// (format/format.h, a leaf that every folder may include).
//
// Who writes what: the options are set before the pass, by the driver from
// the command line (and by tests), through run_options_to_set(); the counters,
// the output file and the own path only through the functions below. Every
// folder reads the record through run().
#pragma once
#include <stdint.h>

#include "format/format.h"
#include "platform/stream.h"

struct RunOptions {
    // The command letters typed, one flag each; choose_command makes the
    // command and the three flags after them of these.
    bool letter_e, letter_l, letter_t, letter_v, letter_x;
    char command;            // 'E', 'L' or 'T'
    bool verbose;
    bool explicit_command;
    bool with_paths;
    bool show_ansi;          // a
    bool skip_time_check;    // c
    bool freshen;            // f
    bool use_password;       // g
    bool no_indicator;       // i
    bool new_only;           // n
    bool match_pathname;     // p
    bool quiet;              // q
    bool skip_security;      // s
    bool update;             // u
    bool assume_yes;         // y
    const char* password;    // the characters after g, as typed
    // The argument itself, as typed: on this host upper-casing it would name
    // another directory. Empty for the current directory.
    char* target_dir;
    bool file_specs_given;   // the command line named files: no setup program runs
    char* file_specs[kMaxFileSpecs];  // upper-cased, each once
    int file_spec_count;
};

// The counts are 32 bits wide, not the 16 of the DOS program: at 65536 a
// 16-bit error count reads 0 again and the run would end with status 0. The
// listing's totals are 64 bits wide: three entries of 1.9 GB already pass
// 2^32, and a wrapped total is a wrong one.
struct RunCounters {
    int32_t error_count;
    int32_t file_count;
    int64_t total_original;
    int64_t total_compressed;
};

// The output file of the entry being extracted, which the exit path closes
// and removes when the run ends early.
struct OutputFile {
    File* file;              // none while testing, for directories, between entries
    char name[kPathSize];    // names a file that may be incomplete, else empty
};

struct RunState {
    RunOptions options;
    RunCounters counters;
    OutputFile output;
    const char* own_path;      // the file that carries the archive, a whole host path
    const char* own_name;      // its tail after the last separator
};

// The record, to read.
const RunState& run();
// A fresh record: every field zero, no output file, the password and the
// target directory empty. The start of every run, and of every test case.
void run_reset();
// The options, to set before the pass.
RunOptions& run_options_to_set();
// The program's own file at start-up: program_file when given (the test
// entry's), else the platform's answer for the running program.
void set_own_path(const char* program_file, const char* argv0);

// An error that makes the run end with status 1; an entry listed, tested or
// extracted; an entry's sizes for the listing's totals.
void count_error();
void count_file();
void add_total_original(uint32_t size);
void add_total_compressed(uint32_t size);

// The output file as it is created and as it is done with (null); returns
// the file given.
File* set_output_file(File* file);
// The name an incomplete file stands under, copied; empty once it is complete.
void set_output_name(const char* name);
// The same name's buffer, for a create that chooses the name itself and
// writes it there (kPathSize bytes).
char* output_name_to_fill();

// Turns ASCII a..z into A..Z in place; every other byte is kept.
void upper_case(char* text);
uint16_t ratio_permille(int32_t numerator, int32_t denominator);
// The same thousandths for the listing's 64-bit totals, not cut to 16 bits.
uint64_t total_ratio_permille(uint64_t numerator, uint64_t denominator);
