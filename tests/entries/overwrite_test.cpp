// The overwrite decision of the switches n, u, f, c and y, and the creation
// of missing directories, run in a scratch directory as the current one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/reader.h"
#include "run/run_state.h"
#include "entries/overwrite.h"
#include "pack/archive_writer.h"
#include "support/harness.h"

namespace {

// Base of the fixtures below, which are aliases of it so that each group of tests gets its own
// suite name. Every test starts from reset options and a reset reader, with the entry time at
// kEntryTime, and can use short relative names because the current directory is its own scratch
// directory.
class InScratch : public ::testing::Test {
protected:
    void SetUp() override {
        reset_options();
        reset_reader();
        reader.entry.modified_time = kEntryTime;
    }

    // The options take a pointer to writable characters, so the empty string is static: it has to
    // outlive this call. Both fields are set again after run_reset, in that order, since the reset
    // comes first.
    static void reset_options() {
        static char empty[] = "";
        run_reset();
        run_options_to_set().target_dir = empty;
        run_options_to_set().password = empty;
    }

    // Starts from a reset, so a row never inherits switches from the row before it; "uy" gives
    // update and assume_yes and nothing else. An unknown letter records a failure and leaves this
    // function only, not the calling test.
    static void set_switches(const std::string& letters) {
        reset_options();
        for (char c : letters) {
            switch (c) {
                case 'n': run_options_to_set().new_only = true; break;
                case 'u': run_options_to_set().update = true; break;
                case 'f': run_options_to_set().freshen = true; break;
                case 'c': run_options_to_set().skip_time_check = true; break;
                case 'y': run_options_to_set().assume_yes = true; break;
                default: FAIL() << "unknown switch " << c;
            }
        }
    }

