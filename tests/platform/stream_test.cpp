// The module's file streams against a plain model of the file: random runs
// of byte reads, block reads and seeks over a file larger than the buffer,
// and writes through a small buffer, a failing device included.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <random>
#include <vector>

#include "platform/stream.h"
#include "support/module_file.h"

namespace {

TEST(FileStream, ReadsSeeksAndTellsAsAModelOfTheFile) {
    std::mt19937 rng(42);
    std::vector<uint8_t> bytes(20000);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    static uint8_t buffer[8192];
    File* f = vtest::module_file_reading(bytes.data(), bytes.size(), buffer, sizeof buffer);
    ASSERT_NE(f, nullptr);
    int64_t at = 0;  // the model's position
    std::vector<uint8_t> got(30000);
    for (int step = 0; step < 3000; step++) {
        int op = static_cast<int>(rng() % 4);
        if (op == 0) {
            int want = at < (int64_t)bytes.size() ? bytes[at] : -1;
            ASSERT_EQ(file_getc(f), want) << step;
            if (want >= 0) at++;
        } else if (op == 1) {
            static const uint32_t sizes[] = {0, 1, 7, 100, 4095, 8191, 8192, 9000, 26624};
            uint32_t n = sizes[rng() % 9];
            uint32_t want = (uint32_t)std::max<int64_t>(0, std::min<int64_t>(n, (int64_t)bytes.size() - at));
            ASSERT_EQ(file_read(got.data(), n, f), want) << step;
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + want, bytes.begin() + std::min<int64_t>(at, bytes.size())))
                << step;
            at += want;
        } else if (op == 2) {
            int64_t to = (int64_t)(rng() % 22000);
            ASSERT_EQ(file_seek(f, to, kFromStart), 0);
            at = to;
        } else {
            int64_t by = (int64_t)(rng() % 600) - 300;
            ASSERT_EQ(file_seek(f, by, kFromHere), at + by < 0 ? -1 : 0) << step;
            if (at + by >= 0) at += by;
        }
        ASSERT_EQ(file_tell(f), at) << step;
    }
    EXPECT_EQ(file_close(f), 0);
}

TEST(FileStream, WritesReachTheFileInOrderAndFailuresAreReported) {
    std::mt19937 rng(7);
    static uint8_t buffer[100];
    File* f = vtest::module_file_writing(buffer, sizeof buffer);
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> want;
    for (int step = 0; step < 500; step++) {
        uint32_t n = rng() % 3 == 0 ? 1 : (uint32_t)(rng() % 350);
        std::vector<uint8_t> block(n);
        for (uint8_t& b : block) b = static_cast<uint8_t>(rng());
        if (n == 1)
            ASSERT_EQ(file_putc(block[0], f), block[0]);
        else
            ASSERT_EQ(file_write(block.data(), n, f), n);
        want.insert(want.end(), block.begin(), block.end());
    }
    EXPECT_EQ(vtest::module_file_bytes(f), want);
    EXPECT_EQ(file_close(f), 0);

    // A full device: the flush fails, and so does the close after it.
    File* full = file_open("/dev/full", O_WRONLY, 0);
    ASSERT_NE(full, nullptr);
    file_set_buffer(full, buffer, sizeof buffer);
    EXPECT_EQ(file_write(want.data(), 50, full), 50u);  // held in the buffer
    EXPECT_LT(file_write(want.data(), 200, full), 200u);
    EXPECT_NE(file_flush(full), 0);
    EXPECT_NE(file_close(full), 0);
}

}  // namespace
