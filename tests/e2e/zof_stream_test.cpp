// zof writes its output as it makes it: large stored files are copied from
// their files piece by piece and a sealed file is digested by reading it
// back. The file must be the one the writer's in-memory pieces give.
#include <random>

#include "e2e/zof_e2e.h"
#include "pack/seal.h"
#include "pack/whole_check.h"

namespace {

using namespace zofe2e;

// Bytes that do not compress.
std::string noise(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

// Files over the 1 MiB piece size, one not a whole number of pieces, with
// 5 MiB in all (more than the 4 MiB the output is written in), beside small
// and empty ones.
void make_large_tree(const std::string& root) {
    const std::pair<const char*, std::string> files[] = {
        {"/big.bin", noise((3u << 20) + 7, 1)},
        {"/exact.bin", noise(2u << 20, 2)},
        {"/small.txt", "a small file, read whole\n"},
        {"/empty", ""},
    };
    for (const auto& f : files) vtest::write_file(root + f.first, vtest::string_to_bytes(f.second));
}

Bytes pack(const std::string& src, const Strings& options) {
    vtest::TempDir work;
    Strings args = options;
    args.insert(args.end(), {"-q", "-C", src, work / "large.exe", "."});
    vtest::Result r = run_zof(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return vtest::read_file(work / "large.exe");
}

// Where two files first differ, for a readable failure.
std::string first_difference(const Bytes& a, const Bytes& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
    if (i == a.size() && i == b.size()) return "same";
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
           ", first difference at " + std::to_string(i);
}

TEST(ZofStream, StoredFilesAreTheBytesOfAnArchiveBuiltWhole) {
    vtest::TempDir src;
    make_large_tree(src.path());
    // A three-byte password: its cursor does not restart at each 1 MiB piece.
    for (const Strings& options : {Strings{"-m0"}, Strings{"-m0", "-p", "pwd", "--seed", "4"}}) {
        SCOPED_TRACE(::testing::PrintToString(options));
        Bytes made = pack(src.path(), options);
        const size_t archive_at = zof::find_main_header(made);
        ASSERT_NE(archive_at, std::string::npos);
        std::vector<ReadEntry> read = read_headers(made);
        ASSERT_EQ(read.size(), 5u);
        // Only what a header cannot be checked against (times and the
        // extension that carries them, drawn modifiers) is taken from the
        // file made; data, sizes and CRCs are
        // found again from the inputs.
        zof::HeaderFields main =
            zof::make_main_header(read[0].name, read[0].comment, read[0].modified_time);
        main.extended.push_back(zof::check_extension(0, 0));
        std::vector<zof::Entry> entries;
        for (size_t i = 1; i < read.size(); i++) {
            zof::Entry e = zof::make_stored_entry(
                read[i].name, vtest::read_file(src / read[i].name), read[i].modified_time);
            e.header.entry_flags = read[i].entry_flags;
            e.header.garble_modifier = read[i].garble_modifier;
            e.header.extended = read[i].extended;
            if (options.size() > 1) {
                EXPECT_EQ(e.header.entry_flags, kFlagGarbled);
                zof::garble(e.data.data(), e.data.size(), "pwd", e.header.garble_modifier);
            }
            entries.push_back(std::move(e));
        }
        Bytes whole(made.begin(), made.begin() + static_cast<ptrdiff_t>(archive_at));
        Bytes archive = zof::build_archive(main, entries);
        whole.insert(whole.end(), archive.begin(), archive.end());
        // The whole-file check, as streamed, is the one of the file made whole.
        ASSERT_TRUE(zof::fill_check(whole, archive_at));
        EXPECT_EQ(first_difference(made, whole), "same");
    }
}

TEST(ZofStream, SealedFileIsTheUnsealedOneSealedWhole) {
    vtest::TempDir src;
    make_large_tree(src.path());
    // Method 1 stores the noise, copied from its files as -m0 copies.
    for (const Strings& options : {Strings{"-m1"}, Strings{"-m0", "-p", "pwd", "--seed", "9"}}) {
        SCOPED_TRACE(::testing::PrintToString(options));
        Strings sealing = options;
        sealing.insert(sealing.end(), {"--seal", "Sealed as written"});
        Bytes sealed = pack(src.path(), sealing), whole = pack(src.path(), options);
        std::string error;
        ASSERT_TRUE(zof::seal_sfx(whole, "Sealed as written", error)) << error;
        EXPECT_EQ(first_difference(sealed, whole), "same");
    }
}

}  // namespace