    // The date is in the high half and the time in the low half, so a later moment is a larger
    // number. 0x50CF splits into 40, 6 and 15, which is 1980 + 40, June, 15; 0x6000 has 12 in its
    // top five bits and zero minutes and seconds.
    static constexpr uint32_t kEntryTime = 0x50CF6000;  // 2020-06-15 12:00:00
    // Being a member, it is constructed before SetUp runs and destroyed with the fixture after
    // each test.
    vtest::ScratchCwd dir_;
};

// A path that cannot be examined counts as no directory, so a missing path gives false rather than
// a test failure.
bool is_dir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// State of the target before the check; older, same and newer are relative to kEntryTime.
enum class Target { kMissing, kOlder, kSame, kNewer, kDirectory };

struct OverwriteCase {
    Target target;
    const char* switches;
    const char* answer;   // typed at "Overwrite? ", when asked
    // Empty means that nothing at all may be printed, not even the padded path.
    const char* printed;  // after "%-12s " of the target path
    Overwrite result;
};

using CheckOverwrite = InScratch;

// The rows fix the order of the decisions. A missing target is new unless f is set. For an
// existing one n comes first and skips even with y ("ny"), printing "exists, " whatever the time.
// Then u or f skips a target that is the same or newer, again even with y ("fy"), unless c turns
// that check off ("cuy" replaces). What is left is replaced with y and asked about without it.
TEST_F(CheckOverwrite, SwitchTableAgainstMissingOlderSameAndNewerTargets) {
    // The table mixes the constant with values from dos_time, so both must agree before older and
    // newer mean anything.
    ASSERT_EQ(zof::dos_time(2020, 6, 15, 12, 0, 0), kEntryTime);
    const OverwriteCase cases[] = {
        {Target::kMissing, "", "", "", Overwrite::kNew},
        {Target::kMissing, "n", "", "", Overwrite::kNew},
        {Target::kMissing, "u", "", "", Overwrite::kNew},
        {Target::kMissing, "f", "", "does not exist, ", Overwrite::kSkip},
        {Target::kMissing, "fy", "", "does not exist, ", Overwrite::kSkip},
        {Target::kOlder, "", "y\n", "exists, Overwrite? ", Overwrite::kReplace},
        {Target::kOlder, "", "n\n", "exists, Overwrite? ", Overwrite::kSkip},
        {Target::kOlder, "n", "", "exists, ", Overwrite::kSkip},
        {Target::kOlder, "ny", "", "exists, ", Overwrite::kSkip},
        {Target::kOlder, "u", "yes\n", "exists, Overwrite? ", Overwrite::kReplace},
        {Target::kOlder, "f", "NO\n", "exists, Overwrite? ", Overwrite::kSkip},
        {Target::kOlder, "uy", "", "", Overwrite::kReplace},
        {Target::kOlder, "fy", "", "", Overwrite::kReplace},
        {Target::kOlder, "y", "", "", Overwrite::kReplace},
        {Target::kSame, "", "y\n", "is same or newer, Overwrite? ", Overwrite::kReplace},
        {Target::kSame, "u", "", "is same or newer, ", Overwrite::kSkip},
        {Target::kSame, "f", "", "is same or newer, ", Overwrite::kSkip},
        {Target::kSame, "fy", "", "is same or newer, ", Overwrite::kSkip},
        {Target::kSame, "cu", "y\n", "is same or newer, Overwrite? ", Overwrite::kReplace},
        {Target::kSame, "cf", "n\n", "is same or newer, Overwrite? ", Overwrite::kSkip},
        {Target::kSame, "cuy", "", "", Overwrite::kReplace},
        {Target::kSame, "y", "", "", Overwrite::kReplace},
        {Target::kNewer, "", "n\n", "is same or newer, Overwrite? ", Overwrite::kSkip},
        {Target::kNewer, "u", "", "is same or newer, ", Overwrite::kSkip},
        {Target::kNewer, "uy", "", "is same or newer, ", Overwrite::kSkip},
        {Target::kNewer, "n", "", "exists, ", Overwrite::kSkip},
        {Target::kNewer, "cfy", "", "", Overwrite::kReplace},
        // A directory cannot be opened as a file: its time counts as 0.
        {Target::kDirectory, "u", "y\n", "exists, Overwrite? ", Overwrite::kReplace},
        {Target::kDirectory, "n", "", "exists, ", Overwrite::kSkip},
    };
    int row = 0;
    for (const OverwriteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << row << " switches '" << c.switches << "'");
        // Each row gets a name of its own, so files left by earlier rows cannot turn a missing
        // target into an existing one. The increment comes after the trace has used the number:
        // row 0 works on a0.txt.
        std::string name = "a" + std::to_string(row++) + ".txt";
        switch (c.target) {
            case Target::kMissing: break;
            case Target::kDirectory: ASSERT_EQ(mkdir(name.c_str(), 0777), 0); break;
            default: {
                vtest::write_file(name, vtest::string_to_bytes("old"));
                // Two seconds is the smallest step of a DOS time, so 11:59:58 and 12:00:02 are the
                // direct neighbours of the entry time. A comparison that is off by one step fails
                // here.
                vtest::set_mtime(name, c.target == Target::kOlder  ? zof::dos_time(2020, 6, 15, 11, 59, 58)
                                       : c.target == Target::kSame ? kEntryTime
                                                                   : zof::dos_time(2020, 6, 15, 12, 0, 2));
            }
        }
        set_switches(c.switches);
        Overwrite result;
        std::string printed;
        {
            // A query that should not come meets "n" and shows in the text.
            vtest::Console console(*c.answer ? c.answer : "n\n");
            result = check_overwrite(name.c_str());
            // The text has to be fetched while the console object still exists; the block ends its
            // life before the expectations run.
            printed = console.output();
        }
        char padded[64];
        // The name is padded to twelve characters and one more space follows: a0.txt has six
        // characters, so seven spaces stand before the message. A longer name would be kept whole,
        // not cut.
        snprintf(padded, sizeof padded, "%-12s", name.c_str());
        EXPECT_EQ(printed, *c.printed ? padded + std::string(" ") + c.printed : "");
        // The casts make a failure print plain numbers, as the enum class has no printer of its
        // own.
        EXPECT_EQ(static_cast<int>(result), static_cast<int>(c.result));
        // Holds for every result: kReplace leaves the old target in place and kNew does not create
        // one.
        EXPECT_EQ(exists(name), c.target != Target::kMissing) << "the check writes nothing";
    }
}

// The check only judges: the directories of a new target are made by a step
// of their own.
TEST_F(CheckOverwrite, MissingTargetIsNewAndNothingIsMadeByTheCheck) {
    run_options_to_set().assume_yes = true;
    {
        vtest::Console console;
        EXPECT_EQ(check_overwrite("out\\docs\\a.txt"), Overwrite::kNew);
        EXPECT_EQ(console.output(), "");
    }
    EXPECT_FALSE(exists("out"));
    // The same path as in the check above. With this type the last component is a file name, so
    // only out and out\docs are made, and assume_yes keeps the step from asking.
    make_directory_path("out\\docs\\a.txt", kTypeBinary);
    EXPECT_TRUE(is_dir("out/docs"));
    EXPECT_FALSE(exists("out/docs/a.txt"));
    // assume_yes is still set from above, so this also shows that it does not override the skip of
    // a missing target.
    run_options_to_set().freshen = true;
    {
        vtest::Console console;
        EXPECT_EQ(check_overwrite("new\\a.txt"), Overwrite::kSkip);
        // The path has nine characters: three spaces fill it up to twelve and the fourth is the
        // separator.
        EXPECT_EQ(console.output(), "new\\a.txt    does not exist, ");
    }
    EXPECT_FALSE(exists("new"));
}

