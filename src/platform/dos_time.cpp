// DOS date/time words on this host: local time under the host's rules,
// converted as mktime and localtime convert it.
#include "platform/platform.h"

#include "platform/local_time.h"
#include "platform/posix.h"

// DOS date/time is local time, converted as mktime with DST left to the
// rules converts it.
int plat_set_file_time(File* file, uint32_t dos_time) {
    int64_t t = local_time_to_instant((dos_time >> 25) + 1980, (dos_time >> 21) & 0x0F,
                                      (dos_time >> 16) & 0x1F, (dos_time >> 11) & 0x1F,
                                      (dos_time >> 5) & 0x3F, (dos_time & 0x1F) * 2);
    return t == -1 ? -1 : plat_set_exact_time(file, t, 0);
}

int plat_set_exact_time(File* file, int64_t seconds, uint32_t nanoseconds) {
    file_flush(file);
    return os_set_time_at(file_handle(file), nullptr, seconds, nanoseconds) == 0 ? 0 : -1;
}

uint32_t plat_file_time(const char* dos_path) {
    if (plat_find(dos_path) != 1) return 0;
    CivilTime tm;
    instant_to_local_time(found_info().mtime, &tm);
    if (tm.year < 1980) return 0;
    int64_t year = tm.year - 1980;
    if (year > 127) year = 127;
    return (uint32_t)year << 25 | (uint32_t)tm.month << 21 | (uint32_t)tm.day << 16 |
           (uint32_t)tm.hour << 11 | (uint32_t)tm.minute << 5 | (uint32_t)(tm.second / 2);
}
