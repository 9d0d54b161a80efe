// Local time under the host's rules, converted as the C library converts it:
// TZ unset means /etc/localtime; TZ=":NAME" or "NAME" the zone file NAME
// (under /usr/share/zoneinfo unless absolute); a TZ that names no readable
// file is a POSIX rule ("std offset [dst [offset] [,start[/time],end[/time]]]");
// no rule, a damaged file or a rule that does not parse mean UTC. Zone files
// of versions 1 to 3, with their 64-bit data, leap seconds and the footer
// rule after the last transition.
#pragma once
#include <stdint.h>

struct CivilTime {
    int64_t year;  // e.g. 2024
    int month;     // 1..12
    int day, hour, minute, second;
};

// As mktime with tm_isdst -1. Fields out of range carry as mktime carries
// them (month 0 is December of the year before). A time in a gap or in an
// overlap of daylight saving time takes the later of its two instants, as
// the C library chooses.
int64_t local_time_to_instant(int64_t year, int month, int day, int hour, int minute, int second);
// As localtime_r.
void instant_to_local_time(int64_t instant, CivilTime* local);

// The rules are read at the first conversion; this reads them again then
// (for tests that change TZ).
void local_time_reset();

// The rule parsers, reached by the fuzzing target directly.
bool local_time_parse_rule(const char* text);       // a POSIX TZ text; false: UTC
bool local_time_parse_zone(const uint8_t* bytes, uint32_t size);  // a zone file; false: UTC
