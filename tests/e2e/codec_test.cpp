// Compressed entries of every method, packed by the encoder and decoded by
// the real module: `t` checks them, `x` writes them, and the files must come
// back byte for byte. Data the encoder cannot shrink is stored instead.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "encode/encoder.h"
#include "support/harness.h"

namespace {

using vtest::Bytes;

Bytes random_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Words and punctuation in random order: text with the repeats of prose.
Bytes text_bytes(size_t size, uint32_t seed) {
    static const char* words[] = {"the ", "archive ", "window ", "entry ", "of ", "and ", "header ",
                                  "a ", "data, ", "module. ", "\n", "block ", "code ", "length "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < size) {
        for (const char* p = words[rng() % 14]; *p && b.size() < size; p++) b.push_back(static_cast<uint8_t>(*p));
    }
    return b;
}

// Records of little-endian numbers, zero fill and repeated tags: what tables
// in executables look like.
Bytes binary_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < size) {
        uint32_t v = rng() % 4096;
        for (int k = 0; k < 4; k++) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
        b.insert(b.end(), rng() % 8, 0);
        if (rng() % 4 == 0) b.insert(b.end(), {0x48, 0x8B, 0x45, static_cast<uint8_t>(rng() % 16)});
    }
    b.resize(size);
    return b;
}

// Runs of one byte, from 1 to far past the longest match, and a run that
// fills more than the window.
Bytes runs_bytes() {
    Bytes b;
    for (size_t len : {1, 2, 3, 4, 255, 256, 257, 258, 1000, 26623, 26624, 26625, 70000})
        b.insert(b.end(), len, static_cast<uint8_t>('a' + b.size() % 26));
    return b;
}

// Text, binary and a stretch of random bytes after one another.
Bytes megabytes() {
    Bytes b = text_bytes(1500000, 7);
    Bytes bin = binary_bytes(1500000, 8), noise = random_bytes(100000, 9);
    b.insert(b.end(), bin.begin(), bin.end());
    b.insert(b.end(), noise.begin(), noise.end());
    return b;
}

struct Kind {
    const char* name;
    Bytes (*make)();
    bool stored;  // too small or too random to shrink
};

const Kind kKinds[] = {
    {"empty", [] { return Bytes(); }, true},
    {"one_byte", [] { return Bytes{0x41}; }, true},
    {"runs", runs_bytes, false},
    {"random", [] { return random_bytes(100000, 3); }, true},
    {"text", [] { return text_bytes(300000, 4); }, false},
    {"binary", [] { return binary_bytes(300000, 5); }, false},
    {"window_less_one", [] { return text_bytes(26623, 6); }, false},
    {"window", [] { return text_bytes(26624, 6); }, false},
    {"window_plus_one", [] { return text_bytes(26625, 6); }, false},
    {"megabytes", megabytes, false},
};

class CodecRoundTrip : public ::testing::TestWithParam<std::tuple<int, Kind>> {};

TEST_P(CodecRoundTrip, TestAndExtractGiveTheDataBack) {
    const int method = std::get<0>(GetParam());
    const Kind& kind = std::get<1>(GetParam());
    const Bytes data = kind.make();
    const std::string name = std::string(kind.name) + ".dat";

    zof::Entry e = zof::make_packed_entry(name, data, method);
    ASSERT_EQ(e.header.method, kind.stored ? 0 : method);
    ASSERT_EQ(e.header.original_size, data.size());
    ASSERT_EQ(e.header.compressed_size, e.data.size());
    if (kind.stored)
        EXPECT_TRUE(e.data == data);
    else
        EXPECT_LT(e.data.size(), data.size());

    vtest::TempDir dir;
    std::string sfx = vtest::write_sfx(dir / "c.exe", zof::build_archive(zof::make_main_header("c.zof"), {e}));
    vtest::Result t = vtest::run_sfx(sfx, {"-t"}, "");
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_NE(t.out.find("Testing " + name), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("OK   \n"), std::string::npos) << t.out;
    EXPECT_EQ(t.out.find("error"), std::string::npos) << t.out;

    std::string work = dir / "work";
    ASSERT_EQ(mkdir(work.c_str(), 0777), 0);
    vtest::Run x;
    x.args = {"-x", "-y"};
    x.input = "y\n";
    x.cwd = work;
    vtest::Result r = vtest::run_sfx(sfx, x);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(vtest::read_file(work + "/" + name) == data) << r.out;
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<int, Kind>>& info) {
    return "method" + std::to_string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(MethodsAndData, CodecRoundTrip,
                         ::testing::Combine(::testing::Values(1, 2, 3), ::testing::ValuesIn(kKinds)), case_name);

}  // namespace
