// Large files as the packer writes them, read by the real module: streams
// made in pieces on several threads, a file whose sample does not shrink
// stored whole, and what the format cannot hold (named pipes, sockets,
// devices) passed over with a warning.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "e2e/zof_e2e.h"

namespace {

using namespace zofe2e;

Bytes text(size_t size, uint32_t seed) {
    static const char* const words[] = {"large ", "file ", "in ", "pieces ", "window ", "the ",
                                        "stream ", "of ", "blocks\n", "joined ", "bits "};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        const char* w = words[rng() % (sizeof words / sizeof *words)];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(size);
    return out;
}

using vtest::noise;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const ReadEntry& entry_named(const std::vector<ReadEntry>& entries, const std::string& name) {
    for (const ReadEntry& e : entries)
        if (e.name == name) return e;
    static const ReadEntry none{};
    ADD_FAILURE() << "no entry " << name;
    return none;
}

// Packs everything in src with the options into a file in work; its
// entries as written, none when zof failed.
std::vector<ReadEntry> pack_tree(const std::string& src, const Strings& options, const vtest::TempDir& work) {
    Strings args = options;
    args.insert(args.end(), {"-C", src, work / "big.exe", "."});
    vtest::Result packed = run_zof(args);
    EXPECT_EQ(packed.status, 0) << packed.err;
    return packed.status == 0 ? read_headers(vtest::read_file(work / "big.exe")) : std::vector<ReadEntry>();
}

// The module extracts what pack_tree packed as it was (with the password of
// "-p secret" when the options hold one).
void expect_extracted(const std::string& src, const Strings& options, const vtest::TempDir& work) {
    vtest::Run run;
    run.args = {"-x", "-y"};
    if (std::find(options.begin(), options.end(), "-p") != options.end()) run.args.push_back("-gsecret");
    run.args.push_back(work / "out/");
    vtest::Result r = vtest::run_sfx(work / "big.exe", run);
    EXPECT_EQ(r.status, 0) << r.out;
    expect_same_tree(src, work / "out");
}

TEST(ZofPieces, LargeFilesRoundTripThroughTheModule) {
    vtest::TempDir src;
    // Text, noise in pieces of its own, text again: compressed, its noisy
    // pieces as literals.
    vtest::write_file(src / "mixed.dat", cat({text(1200000, 1), noise(1100000, 2), text(700000, 3)}));
    // Noise throughout: the sample does not shrink, the file is stored.
    vtest::write_file(src / "noise.bin", noise(1500000, 4));
    vtest::write_file(src / "text.txt", text(1400000, 5));
    vtest::write_file(src / "small.txt", text(3000, 6));
    for (const Strings& options : {Strings{"-m1"}, Strings{"-m2"}, Strings{"-m3", "-p", "secret", "--seed", "3"}}) {
        SCOPED_TRACE(::testing::PrintToString(options));
        vtest::TempDir work;
        std::vector<ReadEntry> entries = pack_tree(src.path(), options, work);
        const int method = options[0][2] - '0';
        for (const char* name : {"mixed.dat", "text.txt"}) {
            const ReadEntry& e = entry_named(entries, name);
            EXPECT_EQ(e.method, method) << name;
            EXPECT_LT(e.compressed_size, e.original_size) << name;
        }
        const ReadEntry& stored = entry_named(entries, "noise.bin");
        EXPECT_EQ(stored.method, 0);
        EXPECT_EQ(stored.compressed_size, 1500000u);
        expect_extracted(src.path(), options, work);
    }
}

// A few zero bytes at the start let the file's sample shrink, so it is made
// in pieces; the code descriptions of the noise after them cost more than
// the zeros save, so the stream is cut off again and the file stored; what
// follows it is written behind.
TEST(ZofPieces, AStreamNoSmallerThanItsFileIsStoredAfterAll) {
    vtest::TempDir src;
    const Bytes data = cat({Bytes(200, 0), noise(3000000, 10)});
    vtest::write_file(src / "a-almost-noise.bin", data);
    vtest::write_file(src / "z-after.txt", text(5000, 11));
    for (const Strings& options : {Strings{"-m1"}, Strings{"-m3", "-p", "secret", "--seed", "4"}}) {
        SCOPED_TRACE(::testing::PrintToString(options));
        vtest::TempDir work;
        const std::vector<ReadEntry> entries = pack_tree(src.path(), options, work);
        const ReadEntry& stored = entry_named(entries, "a-almost-noise.bin");
        EXPECT_EQ(stored.method, 0);
        EXPECT_EQ(stored.compressed_size, data.size());
        EXPECT_EQ(stored.original_size, data.size());
        expect_extracted(src.path(), options, work);
    }
}

TEST(ZofPieces, PipesSocketsAndDevicesArePassedOverWithAWarning) {
    vtest::TempDir top;
    std::string in = top / "in";
    ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
    vtest::write_file(in + "/a.txt", text(100, 7));
    ASSERT_EQ(mkfifo((in + "/pipe").c_str(), 0644), 0);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::string path = in + "/sock";
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(s, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
    close(s);
    vtest::write_file(in + "/z.txt", text(100, 8));

    vtest::Result r = run_zof({"-C", in, top / "out.exe", ".", "/dev/null"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "zof: warning: " + in + "/./pipe: not packed: named pipe\n"
                     "zof: warning: " + in + "/./sock: not packed: socket\n"
                     "zof: warning: /dev/null: leading '/' and '..' removed from stored names\n"
                     "zof: warning: /dev/null: not packed: character device\n");
    vtest::Result listed = vtest::run_sfx(top / "out.exe", {"-l"});
    EXPECT_EQ(listed.status, 0) << listed.out;
    EXPECT_NE(listed.out.find("a.txt"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("z.txt"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("pipe"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("sock"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("     2 files "), std::string::npos) << listed.out;

    // Quiet: no warning, the same archive.
    r = run_zof({"-q", "-f", "-C", in, top / "out.exe", ".", "/dev/null"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace
