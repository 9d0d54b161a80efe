// A damaged or cut download: a file made by zof, damaged or cut anywhere, over
// a good extraction of itself. Every run that writes or tests ends before
// its first entry with one message and status 1, and nothing on disk is
// written or changed; switch s still takes out what is whole.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>

#include "e2e/zof_e2e.h"
#include "pack/seal.h"
#include "pack/whole_check.h"

namespace {

using namespace zofe2e;
using vtest::Result;
using vtest::TempDir;

const char kDamaged[] = "\nThis file is damaged or incomplete: nothing was extracted.\n";

Bytes noise(size_t size, uint32_t seed) {
    Bytes b(size);
    for (uint8_t& v : b) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<uint8_t>(seed >> 23);
    }
    return b;
}

size_t find(const Bytes& file, const Bytes& what) {
    auto at = std::search(file.begin(), file.end(), what.begin(), what.end());
    EXPECT_NE(at, file.end());
    return static_cast<size_t>(at - file.begin());
}

// Every name under a directory with what shows a write to it: its inode (a
// replacement is a new file) and its change time.
std::map<std::string, std::pair<ino_t, long long>> identities(const std::string& dir) {
    std::map<std::string, std::pair<ino_t, long long>> out;
    for (const auto& n : snapshot(dir)) {
        struct stat st;
        EXPECT_EQ(lstat((dir + "/" + n.first).c_str(), &st), 0);
        out[n.first] = {st.st_ino, st.st_ctim.tv_sec * 1000000000ll + st.st_ctim.tv_nsec};
    }
    return out;
}

// An installer as a user downloads it: a program that does not compress
// (stored), a text that does, in directories; sealed or not.
struct Download {
    TempDir dir;
    Bytes program = noise(300000, 7);
    Bytes file;
    std::string path = dir / "app.run";

    explicit Download(bool sealed) {
        std::string src = dir / "src";
        mkdir(src.c_str(), 0755);
        mkdir((src + "/bin").c_str(), 0755);
        mkdir((src + "/docs").c_str(), 0755);
        vtest::write_file(src + "/bin/tool", program, true);
        std::string text;
        for (int i = 0; i < 4000; i++) text += "line " + std::to_string(i % 97) + " of the manual\n";
        vtest::write_file(src + "/docs/manual.txt", vtest::string_to_bytes(text));
        Strings args = {"-q", "-f", "-C", src, path, "."};
        if (sealed) args.insert(args.begin(), {"--seal", "The app's makers"});
        Result r = run_zof(args);
        EXPECT_EQ(r.status, 0) << r.err;
        file = vtest::read_file(path);
    }
    size_t main_at() const { return zof::find_main_header(file); }
};

struct Damage {
    const char* what;
    std::function<Bytes(const Download&)> make;
    const char* ending;  // how the run ends
};

