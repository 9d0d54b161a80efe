// The solid mode: one LZMA2 stream across the entries. zof --solid packs
// real trees that the real module extracts unchanged, entry by entry as well
// as whole; hostile streams, built chunk by chunk around liblzma's own
// output, end with a clear message and leave nothing behind.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>

#include "e2e/zof_e2e.h"
#include "pack/solid_stream.h"

namespace {

using namespace zofe2e;

Bytes text(size_t size, uint32_t seed) {
    static const char* words[] = {"solid ", "stream ", "entry ", "of ", "the ", "chunk ", "\n",
                                  "dictionary ", "module ", "header, "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < size)
        for (const char* p = words[rng() % 10]; *p && b.size() < size; p++) b.push_back(static_cast<uint8_t>(*p));
    return b;
}

Bytes noise(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An uncompressed LZMA2 chunk: control 0x01 (dictionary reset) or 0x02,
// the size less one, big-endian, then the bytes.
Bytes raw_chunk(bool reset, const Bytes& data) {
    size_t n = data.size() - 1;
    return join({static_cast<uint8_t>(reset ? 0x01 : 0x02), static_cast<uint8_t>(n >> 8),
                 static_cast<uint8_t>(n)},
                data);
}

// One entry of a hand-made solid archive: its original bytes and the part of
// the stream that stands for them.
struct Part {
    std::string name;
    Bytes original;
    Bytes stream;
};

// liblzma's parts for a row of contents, in one stream.
std::vector<Part> encoded(const std::vector<std::pair<std::string, Bytes>>& files) {
    zof::SolidEncoder encoder(6, false, 1u << 20);
    std::vector<Part> parts;
    for (const auto& f : files) {
        zof::Entry e = zof::make_stored_entry(f.first, f.second);
        std::string error;
        EXPECT_TRUE(encoder.encode(e, nullptr, error)) << error;
        parts.push_back({f.first, f.second, e.data});
    }
    return parts;
}

const uint32_t kEntryTime = zof::dos_time(2000, 1, 1, 12, 0, 0);

// The archive of the parts, the main header stating the dictionary byte
// (none when negative).
Bytes solid_archive(const std::vector<Part>& parts, int dictionary = 12, int wrong_crc_at = -1) {
    zof::HeaderFields main = zof::make_main_header("SOLID.ZOF");
    if (dictionary >= 0) main.extended.push_back(zof::solid_extension(static_cast<uint8_t>(dictionary)));
    std::vector<zof::Entry> entries;
    for (const Part& p : parts) {
        zof::Entry e = zof::make_stored_entry(p.name, p.original, kEntryTime);
        e.header.method = kMethodSolid;
        e.header.compressed_size = static_cast<uint32_t>(p.stream.size());
        e.data = p.stream;
        if (static_cast<int>(entries.size()) == wrong_crc_at) e.header.original_crc ^= 1;
        entries.push_back(e);
    }
    return zof::build_archive(main, entries);
}

const char kBad[] = "Bad file data";

// Runs the file with args in the directory out.
vtest::Result run_in(const std::string& sfx, const std::string& out, const Strings& args) {
    vtest::Run run;
    run.args = args;
    run.cwd = out;
    return vtest::run_sfx(sfx, run);
}

// Three entries, the second the victim of each fault below: A and B share
// text, so that B's part reaches back into A's bytes.
std::vector<Part> three_parts() {
    Bytes a = text(20000, 1);
    return encoded({{"A.TXT", a}, {"B.TXT", join(text(3000, 2), a)}, {"C.TXT", text(5000, 3)}});
}

struct StreamCase {
    const char* what;
    std::vector<Part> parts;
    int dictionary;
    const char* last_line;  // of a test run
    Strings extracted;      // what an extraction leaves
};

std::vector<StreamCase> stream_cases() {
    std::vector<StreamCase> cases;
    const Strings all = {"A.TXT", "B.TXT", "C.TXT"}, first = {"A.TXT"};
    auto add = [&](const char* what, const std::function<void(std::vector<Part>&)>& change,
                   const char* last_line, Strings extracted, int dictionary = 12) {
        std::vector<Part> parts = three_parts();
        change(parts);
        cases.push_back({what, parts, dictionary, last_line, extracted});
    };
    add("liblzma's stream", [](std::vector<Part>&) {}, "     3 file(s)", all);
    // What another writer may send: uncompressed chunks, a dictionary reset
    // at an entry, the end marker as an entry's last byte.
    add("uncompressed chunks, a reset, the end marker", [](std::vector<Part>& p) {
        Bytes head = text(100, 4), rest = text(70000, 5);  // a chunk holds 65536 at most
        p[1].original = join(head, rest);
        p[1].stream = join(raw_chunk(true, head),
                           join(raw_chunk(false, Bytes(rest.begin(), rest.begin() + 65536)),
                                raw_chunk(false, Bytes(rest.begin() + 65536, rest.end()))));
        p[2].stream = join(raw_chunk(false, p[2].original), {0x00});
    }, "     3 file(s)", all);
    add("a chunk that runs past its entry", [](std::vector<Part>& p) {
        p[1].stream.resize(p[1].stream.size() - 7);
    }, kBad, first);
    add("a dictionary reset in the middle, the old state going on behind it", [](std::vector<Part>& p) {
        p[1].original = join({'Z'}, p[1].original);
        p[1].stream = join(raw_chunk(true, {'Z'}), p[1].stream);
    }, kBad, first);
    // B repeats A, 6000 bytes back: past a 4 KiB dictionary.
    add("distances past the dictionary stated", [](std::vector<Part>& p) {
        p = encoded({{"A.TXT", noise(6000, 1)}, {"B.TXT", noise(6000, 1)}, {"C.TXT", text(5000, 3)}});
    }, kBad, first, 0);
    add("output past the entry's size", [](std::vector<Part>& p) { p[1].original.pop_back(); }, kBad, first);
    add("output short of the entry's size", [](std::vector<Part>& p) { p[1].original.push_back('x'); },
        kBad, first);
    add("an unknown control byte", [](std::vector<Part>& p) { p[1].stream[0] = 0x03; }, kBad, first);
    add("a stream that does not reset the dictionary first", [](std::vector<Part>& p) {
        p[0].stream[0] = 0x80;
    }, kBad, {});
    add("an LZMA chunk shorter than the range coder's start", [](std::vector<Part>& p) {
        p[0].stream[3] = 0x00;
        p[0].stream[4] = 0x02;
    }, kBad, {});
    add("bytes behind the end marker", [](std::vector<Part>& p) {
        p[2].stream = join(join(raw_chunk(false, p[2].original), {0x00}), raw_chunk(false, {'x'}));
    }, kBad, {"A.TXT", "B.TXT"});
    add("no stream parameters stated", [](std::vector<Part>&) {}, kBad, {}, -1);
    add("a dictionary over 64 MiB stated", [](std::vector<Part>&) {}, kBad, {}, kSolidMaxDictionary + 1);
    return cases;
}

// Every fault ends the run at the entry it is in, with the one message of
// bad data; the file being written is removed, the ones before stay, and
// nothing is written anywhere else.
TEST(SolidStreams, HostileStreamsEndCleanly) {
    for (const StreamCase& c : stream_cases()) {
        SCOPED_TRACE(c.what);
        vtest::TempDir dir, out;
        std::string sfx = vtest::write_sfx(dir / "s.exe", solid_archive(c.parts, c.dictionary), true);
        vtest::Result t = vtest::run_sfx(sfx, {"-t", "-y"});
        Strings ls = vtest::lines(t.out);
        ASSERT_FALSE(ls.empty());
        EXPECT_EQ(ls.back(), c.last_line) << t.out;
        EXPECT_EQ(t.status, std::string(c.last_line) == kBad ? 1 : 0);
        vtest::Result x = run_in(sfx, out.path(), {"-x", "-y"});
        EXPECT_EQ(x.status, t.status);
        EXPECT_EQ(names_in(out.path()), c.extracted);
        for (const Part& p : c.parts)
            if (std::find(c.extracted.begin(), c.extracted.end(), p.name) != c.extracted.end() &&
                std::string(c.last_line) != kBad)
                EXPECT_EQ(vtest::read_file(out / p.name), p.original) << p.name;
        // Listing decodes nothing: every fault lists as well as a good file.
        vtest::Result l = vtest::run_sfx(sfx, {"-l"});
        EXPECT_EQ(l.status, 0) << l.out;
    }
}

TEST(SolidStreams, ACrcThatDoesNotMatchIsADataErrorAndThePassGoesOn) {
    std::vector<Part> parts = three_parts();
    Bytes archive = solid_archive(parts, 12, 1);
    vtest::TempDir dir;
    std::string sfx = vtest::write_sfx(dir / "s.exe", archive, true);
    vtest::Result t = vtest::run_sfx(sfx, {"-t", "-y", "-i"});
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.out.find("Testing B.TXT\n     23000 bytes, Data error!\nTesting C.TXT\n      5000 bytes, OK"),
              std::string::npos)
        << t.out;
}

// Entries that are not wanted are decoded into the dictionary all the same:
// each file from the middle comes back whole, whatever was left out before.
TEST(SolidStreams, SelectionAndOverwriteRulesStillDecodeWhatIsPassedOver) {
    std::vector<Part> parts = three_parts();
    vtest::TempDir dir;
    std::string sfx = vtest::write_sfx(dir / "s.exe", solid_archive(parts), true);
    for (const Part& p : parts) {
        vtest::TempDir out;
        vtest::Result r = run_in(sfx, out.path(), {"-x", "-y", p.name});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(names_in(out.path()), Strings{p.name});
        EXPECT_EQ(vtest::read_file(out / p.name), p.original) << p.name;
    }
    // A is there and new (n, f and u keep it), B is there and old (f and u
    // replace it), C is missing (f does not make it); a null text is the
    // entry's own.
    struct Rule {
        const char* switches;
        const char* a;
        const char* b;
        bool c_made;
    } rules[] = {{"-n", "mine\n", "old\n", true}, {"-f", "mine\n", nullptr, false},
                 {"-u", "mine\n", nullptr, true}};
    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.switches);
        vtest::TempDir out;
        vtest::write_file(out / "A.TXT", vtest::string_to_bytes("mine\n"));
        vtest::write_file(out / "B.TXT", vtest::string_to_bytes("old\n"));
        vtest::set_mtime(out / "B.TXT", zof::dos_time(1990, 1, 1, 0, 0, 0));
        vtest::Result r = run_in(sfx, out.path(), {"-x", "-y", rule.switches});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(vtest::read_file(out / "A.TXT"),
                  rule.a ? vtest::string_to_bytes(rule.a) : parts[0].original);
        EXPECT_EQ(vtest::read_file(out / "B.TXT"),
                  rule.b ? vtest::string_to_bytes(rule.b) : parts[1].original);
        if (rule.c_made)
            EXPECT_EQ(vtest::read_file(out / "C.TXT"), parts[2].original);
        else
            EXPECT_EQ(access((out / "C.TXT").c_str(), F_OK), -1);
    }
}

