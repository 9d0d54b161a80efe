// The overwrite policy and directory creation as a run meets them: existing
// files and directories, read-only files, and No and Quit at every query.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using vtest::Bytes;
using zof::Entry;

// The archive's own time, once as the opening lines print it and once as the main header stores
// it. The two must be changed together, or every row's expected output fails. DOS times count in
// steps of two seconds, so the seconds here are even.
const std::string kDateText = "2024-05-06 07:08:10";
const uint32_t kDate = zof::dos_time(2024, 5, 6, 7, 8, 10);
// The time stored in every entry. The table's older and newer files are set two seconds to either
// side of it, at 06 and 10, the nearest times a DOS stamp can tell apart.
const uint32_t kEntryTime = zof::dos_time(2010, 3, 4, 5, 6, 8);

// The console block of a three-byte entry extracted under its stored name.
std::string extracted3(const std::string& name) {
    // Each percentage takes five characters and five backspaces return over it, so " 100%" covers
    // the first figure and "OK   " covers that in turn. The size is fixed in the text, so the
    // helper fits only entries of exactly three bytes.
    return "Extracting " + name + "\nUnstoring     " "         3 bytes,    0%\b\b\b\b\b 100%\b\b\b\b\bOK   \n";
}

// What stands in the working directory before the run. The older, newer and read-only states all
// put "old" in a.txt; the read-only one also has the older time, so its query says "exists" and
// not "is same or newer".
enum class Before { kNothing, kOlder, kNewer, kReadOnly, kFileDocs, kDirD1 };

struct QueryCase {
    const char* what;
    Before before;
    std::vector<std::string> entries;  // names; "\\" at the end marks a directory
    std::vector<std::string> args;
    // One line of answer is enough, since no row's expected output holds more than one query.
    std::string input;
    std::string body;                  // everything after the opening lines
    int status;
    std::vector<std::string> tree;     // the working directory afterwards
    // Left empty, it turns off the checks of content, time and mode; whether a.txt exists is then
    // settled by the tree alone.
    std::string a_txt;                 // content of a.txt afterwards, when it exists
};

