// File times as the archive stores them: DOS date and time in local time.
#pragma once
#include <cstdint>
#include <ctime>

namespace zof {

// The DOS date/time of a system time, in local time, seconds rounded down to
// the two-second step. DOS dates run from 1980 to 2107: an earlier time
// becomes 1980-01-01 00:00:00, a later one 2107-12-31 23:59:58 (the exact
// time travels in the project's extension).
uint32_t dos_time_from_system(std::time_t t);

// The smallest DOS date/time: 1980-01-01 00:00:00.
constexpr uint32_t kDosTimeMin = (1u << 21) | (1u << 16);

}  // namespace zof
