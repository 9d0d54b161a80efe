#include "run/run_state.h"

RunOptions options;
RunCounters counters;
char own_path[kPathSize];
const char* own_name;
File* output_file;
char output_name[kPathSize];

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
