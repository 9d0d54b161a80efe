// The directories a pass over an archive remembers: files looked up and
// created through the handles of the levels held, the levels shared from one
// path to the next, and a tree that changes under the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "support/harness.h"

namespace {

class Remembering : public ::testing::Test {
protected:
    void SetUp() override {
        plat_remember_directories();
    }
    void TearDown() override {
        plat_forget_directories();
    }

    // Creates a file with a little text through the platform, as the
    // extraction does; false when the create fails.
    static bool create(const char* dos_path, const char* text) {
        File* f = plat_create(dos_path);
        if (!f) return false;
        file_write(text, (uint32_t)strlen(text), f);
        return file_close(f) == 0;
    }

    static std::string content(const std::string& path) {
        return vtest::bytes_to_string(vtest::read_file(path));
    }

    vtest::ScratchCwd dir_;
};

TEST_F(Remembering, EachFileLandsInItsOwnDirectoryAsTheLevelsHeldChange) {
    // A parent's files after a subdirectory's, a sibling whose name begins
    // with a held one's, a deeper level and a way back up; then the same
    // under an absolute path that begins at the root.
    const std::string root = "\\" + dir_.path().substr(1);
    const std::string abs = root + "\\abs";
    const std::string abs_b = abs + "\\b";
    const std::string abs_b_c = abs_b + "\\c";
    const std::string abs_f = abs + "\\f4";
    const std::string abs_b_c_f = abs_b_c + "\\f5";
    const char* dirs[] = {"a", "a\\b", "a\\b\\c", "a\\bc", abs.c_str(), abs_b.c_str(), abs_b_c.c_str()};
    for (const char* d : dirs) {
        EXPECT_EQ(plat_find(d), 0) << d;
        ASSERT_EQ(plat_make_directory(d), 0) << d;
    }
    const struct {
        const char* dos_path;
        const char* host_path;
    } files[] = {
        {"a\\b\\c\\f1", "a/b/c/f1"}, {"a\\b\\f2", "a/b/f2"},  {"a\\bc\\f3", "a/bc/f3"},
        {"a\\f0", "a/f0"},           {"top", "top"},          {"a\\b\\c\\f6", "a/b/c/f6"},
        {abs_b_c_f.c_str(), "abs/b/c/f5"}, {abs_f.c_str(), "abs/f4"}, {"a\\\\b\\f7", "a/b/f7"},
    };
    for (const auto& f : files) {
        EXPECT_EQ(plat_find(f.dos_path), 0) << f.dos_path;
        ASSERT_TRUE(create(f.dos_path, f.host_path)) << f.dos_path;
        EXPECT_EQ(plat_find(f.dos_path), 1) << f.dos_path;
    }
    for (const auto& f : files) EXPECT_EQ(content(f.host_path), f.host_path);
    EXPECT_EQ(vtest::tree(dir_.path()).size(), 7u + 9u) << "nothing more than those was made";
    // Directories held, and those on their way, are found; a file is not.
    EXPECT_EQ(plat_find("a\\b"), 2);
    EXPECT_EQ(plat_find("a"), 2);
    EXPECT_EQ(plat_find("a\\f0"), 1);
}

TEST_F(Remembering, ADirectoryRemovedMeanwhileFailsTheCreate) {
    ASSERT_EQ(plat_make_directory("d"), 0);
    ASSERT_TRUE(create("d\\f", "one"));
    ASSERT_EQ(unlink("d/f"), 0);
    ASSERT_EQ(rmdir("d"), 0);
    // Still taken for there, as a directory of this run; the create then
    // fails as it would by its path, and writes nothing anywhere.
    EXPECT_EQ(plat_find("d"), 2);
    EXPECT_FALSE(create("d\\g", "two"));
    EXPECT_TRUE(vtest::tree(dir_.path()).empty());
    // Out of the pass, the disk is asked again.
    plat_forget_directories();
    EXPECT_EQ(plat_find("d"), 0);
}

TEST_F(Remembering, AFileWhereADirectoryIsNeededFailsTheLookUpAndTheCreate) {
    ASSERT_TRUE(create("x", "file"));
    EXPECT_EQ(plat_find("x\\f"), 0);
    EXPECT_FALSE(create("x\\f", "no"));
    EXPECT_NE(plat_make_directory("x\\d"), 0);
    EXPECT_EQ(content("x"), "file");
}

// The last lookup is answered again without a look at the disk; a name that
// the platform renames or removes must then be looked at afresh: a target
// still taken for there would be replaced through a name that is gone, and
// its overwrite rules judged by another file's time.
TEST_F(Remembering, NamesRenamedOrRemovedAreLookedAtAfresh) {
    const uint32_t kOlder = 0x14210000, kNewer = 0x28210000;  // 1990-01-01, 2000-01-01
    struct Case {
        const char* what;
        const char* asked;  // looked up before the change and after it
        int (*change)();
        int kind_after;
        uint32_t time_after;  // of the name asked
    } cases[] = {
        {"removed", "f", [] { return plat_remove("f"); }, 0, 0},
        {"renamed away", "f", [] { return plat_rename("f", "g"); }, 0, 0},
        {"renamed over", "g", [] { return plat_rename("f", "g"); }, 1, kOlder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(create("f", "older"));
        vtest::set_mtime(dir_ / "f", kOlder);
        ASSERT_TRUE(create("g", "newer"));
        vtest::set_mtime(dir_ / "g", kNewer);
        EXPECT_EQ(plat_find(c.asked), 1);
        EXPECT_NE(plat_file_time(c.asked), 0u);
        ASSERT_EQ(c.change(), 0);
        EXPECT_EQ(plat_find(c.asked), c.kind_after);
        EXPECT_EQ(plat_file_time(c.asked), c.time_after);
        unlink("f");
        unlink("g");
    }
}

}  // namespace
