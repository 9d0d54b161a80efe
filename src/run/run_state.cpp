#include "run/run_state.h"

#include <string.h>

#include "platform/platform.h"

namespace {
RunState state;
}

const RunState& run() { return state; }

void run_reset() {
    static char empty[] = "";
    memset(&state, 0, sizeof state);
    state.options.target_dir = empty;
    state.options.password = empty;
    state.own_path = empty;
}

RunOptions& run_options_to_set() { return state.options; }

void set_own_path(const char* program_file, const char* argv0) {
    state.own_path = program_file ? program_file : plat_own_path(argv0);
    // Only a separator ends a directory; on this host '/' is one too.
    state.own_name = state.own_path;
    for (const char* c = state.own_path; *c; c++)
        if (*c == '\\' || *c == '/') state.own_name = c + 1;
}

void count_error() { state.counters.error_count++; }
void count_file() { state.counters.file_count++; }
void add_total_original(uint32_t size) { state.counters.total_original += size; }
void add_total_compressed(uint32_t size) { state.counters.total_compressed += size; }

File* set_output_file(File* file) { return state.output.file = file; }

void set_output_name(const char* name) { strcpy(state.output.name, name); }

char* output_name_to_fill() { return state.output.name; }

void upper_case(char* text) {
    for (; *text; text++)
        if (*text >= 'a' && *text <= 'z') *text -= 'a' - 'A';
}
// Thousandths of two signed 32-bit counts, scaled so that neither the
// multiplication nor the rounding addend leaves the signed range.
uint16_t ratio_permille(int32_t numerator, int32_t denominator) {
    for (int i = 0; i < 3; i++) {
        if (numerator <= 0x0CCCCCCC)
            numerator = (int32_t)((uint32_t)numerator * 10u);  // wraps as the 32-bit original did
        else
            denominator /= 10;
    }
    int64_t sum = (int64_t)numerator + (denominator >> 1);
    if (sum > INT32_MAX || sum < INT32_MIN) {
        numerator >>= 1;
        denominator >>= 1;
        sum = (int64_t)numerator + (denominator >> 1);
    }
    if (denominator == 0) return 0;
    // Divided in 64 bits: a negative count (a size with its top bit set) must
    // not trap on the one quotient that overflows 32 bits.
    return (uint16_t)(sum / denominator);
}

// Sums of unsigned 32-bit sizes: scaled by ten only while the product and the
// rounding addend stay inside 64 bits, the denominator cut otherwise.
uint64_t total_ratio_permille(uint64_t numerator, uint64_t denominator) {
    for (int i = 0; i < 3; i++) {
        if (numerator <= UINT64_MAX / 20)
            numerator *= 10;
        else
            denominator /= 10;
    }
    if (denominator == 0) return 0;
    return (numerator + denominator / 2) / denominator;
}
