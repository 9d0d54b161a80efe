// The stored time and attributes of an extracted file, set as the product
// sets them: through the file it has just written, still open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "pack/archive_writer.h"
#include "platform/platform.h"
#include "support/harness.h"

namespace {

struct stat stat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(FileTime, StoredLocalTimeThroughTheOpenFile) {
    vtest::TempDir dir;
    std::string file = dir / "f";
    const uint32_t times[] = {zof::dos_time(1980, 1, 1, 0, 0, 0), zof::dos_time(1999, 12, 31, 23, 59, 58),
                              zof::dos_time(2024, 7, 1, 12, 30, 14), zof::dos_time(2107, 12, 31, 23, 59, 58)};
    for (uint32_t t : times) {
        File* out = plat_create(file.c_str());
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(file_write("kept", 4, out), 4u);
        // Set before the close: the buffered bytes still to be written must
        // not move the time on again.
        EXPECT_EQ(plat_set_file_time(out, t), 0);
        EXPECT_EQ(file_close(out), 0);
        EXPECT_EQ(static_cast<long>(stat_of(file).st_mtime), vtest::unix_time_of(t)) << std::hex << t;
        EXPECT_EQ(vtest::read_file(file), vtest::string_to_bytes("kept"));
    }
}

TEST(FileAttributes, ReadOnlyDropsEveryWriteBitAndNothingElseMaps) {
    const struct {
        uint16_t attributes;
        mode_t before, after;
    } cases[] = {
        {0x01, 0666, 0444}, {0x21, 0764, 0544}, {0x3F, 0644, 0444}, {0x27, 0600, 0400},
        {0x20, 0644, 0644}, {0x02, 0644, 0644}, {0x04, 0644, 0644}, {0x10, 0644, 0644},
        {0x08, 0644, 0644}, {0x00, 0755, 0755}, {0xFFFE, 0644, 0644},
    };
    vtest::TempDir dir;
    std::string file = dir / "f";
    for (const auto& c : cases) {
        File* out = plat_create(file.c_str());
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(chmod(file.c_str(), c.before), 0);
        EXPECT_EQ(plat_set_attributes(out, c.attributes), 0);
        EXPECT_EQ(file_close(out), 0);
        EXPECT_EQ(stat_of(file).st_mode & 07777, c.after) << std::hex << c.attributes;
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    }
}

}  // namespace
