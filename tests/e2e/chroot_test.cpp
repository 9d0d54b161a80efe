// The module needs nothing from the host but the kernel: a self-extracting
// file alone in an empty root lists, tests and extracts there. With only a
// zone file as etc/localtime beside it, file times follow that zone. A module
// for another processor runs there through its emulator, a static program
// copied into the root beside the file.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "support/harness.h"

namespace {

using vtest::Bytes;

const char kChroot[] = "/usr/sbin/chroot";
const char kZone[] = "Europe/Berlin";  // a zone with daylight saving time

struct Stamp {
    int year, month, day, hour, minute, second;
};
const Stamp kSummer = {2021, 7, 1, 12, 30, 10}, kWinter = {2021, 1, 15, 8, 0, 0};

uint32_t dos_time_of(const Stamp& s) {
    return zof::dos_time(s.year, s.month, s.day, s.hour, s.minute, s.second);
}

Bytes chroot_archive() {
    return zof::build_archive(
        zof::make_main_header("ROOT.ZOF"),
        {zof::make_stored_entry("SUMMER.TXT", vtest::string_to_bytes("summer\n"), dos_time_of(kSummer)),
         zof::make_packed_entry("SUB\\WINTER.TXT", vtest::string_to_bytes(std::string(3000, 'w')), 1,
                                dos_time_of(kWinter))});
}

// The instant of a local time under TZ=zone (null: UTC), as the C library has it.
time_t instant_in(const char* zone, const Stamp& s) {
    vtest::EnvSet in_zone("TZ", zone ? zone : "UTC0");
    struct tm tm = {};
    tm.tm_year = s.year - 1900;
    tm.tm_mon = s.month - 1;
    tm.tm_mday = s.day;
    tm.tm_hour = s.hour;
    tm.tm_min = s.minute;
    tm.tm_sec = s.second;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

time_t mtime_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

class Chroot : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "chroot needs root: run as root (CI does) to test the module alone";
        if (vtest::uses_test_entry())
            GTEST_SKIP() << "this build runs the module through the test entry, which needs the host's libraries";
    }
    // Runs /a.run inside root with args; the working directory is the root.
    vtest::Result run_in(const std::string& root, std::vector<std::string> args) {
        vtest::Run run;
        run.args = {root};
        if (vtest::test_runner()) {
            if (access((root + "/emulator").c_str(), X_OK) != 0)
                vtest::write_file(root + "/emulator", vtest::read_file(vtest::test_runner()), true);
            run.args.push_back("/emulator");
        }
        run.args.push_back("/a.run");
        run.args.insert(run.args.end(), args.begin(), args.end());
        return vtest::run_program(kChroot, run);
    }
    // Lists, tests and extracts in root; returns what the extraction made.
    void list_test_extract(const std::string& root) {
        vtest::write_sfx(root + "/a.run", chroot_archive());
        vtest::Result l = run_in(root, {"-l"});
        EXPECT_EQ(l.status, 0) << l.out << l.err;
        EXPECT_NE(l.out.find("Processing archive: /a.run\n"), std::string::npos) << l.out;
        EXPECT_NE(l.out.find("     2 files"), std::string::npos) << l.out;
        vtest::Result t = run_in(root, {"-y", "-t"});
        EXPECT_EQ(t.status, 0) << t.out << t.err;
        EXPECT_NE(t.out.find("     2 file(s)"), std::string::npos) << t.out;
        vtest::Result x = run_in(root, {"-y", "-x"});
        EXPECT_EQ(x.status, 0) << x.out << x.err;
        EXPECT_EQ(vtest::read_file(root + "/SUMMER.TXT"), vtest::string_to_bytes("summer\n"));
        EXPECT_EQ(vtest::read_file(root + "/SUB/WINTER.TXT"), vtest::string_to_bytes(std::string(3000, 'w')));
    }
    // TZ unset: the module reads etc/localtime inside the root, or finds none.
    vtest::EnvSet no_zone_{"TZ", nullptr};
};

TEST_F(Chroot, AloneInAnEmptyRootItListsTestsAndExtractsWithUtcTimes) {
    vtest::TempDir root;
    list_test_extract(root.path());
    // No zone file anywhere: local time is UTC.
    EXPECT_EQ(mtime_of(root / "SUMMER.TXT"), instant_in(nullptr, kSummer));
    EXPECT_EQ(mtime_of(root / "SUB/WINTER.TXT"), instant_in(nullptr, kWinter));
}

TEST_F(Chroot, FileTimesFollowTheZoneFileAtEtcLocaltime) {
    vtest::TempDir root;
    ASSERT_EQ(mkdir((root / "etc").c_str(), 0755), 0);
    Bytes zone = vtest::read_file(std::string("/usr/share/zoneinfo/") + kZone);
    ASSERT_FALSE(zone.empty()) << "install tzdata";
    vtest::write_file(root / "etc/localtime", zone);
    list_test_extract(root.path());
    // Summer is two hours ahead of UTC there, winter one.
    EXPECT_EQ(mtime_of(root / "SUMMER.TXT"), instant_in(kZone, kSummer));
    EXPECT_EQ(mtime_of(root / "SUMMER.TXT"), instant_in(nullptr, kSummer) - 7200);
    EXPECT_EQ(mtime_of(root / "SUB/WINTER.TXT"), instant_in(kZone, kWinter));
    EXPECT_EQ(mtime_of(root / "SUB/WINTER.TXT"), instant_in(nullptr, kWinter) - 3600);
}

}  // namespace
