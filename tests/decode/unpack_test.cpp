// unpack_entry: the verdict it returns and prints, and the sink it writes
// into: the output file, a link's target text, or nowhere.
#include "decode/unpack.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/crc32.h"
#include "archive/reader.h"
#include "pack/archive_writer.h"
#include "run/run_state.h"
#include "support/harness.h"
#include "support/module_file.h"

namespace {

using zof::Bytes;

class UnpackEntry : public ::testing::Test {
protected:
    void SetUp() override {
        crc32_make_table();
        reset_reader();
        reset_decoder();
        run_reset();
        run_options_to_set().no_indicator = true;
    }
    void TearDown() override {
        close_archive();
        run_options_to_set().no_indicator = false;
    }
    // The entry's data in a file, its fields in the reader's record as
    // read_header leaves them; crc_xor damages the stored CRC.
    void load(const zof::Entry& e, uint32_t crc_xor = 0) {
        data_ = e.data;
        close_archive();
        open_archive(vtest::module_file_reading(data_.data(), data_.size(), in_buffer_, sizeof in_buffer_));
        ASSERT_NE(reader.file, nullptr);
        EntryHeader& h = reader.entry;
        h.method = e.header.method;
        h.entry_type = e.header.entry_type;
        h.compressed_size = (int32_t)e.header.compressed_size;
        h.original_size = (int32_t)e.header.original_size;
        h.original_crc = e.header.original_crc ^ crc_xor;
    }
    Bytes data_;
    uint8_t in_buffer_[8192];
};

zof::Entry entry_of(const Bytes& data, int method) {
    return method == kMethodStored ? zof::make_stored_entry("ENTRY", data)
                                   : zof::make_packed_entry("ENTRY", data, method);
}

Bytes link_target(size_t size) {
    std::string text;
    while (text.size() < size) text += "../shared/lib/";
    text.resize(size);
    return vtest::string_to_bytes(text);
}

// The verdict follows the CRC alone, stored or decoded, and is printed as the
// program prints it; a wrong one counts as an error. The text sink gets the
// data either way.
TEST_F(UnpackEntry, VerdictOfStoredAndDecodedDataIntoATextSink) {
    const Bytes target = link_target(300);
    struct Case {
        const char* what;
        int method;
        uint32_t crc_xor;
        bool whole;
        const char* printed;
    } cases[] = {
        {"stored", 0, 0, true, "       300 bytes, OK   \n"},
        {"stored, CRC damaged", 0, 1, false, "       300 bytes, Data error!\n"},
        {"method 1", 1, 0, true, "       300 bytes, OK   \n"},
        {"method 1, CRC damaged", 1, 0x80000000u, false, "       300 bytes, Data error!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zof::Entry e = entry_of(target, c.method);
        ASSERT_EQ(e.header.method, c.method);
        load(e, c.crc_xor);
        run_reset();
        run_options_to_set().no_indicator = true;
        char text[kPathSize] = {};
        bool whole;
        std::string printed;
        {
            vtest::Console console;
            whole = unpack_entry(Sink{nullptr, text, (uint32_t)target.size()});
            printed = console.output();
        }
        EXPECT_EQ(whole, c.whole);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(run().counters.error_count, c.whole ? 0 : 1);
        EXPECT_EQ(std::string(text), vtest::bytes_to_string(target));
    }
}

// A text sink takes no more than it is given room for; the rest of the
// caller's buffer stays as it was.
TEST_F(UnpackEntry, TextSinkTakesItsRoomOnly) {
    const Bytes target = link_target(40);
    load(zof::make_stored_entry("LINK", target));
    char text[kPathSize];
    memset(text, 'x', sizeof text);
    vtest::Console console;
    EXPECT_TRUE(unpack_entry(Sink{nullptr, text, 10}));
    EXPECT_EQ(std::string(text, 12), vtest::bytes_to_string(Bytes(target.begin(), target.begin() + 10)) + "xx");
}

// The file sink gets every byte, over more than one window; no sink at all
// still judges the data.
TEST_F(UnpackEntry, FileSinkGetsEveryByteAndNoSinkStillJudges) {
    Bytes data;
    for (int i = 0; i < 70000; i++) data.push_back((uint8_t)("entries and windows\n"[i % 20] + i / 5000));
    static uint8_t out_buffer[1 << 17];
    for (int method : {0, 1}) {
        SCOPED_TRACE(method);
        zof::Entry e = entry_of(data, method);
        load(e);
        File* out = vtest::module_file_writing(out_buffer, sizeof out_buffer);
        ASSERT_NE(out, nullptr);
        {
            vtest::Console console;
            EXPECT_TRUE(unpack_entry(Sink{out, nullptr, 0}));
        }
        EXPECT_EQ(vtest::module_file_bytes(out), data);
        file_close(out);
        load(e, 0x10);
        static Sink nowhere;
        vtest::Console console;
        EXPECT_FALSE(unpack_entry(nowhere));
        EXPECT_EQ(console.output(), "     70000 bytes, Data error!\n");
    }
}

// A directory entry has no data: judged as empty, nothing is read.
TEST_F(UnpackEntry, DirectoryIsJudgedAsEmpty) {
    zof::Entry e = zof::make_directory_entry("DOCS");
    load(e);
    vtest::Console console;
    EXPECT_TRUE(unpack_entry(Sink{}));
    EXPECT_EQ(file_tell(reader.file), 0);
    load(e, 1);
    EXPECT_FALSE(unpack_entry(Sink{}));
}

}  // namespace