// One row of the directory test. The path under test uses backslashes as stored in an archive,
// while the lists use the host's forward slashes. Parents must stand before their children in
// dirs_before, because each item is made with a single mkdir.
struct DirectoryCase {
    const char* what;
    std::vector<std::string> dirs_before;   // host paths made first
    std::vector<std::string> files_before;
    const char* path;                       // as the extraction passes it
    // In the rows, 3 makes the last component a directory to be created too, while 0 leaves it
    // alone as a file name.
    int entry_type;
    bool assume_yes;
    const char* answer;
    // Compared with the whole output, so a second question or an extra message fails the row.
    const char* printed;
    std::vector<std::string> dirs_after;    // must be directories afterwards
    std::vector<std::string> absent_after;  // must not exist afterwards
};

using MakeDirectoryPath = InScratch;

// One answer covers all missing levels of a path: Yes makes out and out/docs after a single
// question, No makes neither. A plain file in the way is reported at once, without a question, and
// assume_yes does not change that.
TEST_F(MakeDirectoryPath, OneQueryPerEntryCreatesEveryMissingLevel) {
    // A component of 300 characters is longer than the 255 bytes common file systems allow, so
    // mkdir fails although the path is well formed. The level before it, out, has been made by
    // then and stays. The strings are named variables because the table keeps only their c_str
    // pointers, which must remain valid through the loop.
    const std::string long_component(300, 'L');
    const std::string long_path = "out\\" + long_component + "\\a.txt";
    const std::string long_printed =
        long_path + ", Create this directory? Can't make directory " + long_path + "\n";
    const DirectoryCase cases[] = {
        {"two missing levels, Yes", {}, {}, "out\\docs\\a.txt", 0, false, "y\n",
         "out\\docs\\a.txt, Create this directory? ", {"out", "out/docs"}, {"out/docs/a.txt"}},
        {"two missing levels, No", {}, {}, "out\\docs\\a.txt", 0, false, "n\n",
         "out\\docs\\a.txt, Create this directory? ", {}, {"out"}},
        {"assume yes asks nothing", {}, {}, "out\\docs\\a.txt", 0, true, "",
         "", {"out", "out/docs"}, {"out/docs/a.txt"}},
        {"first level there, one query", {"out"}, {}, "out\\docs\\sub\\a.txt", 0, false, "y\n",
         "out\\docs\\sub\\a.txt, Create this directory? ", {"out/docs/sub"}, {"out/docs/sub/a.txt"}},
        {"all there, nothing asked", {"out", "out/docs"}, {}, "out\\docs\\a.txt", 0, false, "",
         "", {"out/docs"}, {"out/docs/a.txt"}},
        {"directory entry gets its last level", {}, {}, "docs\\sub", 3, false, "y\n",
         "docs\\sub, Create this directory? ", {"docs", "docs/sub"}, {}},
        {"directory entry without a separator", {}, {}, "docs", 3, false, "yes\n",
         "docs, Create this directory? ", {"docs"}, {}},
        {"file entry without a separator", {}, {}, "a.txt", 0, false, "", "", {}, {"a.txt"}},
        {"leading dot and drive are not made on their own", {}, {}, "C:.\\out\\a.txt", 0, false,
         "y\n", "C:.\\out\\a.txt, Create this directory? ", {"out"}, {}},
        {"a file where a directory is needed", {}, {"docs"}, "docs\\a.txt", 0, false, "",
         "Can't make directory docs\\a.txt\n", {}, {}},
        {"a file deeper down", {"out"}, {"out/docs"}, "out\\docs\\a.txt", 0, true, "",
         "Can't make directory out\\docs\\a.txt\n", {"out"}, {}},
        {"the system refuses the directory", {}, {}, long_path.c_str(), 0, false, "y\n",
         long_printed.c_str(),
         {"out"}, {}},
    };
    int row = 0;
    for (const DirectoryCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row in a fresh subdirectory of the scratch directory.
        std::string sub = "row" + std::to_string(row++);
        ASSERT_EQ(mkdir(sub.c_str(), 0777), 0);
        // All paths in the table are relative, so the row's directory must be current before
        // anything is prepared or checked.
        ASSERT_EQ(chdir(sub.c_str()), 0);
        for (const std::string& d : c.dirs_before) ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
        for (const std::string& f : c.files_before) vtest::write_file(f, {});
        // Assigned in every row, also when false, so that a row with assume_yes does not silence
        // the question in the next one.
        run_options_to_set().assume_yes = c.assume_yes;
        std::string printed;
        {
            // A question that a row does not expect is answered with No, so it shows both in the
            // text and in directories that were not made.
            vtest::Console console(*c.answer ? c.answer : "n\n");
            make_directory_path(c.path, c.entry_type);
            printed = console.output();
        }
        EXPECT_EQ(printed, c.printed);
        for (const std::string& d : c.dirs_after) EXPECT_TRUE(is_dir(d)) << d;
        for (const std::string& a : c.absent_after) EXPECT_FALSE(exists(a)) << a;
        // Without this step the next row's directory would be created inside this one.
        ASSERT_EQ(chdir(".."), 0);
    }
}

