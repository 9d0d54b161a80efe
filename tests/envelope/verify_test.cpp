// verify_envelope on sealed files: its result, what it prints and where it
// leaves the read position.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>
#include <string>

#include "envelope/envelope.h"
#include "envelope/sealed.h"
#include "platform/text_output.h"
#include "support/harness.h"

namespace {

using envtest::Bytes;
using envtest::Sealed;

// Printed whatever the outcome; only a valid envelope adds more text behind it.
const char kVerifying[] = "*** Verifying ZOF-SECURITY envelope ... ";

// The -1 values stand for a check that never ran, since verify returns them unchanged when the
// file cannot be opened.
struct Outcome {
    int result = -1;
    std::string printed;
    long position_after = -1;
    std::string signature;
};

// Runs the check on file as the processing loop does, with the read position
// at `start` (where the first entry header would be).
Outcome verify(const Bytes& file, uint32_t position, long start = 14100) {
    vtest::TempDir dir;
    std::string path = vtest::write_file(dir / "sealed.exe", file);
    static uint8_t buffer[8192];
    File* f = file_open(path.c_str(), O_RDONLY, 0);
    EXPECT_NE(f, nullptr);
    Outcome o;
    // EXPECT_NE records the failure but does not stop, and ASSERT cannot be used in a function
    // that returns a value, so the null handle is caught here.
    if (!f) return o;
    file_set_buffer(f, buffer, sizeof buffer);
    file_seek(f, start, kFromStart);
    // The envelope state is global and outlives a call, so it is reset to keep one case from
    // showing through in the next.
    reset_envelope_check();
    testing::internal::CaptureStdout();
    o.result = verify_envelope(f, position, envelope.signature);
    // Flushes before the capture is read, so that text still held by the output layer is not
    // missing from o.printed.
    out_flush();
    o.printed = testing::internal::GetCapturedStdout();
    o.position_after = (long)file_tell(f);
    o.signature = envelope.signature;
    file_close(f);
    // Checked on every call: the global flag must agree with a result of 0.
    EXPECT_EQ(envelope.valid, o.result == 0);
    return o;
}

class Verify : public ::testing::Test {
protected:
    void SetUp() override { crc32_make_table(); }
};

TEST_F(Verify, ValidEnvelopeFillsTheTextAndPutsThePositionBack) {
    for (const std::string& text :
         std::vector<std::string>{"", "Sealed by the VODODO project", std::string(75, '%')}) {
        Sealed s = envtest::sealed(text);
        Outcome o = verify(s.file, s.position);
        EXPECT_EQ(o.result, 0) << text;
        EXPECT_EQ(o.printed, std::string(kVerifying) + "Valid envelope!\n") << text;
        // The check has to read elsewhere in the file, yet must return to the start offset,
        // because the processing loop goes on reading entry headers from there.
        EXPECT_EQ(o.position_after, 14100) << text;
        EXPECT_EQ(o.signature, text);
    }
}

// The result counts what failed: the block (1), or each of the two
// comparisons of the transformed value (1 or 2).
TEST_F(Verify, ResultCountsTheFailedChecks) {
    Sealed s = envtest::sealed("Sealed by the VODODO project");
    const size_t pos = s.position;
    const size_t value = pos + kEnvelopeValueOffset, text = pos + kEnvelopeTextOffset;
    using envtest::repair_check;
    namespace damage = vtest::damage;
    // The block check comes first and ends the verification: a flipped value byte alone gives 1,
    // while the same flip with the check word repaired gets as far as the comparisons and gives 2.
    // The leading bytes are covered by the check word only, so with that repaired the result is 0.
    // The edits of the transformed value change bytes 0 to 15, bytes 16 to 31 or both, which fails
    // one comparison, the other, or both.
    struct Case {
        const char* what;
        Bytes file;
        uint32_t position;
        int result;
    } cases[] = {
        {"module byte", damage::flip(s.file, 100), uint32_t(pos), 2},
        {"main header comment, header CRC repaired",
         [&] {
             Bytes f = s.file;
             // The name "SEALED.ZOF" with its zero byte takes 11 bytes, so this is the first
             // letter of the comment, and 0x20 turns 'a' into 'A'.
             f[14000 + 4 + 30 + 11] ^= 0x20;  // in "archive comment"
             size_t size = f[14002] | f[14003] << 8;
             // The header CRC is made right again, so the damage is left for the digest to find.
             scheme_store32(f.data() + 14004 + size, zof::crc32_of(f.data() + 14004, size));
             return f;
         }(),
         uint32_t(pos), 2},
        {"entry data byte", damage::flip(s.file, pos - 10), uint32_t(pos), 2},
        {"end-of-archive header", damage::flip(s.file, pos - 4, 0x01), uint32_t(pos), 2},
        {"value byte, check word repaired", repair_check(damage::flip(s.file, value + 17), pos),
         uint32_t(pos), 2},
        {"value byte alone", damage::flip(s.file, value + 3), uint32_t(pos), 1},
        {"text byte, check word repaired", repair_check(damage::flip(s.file, text + 2, 0x01), pos),
         uint32_t(pos), 2},
        {"text byte alone", damage::flip(s.file, text + 2, 0x01), uint32_t(pos), 1},
        {"check word", damage::flip(s.file, pos + kEnvelopeCheckOffset + 3), uint32_t(pos), 1},
        {"leading bytes, check word repaired", repair_check(damage::flip(s.file, pos + 5), pos),
         uint32_t(pos), 0},
        {"leading bytes alone", damage::flip(s.file, pos), uint32_t(pos), 1},
        {"first half of the transform",
         envtest::edit_transformed_value(s.file, pos, [](envtest::Value& v) { v[6] ^= 1; }),
         uint32_t(pos), 1},
        {"second half of the transform",
         envtest::edit_transformed_value(s.file, pos, [](envtest::Value& v) { v[31] ^= 0x80; }),
         uint32_t(pos), 1},
        {"both halves of the transform",
         envtest::edit_transformed_value(s.file, pos, [](envtest::Value& v) { v[0] ^= 1, v[16] ^= 1; }),
         uint32_t(pos), 2},
        {"cut inside the block", damage::truncate(s.file, pos + 119), uint32_t(pos), 1},
        {"cut before the block", damage::truncate(s.file, pos), uint32_t(pos), 1},
        {"block read one byte late", s.file, uint32_t(pos + 1), 1},
    };
    for (const Case& c : cases) {
        Outcome o = verify(c.file, c.position);
        EXPECT_EQ(o.result, c.result) << c.what;
        // A failed check prints nothing after the opening message; the caller learns of the
        // failure from the result.
        EXPECT_EQ(o.printed, o.result == 0 ? std::string(kVerifying) + "Valid envelope!\n"
                                           : std::string(kVerifying))
            << c.what;
    }
}

// A text field whose 76 bytes hold no zero byte ends at its 76th byte.
TEST_F(Verify, TextWithoutZeroByteIsCutToSeventyFiveBytes) {
    // With 75 letters, the only zero byte of the field is its last one, at index 75.
    Sealed s = envtest::sealed(std::string(75, 'T'));
    uint8_t* block = s.file.data() + s.position;
    // The text is scrambled by XOR, so changing the stored byte by 'U' changes the unscrambled
    // byte by the same amount: 0 becomes 'U'.
    block[kEnvelopeTextOffset + 75] ^= 'U';  // scrambled zero becomes a 'U'
    // The changed byte lies in the range the check word covers; without the repair the result
    // would be 1 and the text would not be reached.
    Bytes file = envtest::repair_check(s.file, s.position);
    Outcome o = verify(file, static_cast<uint32_t>(s.position));
    // The envelope still verifies, so the 76th byte counts neither for the digest nor for the
    // signature text.
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.signature, std::string(75, 'T'));
}

}  // namespace
