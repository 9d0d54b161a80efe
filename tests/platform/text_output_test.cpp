// The module's own formatter against the C library's snprintf, over every
// conversion the program prints, and the buffered standard output.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "platform/text_output.h"

namespace {

// Formats with one argument of each kind, both ways.
template <typename T>
void expect_same(const char* format, T value) {
    char want[256], got[256];
    int want_length = snprintf(want, sizeof want, format, value);
    int got_length = format_text(got, sizeof got, format, value);
    EXPECT_STREQ(got, want) << format;
    EXPECT_EQ(got_length, want_length) << format;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

TEST(FormatText, EveryConversionAsSnprintf) {
    // 99999 fills a width of 5 exactly and 100000 runs past it, where no digit may be lost.
    // INT32_MIN has no positive counterpart in 32 bits.
    const int ints[] = {0, 1, -1, 9, 10, -10, 12345, -12345, 99999, 100000, INT32_MAX, INT32_MIN};
    // For %c the loop maps values into 32..159, -1 for instance to 127 + 32 = 159, so a zero
    // character never ends the text early.
    for (const char* f : {"%d", "%5d", "%-5d", "%05d", "%2d", "%4d%%\b\b\b\b\b", "[%c]", " %5d file(s)\n"})
        for (int v : ints) expect_same(f, f[1] == 'c' || f[2] == 'c' ? (v & 0x7F) + 32 : v);
    // 4294967295 would print as -1 if it were read as signed.
    const unsigned uns[] = {0u, 7u, 59u, 100u, 999u, 1000u, 65535u, 4294967295u};
    for (const char* f : {"%u", "%03u", "%02u", "%04u", "%X", "%8X", "%08X"})
        for (unsigned v : uns) expect_same(f, v);
    const long long wides[] = {0, 1, -1, 2147483647LL, 2147483648LL, -2147483649LL, 1234567890123LL,
                               9999999999LL, INT64_MAX, INT64_MIN};
    // The %ld formats take the same long long values, which works only where long is 64 bits wide
    // too.
    for (const char* f : {"%lld", "%10lld", "%-10lld", "%010lld", "%ld", "%10ld"})
        for (long long v : wides) expect_same(f, v);
    for (unsigned long v : {0ul, 0x1ul, 0xDEADBEEFul, 0xFFFFFFFFul, 0xFFFFFFFFFFFFFFFFul}) {
        expect_same("%08lX", v);
        expect_same("%lX", v);
        expect_same("%lu", v);
    }
    // Twelve characters fill %12s without padding; the 18 of the last string must come out whole,
    // since a width is only a minimum.
    for (const char* s : {"", "a", "abc", "12345678", "exactly12chr", "longer than twelve"})
        for (const char* f : {"%s", "%-12s", "%12s", "%4s", "%-8s|", "Extracting %s"}) expect_same(f, s);
}

#pragma GCC diagnostic pop

TEST(FormatText, SeveralArgumentsAndTruncationAsSnprintf) {
    char want[64], got[64];
    // One argument fetched with the wrong size would upset those after it. The full text is 64
    // characters, and 64 bytes hold 63 and the terminator, so the final G is cut from both.
    snprintf(want, sizeof want, "%10ld %10ld %u.%03u %s %08lX %4s %c%c%u%c", -5L, 123456789L, 1u, 7u,
             "80-01-01 00:00:00", 0xABCDEF12ul, "A-HR", 'B', '+', 3u, 'G');
    format_text(got, sizeof got, "%10ld %10ld %u.%03u %s %08lX %4s %c%c%u%c", -5L, 123456789L, 1u, 7u,
                "80-01-01 00:00:00", 0xABCDEF12ul, "A-HR", 'B', '+', 3u, 'G');
    EXPECT_STREQ(got, want);
    // The whole of abc-42 needs 7 bytes: size 1 stores only the terminator and size 6 gives abc-4.
    // The length returned is 6 each time, because snprintf counts what it would have written.
    for (size_t size : {1u, 2u, 5u, 6u, 7u}) {
        int want_length = snprintf(want, size, "%s-%d", "abc", 42);
        int got_length = format_text(got, size, "%s-%d", "abc", 42);
        EXPECT_STREQ(got, want) << size;
        EXPECT_EQ(got_length, want_length) << size;
    }
}

// What the program prints reaches the standard output once flushed, in
// order, however many buffers it fills.
TEST(OutPrintf, BufferedTextReachesStandardOutputWhole) {
    std::string long_text(10000, 'x');
    testing::internal::CaptureStdout();
    out_printf("Processing archive: %s\n", "A.EXE");
    out_printf("%s", long_text.c_str());
    out_char('!');
    // The flush has to come before the capture ends, or text still buffered would be absent from
    // it.
    out_flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Processing archive: A.EXE\n" + long_text + "!");
}

}  // namespace