std::vector<Damage> damages(bool sealed) {
    std::vector<Damage> out = {
        // The scan then finds no main header, nor takes an entry header for one.
        {"a bit of the main header", [](const Download& d) { return vtest::damage::flip(d.file, d.main_at() + 12, 0x01); },
         "\nBad archive header\n"},
        {"a bit of the check itself",
         [](const Download& d) { return vtest::damage::flip(d.file, zof::find_check(d.file, d.main_at()) + 6, 0x01); },
         kDamaged},
        {"a bit of an entry's name",
         [](const Download& d) { return vtest::damage::flip(d.file, find(d.file, vtest::string_to_bytes("docs\\manual")) + 2, 0x01); },
         kDamaged},
        {"a bit in the middle of an entry's data",
         [](const Download& d) { return vtest::damage::flip(d.file, find(d.file, Bytes(d.program.begin(), d.program.begin() + 64)) + 150000, 0x04); },
         kDamaged},
        {"eight bytes of an entry's data",
         [](const Download& d) {
             Bytes f = d.file;
             size_t at = find(f, Bytes(d.program.begin(), d.program.begin() + 64)) + 1000;
             for (size_t i = 0; i < 8; i++) f[at + i * 4096] ^= 0x55;
             return f;
         },
         kDamaged},
        {"the last byte", [](const Download& d) { return vtest::damage::flip(d.file, d.file.size() - 1, 0x80); }, kDamaged},
        {"cut inside the main header", [](const Download& d) { return vtest::damage::truncate(d.file, d.main_at() + 20); },
         "\nCan't read file!  Damaged file?\n"},
        {"cut behind the main header",
         [](const Download& d) { return vtest::damage::truncate(d.file, zof::find_check(d.file, d.main_at()) + 40); },
         kDamaged},
        {"cut in an entry's data", [](const Download& d) { return vtest::damage::truncate(d.file, d.file.size() / 2); }, kDamaged},
        {"cut by one byte", [](const Download& d) { return vtest::damage::truncate(d.file, d.file.size() - 1); }, kDamaged},
    };
    if (sealed) {
        out.push_back({"a bit of the envelope's text",
                       [](const Download& d) { return vtest::damage::flip(d.file, d.file.size() - kEnvelopeSize + kEnvelopeTextOffset, 0x01); },
                       kDamaged});
        out.push_back({"a bit of the envelope's check word",
                       [](const Download& d) { return vtest::damage::flip(d.file, d.file.size() - 2, 0x01); }, kDamaged});
        out.push_back({"cut before the envelope",
                       [](const Download& d) { return vtest::damage::truncate(d.file, d.file.size() - kEnvelopeSize); },
                       kDamaged});
    }
    return out;
}

TEST(DamagedFile, NothingIsWrittenOrChangedAndOneMessageEndsTheRun) {
    for (bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "unsealed");
        Download d(sealed);
        std::string work = d.dir / "work";
        mkdir(work.c_str(), 0755);
        vtest::Run good;
        good.args = {"-x", "-y"};
        good.cwd = work;
        Result first = vtest::run_sfx(d.path, good);
        ASSERT_EQ(first.status, 0) << first.out;
        const auto before = snapshot(work);
        const auto ids = identities(work);
        ASSERT_EQ(before.size(), 4u);

        for (const Damage& damage : damages(sealed)) {
            SCOPED_TRACE(damage.what);
            vtest::write_file(d.path, damage.make(d), true);
            for (const Strings& args : {Strings{"-x", "-y"}, Strings{"-e", "-y"}, Strings{"-y"}, Strings{"-t"},
                                        Strings{"-x", "-y", "new/"}, Strings{"-x"}}) {
                SCOPED_TRACE(::testing::PrintToString(args));
                vtest::Run r;
                r.args = args;
                r.cwd = work;
                r.input = "y\ny\ny\ny\n";
                Result res = vtest::run_sfx(d.path, r);
                EXPECT_EQ(res.status, 1);
                EXPECT_EQ(res.term_signal, 0);
                const std::string& out = res.out;
                EXPECT_TRUE(out.size() >= strlen(damage.ending) &&
                            out.compare(out.size() - strlen(damage.ending), std::string::npos, damage.ending) == 0)
                    << out;
                EXPECT_EQ(out.find("Extracting"), std::string::npos) << out;
                EXPECT_EQ(out.find("Testing"), std::string::npos) << out;
                EXPECT_EQ(out.find("Verifying"), std::string::npos) << "the envelope is checked after the file";
                // The message's empty line is the only one behind the banner's.
                EXPECT_EQ(out.find("\n\n", out.find("Processing archive")), out.size() - strlen(damage.ending) - 1)
                    << "one message";
                auto after = snapshot(work);
                EXPECT_EQ(after.size(), before.size());
                for (const auto& b : before) {
                    auto a = after.find(b.first);
                    ASSERT_NE(a, after.end()) << b.first;
                    EXPECT_EQ(a->second.data, b.second.data) << b.first;
                    EXPECT_EQ(a->second.mode, b.second.mode) << b.first;
                }
                EXPECT_EQ(identities(work), ids) << "a file was written";
            }
            // A listing reads no data: it lists what its headers show (a
            // sealed file's envelope still stops it, after a pause).
            if (!sealed && std::string(damage.ending) == kDamaged) {
                Result list = vtest::run_sfx(d.path, {"-l"});
                EXPECT_EQ(list.out.find("damaged or incomplete"), std::string::npos) << list.out;
            }
        }
    }
}

