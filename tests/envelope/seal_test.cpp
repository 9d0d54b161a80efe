// seal_sfx: what it changes in the file, and what it refuses.
#include <gtest/gtest.h>

#include <string>

#include "envelope/sealed.h"
#include "support/harness.h"

namespace {

using envtest::Bytes;

// Does no bounds check: the caller must make sure that four bytes stand at that offset.
uint32_t get32(const Bytes& b, size_t at) { return get_le32(b.data() + at); }

class Seal : public ::testing::Test {
protected:
    void SetUp() override { crc32_make_table(); }
};

TEST_F(Seal, MarksTheMainHeaderAndAppendsTheBlock) {
    // Built from the same default module and entries as the file that sealed() starts from, so any
    // difference between the two comes from sealing.
    Bytes before = envtest::unsealed();
    envtest::Sealed s = envtest::sealed("Sealed by the VODODO project");
    const Bytes& after = s.file;
    ASSERT_EQ(after.size(), before.size() + kEnvelopeSize);

    const size_t mark = zof::find_main_header(after);
    ASSERT_EQ(mark, zof::kArchiveOffset);
    // The two bytes behind the mark hold the header size, low byte first. The basic header starts
    // at mark + 4, and its CRC follows directly after those size bytes.
    const size_t basic = mark + 4, size = after[mark + 2] | after[mark + 3] << 8;
    EXPECT_EQ(after[basic + kOffEntryFlags], kFlagSecured);
    // This field receives the length of the unsealed file, which is also the offset where the
    // envelope block starts.
    EXPECT_EQ(get32(after, basic + kOffOriginalCrc), before.size());
    EXPECT_EQ(get32(after, basic + size), zof::crc32_of(after.data() + basic, size));
    // Nothing else in front of the block changes.
    for (size_t i = 0; i < before.size(); i++) {
        // Sealing may touch three places: the flags byte, the field from kOffOriginalCrc up to
        // byte 24 of the basic header, and the header CRC, which has to follow the other two
        // changes.
        bool field = i == basic + kOffEntryFlags || (i >= basic + kOffOriginalCrc && i < basic + 24) ||
                     (i >= basic + size && i < basic + size + 4);
        if (!field) ASSERT_EQ(after[i], before[i]) << "offset " << i;
    }
    const uint8_t* block = after.data() + before.size();
    // The check word covers only the bytes in front of itself.
    EXPECT_EQ(get32(after, before.size() + kEnvelopeCheckOffset),
              crc32_block(0xFFFFFFFFu, block, kEnvelopeCheckOffset));
}

// The main header is the first mark from offset 14000 whose header CRC
// matches, as the module finds it: a decoy in front of it is passed over.
TEST_F(Seal, FindsTheMainHeaderBehindADecoy) {
    // The module is 40 bytes longer than usual, which moves the real header to kArchiveOffset + 40
    // and leaves room for a decoy in front of it.
    Bytes module = envtest::stand_in_module(zof::kArchiveOffset + 40);
    module = vtest::damage::decoy_mark(module, zof::kArchiveOffset + 3, 20);
    envtest::Sealed s = envtest::sealed("decoy", module);
    EXPECT_EQ(zof::find_main_header(s.file), zof::kArchiveOffset + 40);
    EXPECT_EQ(s.file[zof::kArchiveOffset + 40 + 4 + kOffEntryFlags], kFlagSecured);
}

TEST_F(Seal, RefusesWhatItCannotSealAndLeavesTheFileAlone) {
    Bytes good = envtest::unsealed();
    Bytes sealed_once = envtest::sealed("once").file;
    // Each case names a part of the message, so a refusal for the wrong reason fails as well. The
    // longest text is 75 bytes, because the 76-byte field also needs its closing zero.
    struct Case {
        const char* what;
        Bytes file;
        std::string text;
        const char* error_part;
    } cases[] = {
        {"text of 76 bytes", good, std::string(76, 'x'), "at most 75"},
        {"text with a zero byte", good, std::string("ab\0cd", 5), "zero byte"},
        {"no archive", Bytes(30000, 0), "text", "no archive"},
        {"sealed already", sealed_once, "again", "sealed already"},
        {"bytes behind the end header", vtest::damage::insert(good, good.size(), {1, 2, 3}), "text",
         "end-of-archive header"},
        {"cut inside the end header", vtest::damage::truncate(good, good.size() - 1), "text",
         "end-of-archive header"},
    };
    for (Case& c : cases) {
        // Works on a copy, so that c.file stays as the reference for the check that a refusal
        // changes nothing.
        Bytes file = c.file;
        std::string error;
        EXPECT_FALSE(zof::seal_sfx(file, c.text, error)) << c.what;
        EXPECT_NE(error.find(c.error_part), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(file, c.file) << c.what;
    }
}

}  // namespace
