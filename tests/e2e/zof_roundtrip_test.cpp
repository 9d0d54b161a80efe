// zof packs real trees; the real module extracts them unchanged.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "e2e/zof_e2e.h"

namespace {

using namespace zofe2e;

// A part of the system headers: some 1500 real files of many sizes.
const char* const kHeaderTrees[] = {"/usr/include/linux", "/usr/include/c++"};

// Sets access and modification time alike, with no fraction of a second. A symbolic link is
// changed itself, not the file it points to.
void set_time(const std::string& path, time_t t) {
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The awkward cases: empty directories (nested too), read-only files, names
// with spaces and bytes above 0x7F, an empty file, one just over the 26624
// chunk, odd seconds.
void make_small_tree(const std::string& root) {
    // The empty string stands for the root itself. Parents come before their children, since mkdir
    // makes one level only.
    for (const char* d :
         {"", "/empty", "/outer", "/outer/inner", "/with space", "/caf\xe9", "/caf\xe9/sub dir"})
        ASSERT_EQ(mkdir((root + d).c_str(), 0755), 0) << d;
    std::string chunk;
    // The phrase has 13 characters, and i / 997 shifts them by one more every 997 bytes, from 0 up
    // to 26, so the text changes along the file. At i = 997 the index is 9 and the 'c' there
    // becomes 'd'.
    for (int i = 0; i < 26625; i++) chunk += static_cast<char>("VODODO packs\n"[i % 13] + i / 997);
    const std::pair<const char*, std::string> files[] = {
        {"/read only.txt", "nobody writes here\n"},
        {"/with space/file name.bin", std::string("\0\x01\x02\xff\xfe", 5)},
        {"/caf\xe9/na\xefve\xff.dat", "bytes above 0x7F in the name\n"},
        {"/caf\xe9/sub dir/zero", ""},
        {"/chunk.bin", chunk},
    };
    // The step added per file is odd as well, so the files get even and odd seconds in turn, the
    // first an even one.
    time_t t = 803219697;  // 1995-06-15, an odd second
    for (const auto& f : files) {
        std::string path = root + f.first;
        vtest::write_file(path, vtest::string_to_bytes(f.second));
        // Set after the file is written, because writing would change the time again.
        set_time(path, t += 86400 * 37 + 3);
    }
    // Done last: once read-only, the file could not be opened for writing by an ordinary user.
    ASSERT_EQ(chmod((root + "/read only.txt").c_str(), 0444), 0);
}

// The source tree is built once and shared by the runs for all methods, so the tests must only
// read it.
class ZofRoundTrip : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        tree_ = new vtest::TempDir;
        has_headers_ = mkdir((*tree_ / "headers").c_str(), 0755) == 0;
        for (const char* from : kHeaderTrees) {
            std::string copy = "cp -a '" + std::string(from) + "' '" + *tree_ / "headers/'";
            // A failure is remembered here and reported by the test itself. After one failure the
            // remaining copies are skipped.
            has_headers_ = has_headers_ && std::system(copy.c_str()) == 0;
        }
        make_small_tree(*tree_ / "small");
    }
    static void TearDownTestSuite() {
        delete tree_;
        tree_ = nullptr;
    }
    static vtest::TempDir* tree_;
    static bool has_headers_;
};

vtest::TempDir* ZofRoundTrip::tree_ = nullptr;
bool ZofRoundTrip::has_headers_ = false;

TEST_P(ZofRoundTrip, TreesComeBackByteForByte) {
    ASSERT_TRUE(has_headers_) << "cannot copy the system headers";
    vtest::TempDir work, out;
    std::string sfx = work / "trees.exe";
    vtest::Result packed =
        run_zof({"-m" + std::to_string(GetParam()), "-C", tree_->path(), "-o", sfx, "."});
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(packed.err, "");

    vtest::Run run;
    run.args = {"-x", "-y"};
    run.cwd = out.path();
    vtest::Result r = vtest::run_sfx(sfx, run);
    // Only the last 2000 bytes of the output are shown on failure, as it covers over 1500 files.
    EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_EQ(r.out.find("Data error"), std::string::npos);
    expect_same_tree(tree_->path(), out.path());

    // Every header as the format wants it from this host.
    std::vector<ReadEntry> headers = read_headers(vtest::read_file(sfx));
    ASSERT_GT(headers.size(), 1500u);
    uint64_t original = 0, compressed = 0;
    // Index 0 is the main header, which has no file data, so the sums start at 1.
    for (size_t i = 1; i < headers.size(); i++) {
        original += headers[i].original_size;
        compressed += headers[i].compressed_size;
        const ReadEntry& h = headers[i];
        SCOPED_TRACE(h.name);
        EXPECT_EQ(h.host_os, kHostMsDos);
        EXPECT_EQ(h.name.find('/'), std::string::npos);
        EXPECT_LE(h.method, GetParam() == 0 ? 0 : 3);
        bool dir = h.entry_type == kTypeDirectory;
        // Stored names use backslashes, whatever the host's separator.
        bool read_only = h.name == "small\\read only.txt";
        EXPECT_EQ(h.file_attributes, dir ? 0x10 : kAttrArchive | (read_only ? kAttrReadOnly : 0));
        EXPECT_LE(h.modified_time, headers[0].modified_time);  // archive date: the newest
    }
    // Source text packs to well under half its size with any method.
    if (GetParam() == 0)
        EXPECT_EQ(compressed, original);
    else
        EXPECT_LT(compressed, original / 2);
}

INSTANTIATE_TEST_SUITE_P(Methods, ZofRoundTrip, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& p) {
                             // Test names may hold only letters, digits and underscores; these
                             // become m0 to m3.
                             return "m" + std::to_string(p.param);
                         });

}  // namespace
