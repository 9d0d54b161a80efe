#include "platform/local_time.h"

#include <fcntl.h>
#include <string.h>

#include "platform/os.h"

namespace {

constexpr int64_t kDay = 86400;

// The calendar repeats every 400 years (146097 days); within a cycle the
// days are counted year by year and month by month, which is short code,
// and a cycle from 2000 keeps the counts short for the years in use.
constexpr int64_t kCycleDays = 146097;
constexpr int64_t kDays1970To2000 = 10957;

int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b < 0); }

bool is_leap_year(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int month_length(int64_t year, int month) {
    static const uint8_t kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return kLength[month - 1] + (month == 2 && is_leap_year(year));
}

int year_length(int64_t year) { return 365 + is_leap_year(year); }

// Days from 1970-01-01 to a date, month 1..12.
int64_t days_from_civil(int64_t year, int month, int day) {
    int64_t cycles = floor_div(year - 2000, 400);
    year -= cycles * 400;
    int64_t days = cycles * kCycleDays + kDays1970To2000 + day - 1;
    for (int64_t y = 2000; y < year; y++) days += year_length(y);
    for (int m = 1; m < month; m++) days += month_length(year, m);
    return days;
}

void civil_from_seconds(int64_t t, CivilTime* c) {
    int64_t days = floor_div(t, kDay), seconds = t - days * kDay;
    days -= kDays1970To2000;
    int64_t cycles = floor_div(days, kCycleDays);
    days -= cycles * kCycleDays;
    int64_t year = 2000 + cycles * 400;
    for (; days >= year_length(year); year++) days -= year_length(year);
    int month = 1;
    for (; days >= month_length(year, month); month++) days -= month_length(year, month);
    c->year = year;
    c->month = month;
    c->day = (int)days + 1;
    c->hour = (int)(seconds / 3600);
    c->minute = (int)(seconds / 60 % 60);
    c->second = (int)(seconds % 60);
}

// ---------------------------------------------------------------------------
// POSIX rules. Offsets are kept east of UTC (the text counts them west).

enum { kDayOfYear = 0, kJulianDay = 1, kMonthWeekDay = 2 };  // n, Jn, Mm.w.d

enum { kMonth, kWeek, kWeekDay };

struct ChangeRule {
    int type;
    int field[3];     // Mm.w.d; the day of n and Jn in field[kWeekDay]
    int32_t seconds;  // local time of the change on its day
};

// [0] standard time and the change into daylight time, [1] daylight time
// and the change back. Zero-filled, a rule is "day 0 at 00:00".
struct PosixRule {
    int32_t offset[2];
    ChangeRule change[2];
};

// The text being parsed: one rule at a time, so one cursor.
const char* cursor;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number as the C library scans an unsigned short; -1 when none.
int scan_number() {
    if (!is_digit(*cursor)) return -1;
    unsigned v = 0;
    for (; is_digit(*cursor); cursor++) v = (v * 10 + (unsigned)(*cursor - '0')) & 0xFFFF;
    return (int)v;
}

int32_t min_of(int a, int b) { return a < b ? a : b; }

// "hh[:mm[:ss]]" as seconds into *seconds, `hours` when no field is read,
// each field counted as at most `most` of it. Returns the number of fields
// read; a ':' with no number behind it is left unread.
int scan_clock(int32_t* seconds, int hours, const uint16_t most[3]) {
    int f[3] = {hours, 0, 0};
    int read = 0;
    for (; read < 3; read++) {
        const char* from = cursor;
        int v;
        if ((read > 0 && *cursor++ != ':') || (v = scan_number()) < 0) {
            cursor = from;
            break;
        }
        f[read] = v;
    }
    int32_t v = 0;
    for (int i = 0; i < 3; i++) v = v * 60 + min_of(f[i], most[i]);
    *seconds = v;
    return read;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool parse_name() {
    const char* q = cursor;
    while (is_letter(*q)) q++;
    if (q - cursor < 3) {
        q = cursor;
        if (*q++ != '<') return false;
        const char* start = q;
        while (is_letter(*q) || is_digit(*q) || *q == '+' || *q == '-') q++;
        if (*q != '>' || q - start < 3) return false;
        q++;
    }
    cursor = q;
    return true;
}

// Standard time needs an offset; daylight time without one is an hour ahead.
// An offset counts at most 24 hours, 59 minutes and 59 seconds.
bool parse_offset(PosixRule& r, int which) {
    static const uint16_t kMost[3] = {24, 59, 59};
    char c = *cursor;
    int32_t sign = c == '-' ? 1 : -1;
    if (c == '+' || c == '-') cursor++;
    int32_t seconds;
    if (scan_clock(&seconds, 0, kMost) > 0) {
        r.offset[which] = sign * seconds;
        return true;
    }
    r.offset[which] = which ? r.offset[0] + 3600 : 0;
    return which != 0;
}

// Without a date the change falls on the United States' days, M3.2.0 and
// M11.1.0; without a time at 02:00.
bool parse_change_fields(ChangeRule& c, int which) {
    if (*cursor == ',') cursor++;
    char first = *cursor;
    if (first == 'J' || is_digit(first)) {
        c.type = first == 'J' ? kJulianDay : kDayOfYear;
        cursor += first == 'J';
        int day = c.field[kWeekDay] = scan_number();
        if (day < c.type || day > 365) return false;  // n from 0, Jn from 1
    } else if (first == 'M') {
        static const uint8_t kLowest[3] = {1, 1, 0}, kHighest[3] = {12, 5, 6};
        c.type = kMonthWeekDay;
        for (int i = 0; i < 3; i++) {
            if (*cursor++ != (i ? '.' : 'M')) return false;
            int v = c.field[i] = scan_number();
            if (v < kLowest[i] || v > kHighest[i]) return false;
        }
    } else if (first == 0) {
        c.type = kMonthWeekDay;
        c.field[kMonth] = which ? 11 : 3;
        c.field[kWeek] = which ? 1 : 2;
    } else {
        return false;
    }
    if (*cursor != 0 && *cursor != '/' && *cursor != ',') return false;
    c.seconds = 7200;
    if (*cursor == '/') {
        if (*++cursor == 0) return false;
        int32_t sign = *cursor == '-' ? -1 : 1;
        cursor += sign < 0;
        static const uint16_t kWhole[3] = {0xFFFF, 0xFFFF, 0xFFFF};  // fields as scanned
        scan_clock(&c.seconds, 2, kWhole);
        c.seconds *= sign;
    }
    return true;
}

// A change that does not parse is left as the zero rule: the C library
// keeps the fields it read before the fault (a month of 1055, say) and reads
// past its month table with them.
bool parse_change(ChangeRule& c, int which) {
    if (parse_change_fields(c, which)) return true;
    memset(&c, 0, sizeof c);
    return false;
}

bool parse_posix(const char* text, PosixRule& r) {
    memset(&r, 0, sizeof r);
    cursor = text;
    if (!parse_name() || !parse_offset(r, 0)) return false;
    if (*cursor == 0) {
        r.offset[1] = r.offset[0];
        return true;
    }
    if (parse_name()) parse_offset(r, 1);
    if (parse_change(r.change[0], 0)) parse_change(r.change[1], 1);
    return true;
}

// The instant of a change in `year`. Years up to 1970 count their days from
// the epoch itself, as the C library counts them.
int64_t change_instant(const ChangeRule& c, int32_t offset, int64_t year) {
    int64_t jan1 = days_from_civil(year, 1, 1);
    int month = c.field[kMonth], day = c.field[kWeekDay];
    int64_t days = (year > 1970 ? jan1 : 0) + day;
    if (c.type == kJulianDay) {
        days += (day >= 60 && is_leap_year(year)) - 1;
    } else if (c.type == kMonthWeekDay) {
        int64_t first = days_from_civil(year, month, 1);
        int weekday = (int)(first - floor_div(first + 4, 7) * 7 + 4);  // 1970-01-01 was a Thursday
        int d = day - weekday;
        if (d < 0) d += 7;
        for (int i = 1; i < c.field[kWeek] && d + 7 < month_length(year, month); i++) d += 7;
        days += first - jan1 + d - day;
    }
    return days * kDay - offset + c.seconds;
}

// The year of the instant in UTC picks the two changes; a start after the
// end is daylight time across the new year (the southern hemisphere).
int32_t posix_offset(const PosixRule& r, int64_t t) {
    CivilTime utc;
    civil_from_seconds(t, &utc);
    int64_t start = change_instant(r.change[0], r.offset[0], utc.year);
    int64_t end = change_instant(r.change[1], r.offset[1], utc.year);
    bool daylight = start > end ? (t < end || t >= start) : (t >= start && t < end);
    return r.offset[daylight];
}

// ---------------------------------------------------------------------------
// Zone files.

// Format notes (RFC 8536): a 44-byte header "TZif", version, 15 reserved
// bytes, six big-endian counts (UT/local flags, standard/wall flags, leap
// records, transitions, local time types, abbreviation bytes); the data of
// version 1 with 32-bit times; from version 2 on a second header and the
// same data with 64-bit times, then a footer "\n<POSIX rule>\n" for the
// instants after the last transition. A type is a 32-bit UT offset, a DST
// flag and an abbreviation index; a leap record an instant and the total
// correction from then on.
constexpr uint32_t kMagic = 0x545A6966;  // "TZif"
constexpr uint32_t kHeaderSize = 44;
constexpr uint32_t kTypeSize = 6;

struct Zone {
    const uint8_t* times;   // transition instants
    const uint8_t* kinds;   // the type of each transition
    const uint8_t* types;
    const uint8_t* leaps;
    uint32_t time_size;     // 4 or 8
    uint32_t time_count, leap_count;
    uint32_t first_standard;  // the type before the first transition
    bool has_footer;
    PosixRule footer;
};

enum { kUtc, kFile, kRule };
int mode = kUtc;
bool loaded;
Zone zone;
PosixRule rule;
uint8_t zone_bytes[1 << 16];

uint32_t be32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

int64_t be_time(const uint8_t* p, uint32_t size) {
    if (size == 4) return (int32_t)be32(p);
    return (int64_t)((uint64_t)be32(p) << 32 | be32(p + 4));
}

int32_t type_offset(uint32_t type) { return (int32_t)be32(zone.types + type * kTypeSize); }

bool parse_zone(const uint8_t* b, uint32_t size) {
    memset(&zone, 0, sizeof zone);
    uint32_t at = 0, time_size = 4;
    for (int part = 0;; part++) {
        if (size - at < kHeaderSize || be32(b + at) != kMagic) return false;
        const uint8_t* h = b + at;
        uint64_t ut = be32(h + 20), standard = be32(h + 24), leaps = be32(h + 28);
        uint64_t times = be32(h + 32), types = be32(h + 36), chars = be32(h + 40);
        uint64_t data = times * (time_size + 1) + types * kTypeSize + chars +
                        leaps * (time_size + 4) + standard + ut;
        at += kHeaderSize;
        if (data > size - at) return false;
        if (part == 0 && h[4] != 0) {  // version 2 and later: the 64-bit part follows
            at += (uint32_t)data;
            time_size = 8;
            continue;
        }
        if (types == 0) return false;
        zone.time_size = time_size;
        zone.time_count = (uint32_t)times;
        zone.leap_count = (uint32_t)leaps;
        zone.times = b + at;
        zone.kinds = zone.times + times * time_size;
        zone.types = zone.kinds + times;
        zone.leaps = zone.types + types * kTypeSize + chars;
        for (uint32_t i = 0; i < times; i++)
            if (zone.kinds[i] >= types) return false;
        // The first standard-time type, or the first type when all are DST.
        for (uint32_t i = (uint32_t)types; i-- > 0;) {
            const uint8_t* t = zone.types + i * kTypeSize;
            if (t[4] > 1 || t[5] >= chars) return false;
            if (t[4] == 0) zone.first_standard = i;
        }
        at += (uint32_t)data;
        if (time_size == 8 && at < size && b[at] == '\n') {
            char text[256];
            uint32_t n = 0;
            for (at++; at < size && b[at] != '\n' && n < sizeof text - 1; at++) text[n++] = (char)b[at];
            text[n] = 0;
            if (n > 0 && at < size) {
                zone.has_footer = true;
                parse_posix(text, zone.footer);
            }
        }
        return true;
    }
}

// How many of `count` records (`stride` bytes apart, each starting with an
// instant) are at or before t; the records are in order.
__attribute__((noinline)) uint32_t records_until(const uint8_t* records, uint32_t count,
                                                 uint32_t stride, int64_t t) {
    uint32_t low = 0, high = count;
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        if (t < be_time(records + mid * stride, zone.time_size))
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

// A leap record: its instant, then the total correction from then on.
int64_t leap_instant(const uint8_t* p) { return be_time(p, zone.time_size); }
int64_t leap_correction(const uint8_t* p) { return (int32_t)be32(p + zone.time_size); }

// The UT offset less the leap seconds counted so far, in 64 bits as the C
// library takes it (a damaged file may hold any two 32-bit values); *hit
// counts the leap seconds that the instant itself falls on.
int64_t zone_offset(int64_t t, int* hit) {
    int64_t offset;
    uint32_t n = zone.time_count;
    uint32_t passed = records_until(zone.times, n, zone.time_size, t);
    if (passed == n && n > 0 && zone.has_footer)
        offset = posix_offset(zone.footer, t);
    else
        offset = type_offset(passed ? zone.kinds[passed - 1] : zone.first_standard);
    *hit = 0;
    uint32_t record = zone.time_size + 4;
    uint32_t low = records_until(zone.leaps, zone.leap_count, record, t);
    if (low == 0) return offset;
    const uint8_t* p = zone.leaps + (low - 1) * record;  // the last record passed
    int64_t total = leap_correction(p);
    // A leap second is inserted at its record's instant; a run of records a
    // second apart, each one more, is a run of leap seconds at that instant.
    // The instant met is at most 2^56 from zero and the steps go down a
    // second each, so the differences below stay in range.
    if (t == leap_instant(p) && total > (low > 1 ? leap_correction(p - record) : 0)) {
        *hit = 1;
        for (; p > zone.leaps && leap_instant(p) - 1 == leap_instant(p - record) &&
               leap_correction(p) - 1 == leap_correction(p - record);
             p -= record)
            ++*hit;
    }
    return offset - total;
}

bool read_zone_file(const char* name) {
    static const char kZoneDirectory[] = "/usr/share/zoneinfo/";
    char path[512];
    size_t prefix = name[0] == '/' ? 0 : sizeof kZoneDirectory - 1;
    size_t length = strlen(name);
    if (prefix + length >= sizeof path) return false;
    memcpy(path, kZoneDirectory, prefix);
    memcpy(path + prefix, name, length + 1);
    int fd = os_open(path, O_RDONLY, 0);
    if (fd < 0) return false;
    uint32_t size = 0;
    for (;;) {
        long n = os_read(fd, zone_bytes + size, sizeof zone_bytes - size);
        if (n == OS_EINTR) continue;
        if (n <= 0) break;
        size += (uint32_t)n;
    }
    os_close(fd);
    return parse_zone(zone_bytes, size);
}

void load_rules() {
    loaded = true;
    mode = kUtc;
    // No TZ: /etc/localtime, and UTC without it (a path is never a rule).
    const char* tz = os_getenv("TZ");
    if (!tz)
        tz = "/etc/localtime";
    else if (*tz == 0)
        tz = "Universal";  // an empty TZ: UTC by its zone file
    if (*tz == ':') tz++;
    if (*tz == 0) return;
    if (read_zone_file(tz))
        mode = kFile;
    else if (parse_posix(tz, rule))
        mode = kRule;
}

int64_t offset_at(int64_t t, int* hit) {
    if (!loaded) load_rules();
    *hit = 0;
    if (mode == kFile) return zone_offset(t, hit);
    return mode == kRule ? posix_offset(rule, t) : 0;
}

}  // namespace

// Far beyond any calendar a file system keeps: instants are held within
// 2^56 seconds, so that no sum below leaves 64 bits.
constexpr int64_t kFarthest = (int64_t)1 << 56;

void instant_to_local_time(int64_t instant, CivilTime* local) {
    if (instant > kFarthest) instant = kFarthest;
    if (instant < -kFarthest) instant = -kFarthest;
    int hit;
    int64_t offset = offset_at(instant, &hit);
    civil_from_seconds(instant + offset, local);
    local->second += hit;
}

// The instants t with t + offset(t) equal to the local time lie within a
// day and some hours of it; the offsets met there, every 9 hours, are the
// candidates.
int64_t local_time_to_instant(int64_t year, int month, int day, int hour, int minute, int second) {
    int64_t carry = floor_div(month - 1, 12);
    int64_t local = (days_from_civil(year + carry, (int)(month - carry * 12), 1) + day - 1) * kDay +
                    hour * 3600 + minute * 60 + second;
    int hit;
    bool found = false;
    int64_t best = 0;
    int64_t smallest = 0;
    for (int k = -3; k <= 3; k++) {
        int64_t o = offset_at(local + k * 32400, &hit);
        int64_t t = local - o;
        if (k == -3 || o < smallest) smallest = o;
        if (offset_at(t, &hit) == o && (!found || t > best)) {
            best = t;
            found = true;
        }
    }
    // In a gap no candidate fits: the later instant, by the smaller offset.
    return found ? best : local - smallest;
}

void local_time_reset() { loaded = false; }

bool local_time_parse_rule(const char* text) {
    loaded = true;
    mode = parse_posix(text, rule) ? kRule : kUtc;
    return mode == kRule;
}

bool local_time_parse_zone(const uint8_t* bytes, uint32_t size) {
    loaded = true;
    mode = parse_zone(bytes, size) ? kFile : kUtc;
    return mode == kFile;
}