// The string has separators at offsets 2 and 5 and ends at 8. For type 0 the search from the last
// component gives null, so a file name is never taken for a directory level. For type 3 the end of
// the string counts as a separator, which is how "docs" without any backslash still gets its
// directory. Starting at the end itself gives null for type 3 as well, so a walk over the levels
// terminates.
TEST(NextPathSeparator, LastComponentCountsOnlyForDirectories) {
    const char* path = "ab\\cd\\ef";
    EXPECT_EQ(next_path_separator(path, 0), path + 2);
    EXPECT_EQ(next_path_separator(path + 3, 0), path + 5);
    EXPECT_EQ(next_path_separator(path + 6, 0), nullptr);
    EXPECT_EQ(next_path_separator(path + 6, 3), path + 8);
    EXPECT_EQ(next_path_separator(path + 8, 3), nullptr);
}

// Only one dot level goes: "..\..\A" keeps its second "..\". Dots count as a level only with a
// backslash behind them, so ".A" and "..A" are ordinary names and stay whole.
TEST(StripPathPrefix, PassesOverDriveOneDotLevelAndOneBackslash) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\OUT\\A.TXT", "OUT\\A.TXT"}, {"C:A.TXT", "A.TXT"}, {".\\A", "A"},
        {"..\\A", "A"},                   {"..\\..\\A", "..\\A"}, {"\\A", "A"},
        {".A", ".A"},                     {"..A", "..A"},         {"", ""},
    };
    for (const auto& c : cases) EXPECT_STREQ(strip_path_prefix(c.in), c.out) << c.in;
}

// The test is on whole components, with both slash and backslash as separators: "..a", "a.." and
// "..." are accepted as names, while ".." is refused wherever it stands. That includes "a\..",
// which would lead back to the start and not above it. The empty path is accepted.
TEST(PathIsSafe, RefusesRootDriveAndParentComponents) {
    const struct {
        const char* path;
        int safe;
    } cases[] = {
        {"a.txt", 1},    {"docs\\a.txt", 1}, {".\\a", 1},     {"a\\.\\b", 1},
        {"..a", 1},      {"a..", 1},         {"a\\...\\b", 1}, {"", 1},
        {"..", 0},       {"..\\x", 0},       {"a\\..\\..\\x", 0}, {"a\\..", 0},
        {"\\x", 0},      {"C:\\x", 0},       {"C:x", 0},      {"../x", 0},
        {"a/../../x", 0}, {"/x", 0},         {"C:/x", 0},     {"a/..", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(path_is_safe(c.path), c.safe) << c.path;
}

using FileTimes = InScratch;

TEST_F(FileTimes, ExistenceAndTimeOfFilesDirectoriesAndMissingPaths) {
    // An even second, since the value must come back from the file system exactly as it was
    // packed.
    uint32_t t = zof::dos_time(2001, 2, 3, 4, 5, 6);
    vtest::write_file("f", {});
    vtest::set_mtime("f", t);
    ASSERT_EQ(mkdir("d", 0777), 0);
    // The directory really has the time t, so the 0 expected below comes from the function and not
    // from an unset time.
    vtest::set_mtime("d", t);
    EXPECT_EQ(file_exists("f"), 1);
    EXPECT_EQ(file_exists("d"), 1);
    EXPECT_EQ(file_exists("missing"), 0);
    EXPECT_EQ(get_file_time("f"), t);
    // Zero stands for no readable time and is lower than any entry time, which is why the
    // overwrite check treats a directory as older and prints "exists" for it.
    EXPECT_EQ(get_file_time("d"), 0u);
    EXPECT_EQ(get_file_time("missing"), 0u);
}

}  // namespace
