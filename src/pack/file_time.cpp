#include "pack/file_time.h"

#include "pack/archive_writer.h"

namespace zof {

namespace {

constexpr int kFirstYear = 1980;  // year field 0
constexpr int kLastYear = 2107;   // year field 127, the top of its seven bits

}  // namespace

uint32_t dos_time_from_system(std::time_t t) {
    std::tm tm{};
    bool ok = localtime_r(&t, &tm) != nullptr;
    int year = ok ? tm.tm_year + 1900 : (t < 0 ? kFirstYear - 1 : kLastYear + 1);
    if (year < kFirstYear) return kDosTimeMin;
    if (year > kLastYear) return dos_time(kLastYear, 12, 31, 23, 59, 58);
    // A leap second (tm_sec 60) would overflow the five-bit field.
    int second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    return dos_time(year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, second);
}

}  // namespace zof