// The intact file prints what a file without the check prints: the check
// says nothing when it holds.
TEST(DamagedFile, AnIntactFilePrintsNothingMoreThanAFileWithoutTheCheck) {
    for (bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "unsealed");
        Download d(sealed);
        for (const Strings& args : {Strings{"-t"}, Strings{"-x", "-y", "out/"}, Strings{"-l"}}) {
            SCOPED_TRACE(::testing::PrintToString(args));
            Result with = vtest::run_sfx(d.path, args);
            EXPECT_EQ(with.status, 0) << with.out;
            EXPECT_EQ(with.out.find("damaged"), std::string::npos);
            EXPECT_NE(with.out.find(args[0] == "-l" ? "     4 files " : "     4 file(s)\n"), std::string::npos) << with.out;
            if (sealed) EXPECT_NE(with.out.find("Valid envelope!\n"), std::string::npos);
        }
    }
}

// Switch s skips the check (and the envelope's): what is whole comes out,
// the damaged entry is reported and counted as without the check.
TEST(DamagedFile, SwitchSTakesOutWhatIsWhole) {
    Download d(false);
    size_t at = find(d.file, Bytes(d.program.begin(), d.program.begin() + 64)) + 150000;
    vtest::write_file(d.path, vtest::damage::flip(d.file, at, 0x04), true);
    std::string work = d.dir / "work";
    mkdir(work.c_str(), 0755);
    vtest::Run r;
    r.args = {"-x", "-y", "-s"};
    r.cwd = work;
    Result res = vtest::run_sfx(d.path, r);
    EXPECT_EQ(res.status, 1);
    EXPECT_NE(res.out.find("Data error!\n"), std::string::npos) << res.out;
    EXPECT_NE(res.out.find("\nFound     1 error(s)!\n"), std::string::npos) << res.out;
    EXPECT_EQ(res.out.find("damaged or incomplete"), std::string::npos);
    EXPECT_EQ(vtest::read_file(work + "/docs/manual.txt"), vtest::read_file(d.dir / "src/docs/manual.txt"));
}

// The check covers the envelope, whose digest covers the check: the sealed
// file's check is the unsealed one's extended over the envelope, and any
// envelope block that ends in its own check word leaves it as stored.
TEST(DamagedFile, TheCheckOfASealedFileHoldsForItsEnvelope) {
    Download d(true);
    const size_t main_at = d.main_at();
    Bytes refilled = d.file;
    ASSERT_TRUE(zof::fill_check(refilled, main_at));
    EXPECT_TRUE(refilled == d.file) << "the check over the file as written, envelope included";
    Bytes other = d.file;
    uint8_t* block = other.data() + other.size() - kEnvelopeSize;
    for (int i = 0; i < kEnvelopeCheckOffset; i++) block[i] = static_cast<uint8_t>(i * 37 + 1);
    uint32_t word = crc32_block(0xFFFFFFFFu, block, kEnvelopeCheckOffset);
    for (int i = 0; i < 4; i++) block[kEnvelopeCheckOffset + i] = static_cast<uint8_t>(word >> (8 * i));
    Bytes refilled_other = other;
    ASSERT_TRUE(zof::fill_check(refilled_other, main_at));
    EXPECT_TRUE(std::equal(refilled_other.begin(), refilled_other.begin() + static_cast<ptrdiff_t>(main_at) + 200,
                           d.file.begin()))
        << "another valid block gives the same check";
}

}  // namespace
