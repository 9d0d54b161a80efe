// The file operations that give an extracted file its stored time and
// attributes, on the host's file modes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "entries/extract.h"
#include "pack/archive_writer.h"
#include "support/harness.h"

namespace {

// The mask keeps the permission, set-id and sticky bits and drops the file type that stat packs
// into the same field, so the result can be compared with plain octal such as 0444.
mode_t mode_of(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

long mtime_of(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return static_cast<long>(st.st_mtime);
}

TEST(SetFileTime, StoredLocalTimeThroughTheOpenFile) {
    vtest::TempDir dir;
    std::string file = vtest::write_file(dir / "f", vtest::string_to_bytes("kept"));
    // The first and last moments a DOS time can hold, with two in between. The seconds are even
    // because the format counts in steps of two; an odd second could not come back unchanged.
    const uint32_t times[] = {zof::dos_time(1980, 1, 1, 0, 0, 0), zof::dos_time(1999, 12, 31, 23, 59, 58),
                              zof::dos_time(2024, 7, 1, 12, 30, 14), zof::dos_time(2107, 12, 31, 23, 59, 58)};
    for (uint32_t t : times) {
        EXPECT_EQ(set_file_time(file.c_str(), t), 0);
        EXPECT_EQ(mtime_of(file), vtest::unix_time_of(t)) << std::hex << t;
    }
    // Setting the time goes through an open file, so the content is checked too: an open mode that
    // truncates would pass the time checks and fail here.
    EXPECT_EQ(vtest::read_file(file), vtest::string_to_bytes("kept"));
    EXPECT_EQ(set_file_time((dir / "missing").c_str(), times[2]), -1);
    // A directory cannot be opened for update: it keeps the time it has.
    long before = mtime_of(dir.path());
    EXPECT_EQ(set_file_time(dir.path().c_str(), times[0]), -1);
    EXPECT_EQ(mtime_of(dir.path()), before);
}

TEST(SetFileAttributes, ReadOnlyDropsEveryWriteBitAndNothingElseMaps) {
    // Only bit 0x01 has an effect. In the row {0x21, 0764, 0544} it clears 0222 from 0764, while
    // 0xFFFE, which sets every other bit, leaves 0644 alone.
    const struct {
        uint16_t attributes;
        mode_t before, after;
    } cases[] = {
        {0x01, 0666, 0444}, {0x21, 0764, 0544}, {0x3F, 0644, 0444}, {0x27, 0600, 0400},
        {0x20, 0644, 0644}, {0x02, 0644, 0644}, {0x04, 0644, 0644}, {0x10, 0644, 0644},
        {0x08, 0644, 0644}, {0x00, 0755, 0755}, {0xFFFE, 0644, 0644},
    };
    vtest::TempDir dir;
    for (const auto& c : cases) {
        std::string file = vtest::write_file(dir / "f", {});
        ASSERT_EQ(chmod(file.c_str(), c.before), 0);
        EXPECT_EQ(set_file_attributes(file.c_str(), c.attributes), 0);
        EXPECT_EQ(mode_of(file), c.after) << std::hex << c.attributes;
        // The next row writes the same path again, which a file left at 0444 would refuse to an
        // ordinary user.
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    }
    // Directories keep their write bits; a missing path fails.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    EXPECT_EQ(set_file_attributes(dir.path().c_str(), 0x11), 0);
    EXPECT_EQ(mode_of(dir.path()), 0755u);
    EXPECT_EQ(set_file_attributes((dir / "missing").c_str(), 0x01), -1);
}

}  // namespace
