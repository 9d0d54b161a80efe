// The records the whole run shares: options, counters, the program's own file.
// The run folder holds what every subsystem uses (these records, the console,
// fatal errors and queries); it includes only platform/ and the format's
// constants (format/format.h, a leaf that every folder may include).
#pragma once
#include <stdint.h>

#include "format/format.h"
#include "platform/stream.h"

struct RunOptions {
    // command_letters: one flag each for e, l, t, v, x.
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
    char* target_dir;        // the argument itself; upper-cased at start-up
    bool file_specs_given;   // the command line named files: no setup program runs
    char* file_specs[kMaxFileSpecs];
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

extern RunOptions options;
extern RunCounters counters;
extern char own_path[kPathSize];
extern const char* own_name;

// The output file of the entry being extracted, which the exit path closes
// and removes when the run ends early.
extern File* output_file;             // none while testing, for directories, between entries
extern char output_name[kPathSize];   // names a file that may be incomplete, else empty

// Turns ASCII a..z into A..Z in place; every other byte is kept.
void upper_case(char* text);
uint16_t ratio_permille(int32_t numerator, int32_t denominator);
// The same thousandths for the listing's 64-bit totals, not cut to 16 bits.
uint64_t total_ratio_permille(uint64_t numerator, uint64_t denominator);

// The whole run; program_file is the file that carries the archive, or null
// for the product, which finds its own file.
int module_main(int argc, char** argv, const char* program_file);