// Each module reads the methods of its own decoders: the base module a
// solid entry, the solid module a method-1 one, is skipped before anything
// is opened for it and counted as an error, and every other entry of the
// archive is extracted or tested as usual.
TEST(SolidModules, EachRefusesTheMethodsItHasNoDecoderFor) {
    if (vtest::uses_test_entry()) GTEST_SKIP() << "the test entry carries both decoders";
    std::vector<Part> parts = three_parts();
    Bytes stored_text = text(700, 9), packed_text = text(9000, 10);
    Bytes solid = solid_archive(parts);
    zof::HeaderFields main = zof::make_main_header("MIXED.ZOF");
    Bytes mixed = zof::build_archive(main, {zof::make_stored_entry("S.TXT", stored_text, kEntryTime),
                                            zof::make_packed_entry("M1.TXT", packed_text, 1, kEntryTime)});
    struct Case {
        const char* what;
        const Bytes& archive;
        bool solid_module;
        Strings refused;  // with the method of each
        unsigned method;
        Strings extracted;
    } cases[] = {
        {"the base module and solid entries", solid, false, {"A.TXT", "B.TXT", "C.TXT"}, 6, {}},
        {"the solid module and a method-1 entry", mixed, true, {"M1.TXT"}, 1, {"S.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vtest::TempDir top;
        ASSERT_EQ(mkdir((top / "out").c_str(), 0755), 0);
        std::string sfx = vtest::write_sfx(top / "s.exe", c.archive, c.solid_module);
        for (const char* command : {"-x", "-t"}) {
            SCOPED_TRACE(command);
            vtest::Result r = run_in(sfx, top / "out", {command, "-y"});
            EXPECT_EQ(r.status, 1) << r.out;
            for (const std::string& name : c.refused)
                EXPECT_NE(r.out.find("Unknown method " + std::to_string(c.method) + ", Skipped " + name + "\n"),
                          std::string::npos)
                    << r.out;
            EXPECT_NE(r.out.find(std::to_string(c.refused.size()) + " error(s)"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("Bad file data"), std::string::npos) << r.out;
            EXPECT_EQ(names_in(top / "out"), c.extracted);
            EXPECT_EQ(names_in(top.path()), (Strings{"out", "s.exe"}));
        }
        if (!c.extracted.empty()) EXPECT_EQ(vtest::read_file(top / "out/S.TXT"), stored_text);
        // Listing reads every header, whatever the method.
        vtest::Result l = vtest::run_sfx(sfx, {"-l"});
        EXPECT_EQ(l.status, 0) << l.out;
    }
}

// A program of the host, which every Debian machine has.
const char kProgram[] = "/usr/bin/tar";

// zof --solid on real trees: what the tree holds comes back, and the rest of
// the module's features work on it as on any archive.
class SolidPack : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tree_ = new vtest::TempDir;
        std::string root = *tree_ / "tree";
        // Some 150 real headers of many sizes, in four directories.
        has_tree_ = mkdir(root.c_str(), 0755) == 0;
        for (const char* from : {"netfilter", "usb", "can", "netfilter_ipv4"}) {
            std::string copy = "cp -a /usr/include/linux/" + std::string(from) + " '" + root + "/'";
            has_tree_ = has_tree_ && std::system(copy.c_str()) == 0;
        }
        mkdir((root + "/empty dir").c_str(), 0755);
        vtest::write_file(root + "/zero", {});
        vtest::write_file(root + "/setup.sh", vtest::string_to_bytes("#!/bin/sh\necho installed $1\n"), true);
        chmod((root + "/setup.sh").c_str(), 0755);
        vtest::write_file(root + "/big.bin", join(noise(600000, 9), noise(600000, 9)));
        symlink("big.bin", (root + "/link").c_str());
        // Programs for the branch filter: one small, one over the MiB that
        // the packer reads in pieces (a program repeated).
        vtest::write_file(root + "/prog", vtest::read_file(kProgram), true);
        Bytes large;
        while (large.size() < (5u << 18)) large = join(large, vtest::read_file(kProgram));
        vtest::write_file(root + "/large prog", large, true);
    }
    static void TearDownTestSuite() {
        delete tree_;
        tree_ = nullptr;
    }
    static std::string packed(const Strings& options, const std::string& name) {
        std::string sfx = *tree_ / name;
        Strings args = options;
        for (const char* a : {"-q", "-f", "-C"}) args.push_back(a);
        args.push_back(*tree_ / "tree");
        args.push_back(sfx);
        args.push_back(".");
        vtest::Result r = run_zof(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return sfx;
    }
    static vtest::TempDir* tree_;
    static bool has_tree_;
};

vtest::TempDir* SolidPack::tree_ = nullptr;
bool SolidPack::has_tree_ = false;

TEST_F(SolidPack, TreesComeBackWithLinksModesAndTimes) {
    ASSERT_TRUE(has_tree_);
    std::string sfx = packed({"--solid=1"}, "s1.run");
    vtest::TempDir out;
    vtest::Result r = run_in(sfx, out.path(), {"-x", "-y"});
    EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    expect_same_tree(*tree_ / "tree", out.path());
    char target[64] = {};
    EXPECT_EQ(readlink((out / "link").c_str(), target, sizeof target - 1), 7);
    EXPECT_STREQ(target, "big.bin");
    struct stat st;
    ASSERT_EQ(stat((out / "setup.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0111u);

    std::vector<ReadEntry> headers = read_headers(vtest::read_file(sfx));
    ASSERT_GT(headers.size(), 100u);
    Bytes stated = zof::solid_extension(zof::solid_dictionary_byte(1));
    // The whole-file check first, then the solid stream's parameters.
    ASSERT_EQ(headers[0].extended.size(), 2u);
    EXPECT_EQ(Bytes(headers[0].extended[1].begin(), headers[0].extended[1].begin() + 4),
              Bytes(stated.begin(), stated.begin() + 4));
    // The x86 branch filter goes with x86 programs into files for x86-64.
    bool x86 = zof::module_machine(vtest::module_bytes()) == "x86_64" ||
               (vtest::uses_test_entry() && zof::native_arch() == "x86_64");
    bool program = zof::is_x86_program(vtest::read_file(kProgram).data(), 20);
    for (size_t i = 1; i < headers.size(); i++) {
        const ReadEntry& h = headers[i];
        SCOPED_TRACE(h.name);
        bool stored = h.entry_type == kTypeDirectory || h.name == "link" || h.original_size == 0;
        bool filtered = x86 && program && (h.name == "prog" || h.name == "large prog");
        EXPECT_EQ(h.method, stored ? kMethodStored : filtered ? kMethodSolidX86 : kMethodSolid);
    }
}

TEST_F(SolidPack, SmallerThanEveryOtherMethodAndTheSameBytesEachTime) {
    ASSERT_TRUE(has_tree_);
    // The same name in another directory: the name is in the main header.
    mkdir((*tree_ / "again").c_str(), 0755);
    std::string solid = packed({"--solid"}, "s.run"), again = packed({"--solid"}, "again/s.run");
    std::string m1 = packed({"-m1"}, "m1.run");
    Bytes s = vtest::read_file(solid);
    EXPECT_EQ(s, vtest::read_file(again));
    // The noise repeats 600,000 bytes back: only the solid stream's
    // dictionary reaches it.
    EXPECT_LT(s.size() * 10, vtest::read_file(m1).size() * 8);
    vtest::Result t = vtest::run_sfx(solid, {"-t", "-y"});
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.out.find("Data error"), std::string::npos);
}

TEST_F(SolidPack, PasswordsSealsAndInstallersWorkAsOnAnyArchive) {
    ASSERT_TRUE(has_tree_);
    std::string sfx = packed({"--solid=0", "-p", "secret", "--seed", "5", "--seal", "Solid and sealed",
                              "--run", "setup.sh", "--run-arg", "here"},
                             "p.run");
    vtest::TempDir out;
    vtest::Result r = run_in(sfx, out.path(), {"-y", "-gsecret"});
    EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_NE(r.out.find("Valid envelope!"), std::string::npos);
    EXPECT_NE(r.out.find("installed here\n"), std::string::npos);
    expect_same_tree(*tree_ / "tree", out.path());

    // Without the password every entry is left out, and counted.
    vtest::Result none = vtest::run_sfx(sfx, {"-t", "-y"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out.find("bytes, OK"), std::string::npos);
    EXPECT_NE(none.out.find("File is encrypted, Skipped"), std::string::npos);
    // A wrong one unscrambles into no stream at all.
    vtest::Result wrong = vtest::run_sfx(sfx, {"-t", "-y", "-gwrong"});
    EXPECT_EQ(wrong.status, 1);
}

TEST(SolidOptions, LevelsAndWrongValues) {
    vtest::TempDir dir;
    vtest::write_file(dir / "a.txt", text(5000, 7));
    struct Case {
        const char* option;
        int status;
    } cases[] = {{"--solid", 0}, {"--solid=0", 0}, {"--solid=6e", 0}, {"--solid=10", 2},
                 {"--solid=x", 2}, {"--solid=9ee", 2}};
    for (const Case& c : cases) {
        vtest::Result r = run_zof({"-q", "-f", c.option, "-C", dir.path(), dir / "a.run", "a.txt"});
        EXPECT_EQ(r.status, c.status) << c.option << r.err;
        if (c.status != 0) continue;
        vtest::Result t = vtest::run_sfx(dir / "a.run", {"-t", "-y"});
        EXPECT_EQ(t.status, 0) << c.option;
    }
}

}  // namespace