// Where the run goes on past the contested entry, c.txt is extracted after it, which shows that
// only the one entry was skipped. A skip by choice or by policy leaves status 0, while a quit, a
// No to the opening question or a counted error gives 1.
TEST(OverwriteRun, NoAndQuitAtEveryQueryAndRefusedTargets) {
    // The name is padded to a column: five letters and eight spaces here, two letters and eleven
    // spaces for d1 below.
    const std::string a_exists = "a.txt        exists, ";
    const std::string a_newer = "a.txt        is same or newer, ";
    // The count covers extracted entries only, so it is 1 although the archive holds two.
    const std::string next = extracted3("c.txt") + "     1 file(s)\n";
    const QueryCase cases[] = {
        {"No to Continue extraction", Before::kNothing, {"a.txt", "c.txt"}, {}, "n\n",
         "Continue extraction? ", 1, {}, ""},
        {"Quit to Continue extraction", Before::kNothing, {"a.txt", "c.txt"}, {}, "q\n",
         "Continue extraction? ", 1, {}, ""},
        {"No to Overwrite", Before::kOlder, {"a.txt", "c.txt"}, {"-x"}, "n\n",
         a_exists + "Overwrite? Skipped a.txt\n" + next, 0, {"a.txt", "c.txt"}, "old"},
        {"Quit to Overwrite keeps the existing file", Before::kOlder, {"a.txt", "c.txt"}, {"-x"}, "Q\n",
         a_exists + "Overwrite? ", 1, {"a.txt"}, "old"},
        {"Yes to Overwrite", Before::kNewer, {"a.txt", "c.txt"}, {"-x"}, "y\n",
         a_newer + "Overwrite? " + extracted3("a.txt") + extracted3("c.txt") + "     2 file(s)\n", 0,
         {"a.txt", "c.txt"}, "new"},
        {"No to Create this directory", Before::kNothing, {"docs\\b.txt", "c.txt"}, {"-x"}, "n\n",
         "docs\\b.txt, Create this directory? Can't open docs\\b.txt\nSkipped docs\\b.txt\n" + next +
             "\nFound     1 error(s)!\n",
         1, {"c.txt"}, ""},
        {"Quit to Create this directory", Before::kNothing, {"docs\\b.txt", "c.txt"}, {"-x"}, "quit\n",
         "docs\\b.txt, Create this directory? ", 1, {}, ""},
        {"read-only file, assume yes", Before::kReadOnly, {"a.txt", "c.txt"}, {"-x", "-y"}, "y\n",
         "Can't open a.txt\nSkipped a.txt\n" + next + "\nFound     1 error(s)!\n", 1, {"a.txt", "c.txt"},
         "old"},
        {"read-only file, Yes to Overwrite", Before::kReadOnly, {"a.txt", "c.txt"}, {"-x"}, "y\n",
         a_exists + "Overwrite? Can't open a.txt\nSkipped a.txt\n" + next + "\nFound     1 error(s)!\n", 1,
         {"a.txt", "c.txt"}, "old"},
        {"a file where a directory is needed", Before::kFileDocs, {"docs\\b.txt", "c.txt"}, {"-x", "-y"}, "y\n",
         "Can't make directory docs\\b.txt\nCan't open docs\\b.txt\nSkipped docs\\b.txt\n" + next +
             "\nFound     1 error(s)!\n",
         1, {"c.txt", "docs"}, ""},
        {"u keeps a newer file", Before::kNewer, {"a.txt", "c.txt"}, {"-u", "-y"}, "y\n",
         a_newer + "Skipped a.txt\n" + next, 0, {"a.txt", "c.txt"}, "old"},
        {"u replaces an older file", Before::kOlder, {"a.txt", "c.txt"}, {"-u", "-y"}, "y\n",
         extracted3("a.txt") + extracted3("c.txt") + "     2 file(s)\n", 0, {"a.txt", "c.txt"}, "new"},
        {"f leaves a missing file missing", Before::kNothing, {"a.txt"}, {"-f", "-y"}, "y\n",
         "a.txt        does not exist, Skipped a.txt\n     0 file(s)\n", 0, {}, ""},
        {"n wins over y", Before::kOlder, {"a.txt", "c.txt"}, {"-n", "-y"}, "y\n",
         a_exists + "Skipped a.txt\n" + next, 0, {"a.txt", "c.txt"}, "old"},
        {"a directory entry makes its whole path after one query", Before::kNothing, {"d1\\d2\\d3\\"}, {"-x"},
         "y\n", "d1\\d2\\d3, Create this directory? Extracting d1\\d2\\d3\nUnstoring     " "         0 bytes, OK   \n"
                "     1 file(s)\n",
         0, {"d1/", "d1/d2/", "d1/d2/d3/"}, ""},
        {"an existing directory entry is asked about", Before::kDirD1, {"d1\\"}, {"-x"}, "y\n",
         "d1           exists, Overwrite? Extracting d1\nUnstoring     " "         0 bytes, OK   \n"
         "     1 file(s)\n",
         0, {"d1/"}, ""},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.what);
        vtest::TempDir dir;
        std::string work = dir / "work";
        ASSERT_EQ(mkdir(work.c_str(), 0777), 0);
        std::string a = work + "/a.txt";
        switch (c.before) {
            case Before::kNothing: break;
            case Before::kOlder:
            case Before::kNewer:
            case Before::kReadOnly:
                vtest::write_file(a, vtest::string_to_bytes("old"));
                // The read-only state falls to the second time with the older one: 06 against the
                // entry's 08.
                vtest::set_mtime(a, c.before == Before::kNewer ? zof::dos_time(2010, 3, 4, 5, 6, 10)
                                                               : zof::dos_time(2010, 3, 4, 5, 6, 6));
                // The mode comes last, since a normal user could not write the content into a file
                // already at 0444.
                if (c.before == Before::kReadOnly) ASSERT_EQ(chmod(a.c_str(), 0444), 0);
                break;
            case Before::kFileDocs: vtest::write_file(work + "/docs", {}); break;
            case Before::kDirD1: ASSERT_EQ(mkdir((work + "/d1").c_str(), 0777), 0); break;
        }
        std::vector<Entry> entries;
        for (const std::string& name : c.entries) {
            // The mark is cut off before the entry is made, so "d1\" is stored as d1, the name the
            // output shows. Names in the table must not be empty, as back() needs a character.
            if (name.back() == '\\') {
                entries.push_back(zof::make_directory_entry(name.substr(0, name.size() - 1), kEntryTime));
            } else {
                // "new" is as long as the "old" on disk, so the bytes and not the size tell a
                // replaced file from a kept one.
                std::string data = name == "a.txt" ? "new" : name == "c.txt" ? "sea" : "bee";
                entries.push_back(zof::make_stored_entry(name, vtest::string_to_bytes(data), kEntryTime));
            }
        }
        // The program lies beside the working directory, not in it, so the tree compared below
        // holds only what the row set up or the run made.
        std::string sfx = vtest::write_sfx(dir / "t.exe",
                                           zof::build_archive(zof::make_main_header("t.zof", "", kDate), entries));
        vtest::Run run;
        run.args = c.args;
        run.input = c.input;
        run.cwd = work;
        vtest::Result r = vtest::run_sfx(sfx, run);
        // The whole output is compared, so a query too many or a line out of order fails the row
        // as surely as a wrong answer.
        EXPECT_EQ(r.out, vtest::opening(sfx, kDateText) + c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(vtest::tree(work), c.tree);
        if (!c.a_txt.empty()) {
            EXPECT_EQ(vtest::bytes_to_string(vtest::read_file(a)), c.a_txt);
            struct stat st;
            ASSERT_EQ(stat(a.c_str(), &st), 0);
            // A replaced file has the entry's time; a kept one its own.
            if (c.a_txt == "new") EXPECT_EQ(st.st_mtime, vtest::unix_time_of(kEntryTime));
            // A refused overwrite must not leave the file writable either.
            if (c.before == Before::kReadOnly) EXPECT_EQ(st.st_mode & 0777, 0444u);
        }
    }
}

}  // namespace
