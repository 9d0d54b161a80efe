// The module's local-time rules against the C library's: for every zone file
// installed and a table of POSIX rules, local times from 1980 to 2107 (DOS
// fields out of range included, as mktime carries them) to instants as
// mktime with tm_isdst -1 converts them, and instants back to local times
// as localtime_r converts them. Times within a day of a change of the UTC
// offset are left out: in a gap or an overlap the two may choose apart.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/local_time.h"

namespace {

const char kZoneDirectory[] = "/usr/share/zoneinfo";

bool is_zone_file(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char magic[4] = {};
    bool zone = fread(magic, 1, 4, f) == 4 && memcmp(magic, "TZif", 4) == 0;
    fclose(f);
    return zone;
}

void find_zones(const std::string& dir, const std::string& name, std::vector<std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        std::string path = dir + "/" + entry, zone = name.empty() ? entry : name + "/" + entry;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            find_zones(path, zone, out);
        else if (is_zone_file(path))
            out.push_back(zone);
    }
    closedir(d);
}

void use_tz(const char* tz) {
    if (tz)
        setenv("TZ", tz, 1);
    else
        unsetenv("TZ");
    tzset();
    local_time_reset();
}

long offset_at(time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    return tm.tm_gmtoff;
}

// Compares both directions for one rule; returns the number of local
// times compared.
int compare_rules(const char* tz, std::mt19937& rng, int count) {
    use_tz(tz);
    int compared = 0;
    for (int i = 0; i < count; i++) {
        // DOS fields: year 1980..2107, month 0..15, day 0..31, hour 0..31,
        // minute 0..63, seconds 0..62; mostly in range.
        bool odd = rng() % 8 == 0;
        int year = 1980 + (int)(rng() % 128);
        int month = odd ? (int)(rng() % 16) : 1 + (int)(rng() % 12);
        int day = odd ? (int)(rng() % 32) : 1 + (int)(rng() % 28);
        int hour = odd ? (int)(rng() % 32) : (int)(rng() % 24);
        int minute = odd ? (int)(rng() % 64) : (int)(rng() % 60);
        int second = 2 * (int)(rng() % (odd ? 32 : 30));
        struct tm tm = {};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_isdst = -1;
        time_t want = mktime(&tm);
        if (offset_at(want - 100000) != offset_at(want + 100000) || offset_at(want) != offset_at(want + 100000))
            continue;  // near a change: a gap or an overlap may lie here
        compared++;
        EXPECT_EQ(local_time_to_instant(year, month, day, hour, minute, second), (int64_t)want)
            << "TZ=" << (tz ? tz : "(unset)") << " " << year << "-" << month << "-" << day << " "
            << hour << ":" << minute << ":" << second;
        // Back, from that instant and from one anywhere in the range.
        time_t instants[2] = {want, (time_t)(315532800 + (int64_t)(rng() % 4039372800u))};
        for (time_t t : instants) {
            struct tm lib;
            localtime_r(&t, &lib);
            CivilTime got;
            instant_to_local_time(t, &got);
            bool same = got.year == lib.tm_year + 1900 && got.month == lib.tm_mon + 1 &&
                        got.day == lib.tm_mday && got.hour == lib.tm_hour &&
                        got.minute == lib.tm_min && got.second == lib.tm_sec;
            EXPECT_TRUE(same) << "TZ=" << (tz ? tz : "(unset)") << " instant " << (long long)t
                              << ": " << got.year << "-" << got.month << "-" << got.day << " "
                              << got.hour << ":" << got.minute << ":" << got.second << ", library "
                              << lib.tm_year + 1900 << "-" << lib.tm_mon + 1 << "-" << lib.tm_mday
                              << " " << lib.tm_hour << ":" << lib.tm_min << ":" << lib.tm_sec;
            if (!same) return compared;
        }
        if (::testing::Test::HasFailure()) return compared;
    }
    return compared;
}

TEST(LocalTime, ZoneFilesAndRulesConvertAsTheCLibraryConverts) {
    std::vector<std::string> rules;
    find_zones(kZoneDirectory, "", rules);
    ASSERT_GT(rules.size(), 300u) << "install tzdata";
    for (std::string& zone : rules) zone = ":" + zone;
    const char* const posix_rules[] = {
        "EST5EDT,M3.2.0,M11.1.0",
        "CET-1CEST,M3.5.0,M10.5.0/3",
        "NZST-12NZDT,M9.5.0,M4.1.0/3",              // daylight time across the new year
        "ACST-9:30ACDT,M10.1.0,M4.1.0/3",
        "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",         // negative change times
        "IST-2IDT,M3.4.4/26,M10.5.0",               // a change time past 24 hours
        "<+0330>-3:30<+0430>,J79/24,J263/24",       // Jn days, quoted names
        "XXX3YYY,59/2,300/2",                       // n days, counted from 0
        "EST+5EDT+4:30,M4.1.0/2:30,M10.5.0/1:15:30",
        "WART4WARST,J1/0,J365/25",                  // daylight time all year
        "GMT0BST,M3.5.0/1,M10.5.0",
        "<+0530>-5:30",
        "JST-9",
        "ABC+12:59:59",
        "UTC0",
        "ABC-14",
        "Nowhere/Zone",                             // neither file nor rule: UTC
        "X5",                                       // a name too short: UTC
        "",
        ":",
    };
    for (const char* r : posix_rules) rules.push_back(r);
    std::mt19937 rng(1980);
    int compared = compare_rules(nullptr, rng, 200);  // TZ unset: /etc/localtime
    for (const std::string& tz : rules) {
        compared += compare_rules(tz.c_str(), rng, 200);
        if (HasFailure()) break;
    }
    use_tz(nullptr);
    EXPECT_GT(compared, (int)rules.size() * 150);
}

}  // namespace
