// Extraction and testing of stored entries, end to end: the console lines,
// the files written, garbled entries, and paths that would leave the target.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using vtest::Bytes;
using zof::Entry;

const std::string kDateText = "2024-05-06 07:08:10";
// The same moment as kDateText in DOS form. Change both together, and keep the seconds even, since
// a DOS time counts in steps of two.
const uint32_t kDate = zof::dos_time(2024, 5, 6, 7, 8, 10);

// The progress indicator at 0 and 100 per cent.
const std::string P0 = "   0%\b\b\b\b\b";
// Both indicators are five characters followed by five backspaces, so the next text printed
// overwrites them.
const std::string P100 = " 100%\b\b\b\b\b";

Bytes text(const std::string& s) { return vtest::string_to_bytes(s); }

// "%-12s": the stored path in a field of twelve, longer ones kept whole.
std::string pad12(std::string s) {
    // The length test matters because resize would otherwise cut longer names. "docs\b.txt" has
    // ten characters and gets two spaces, which gives three in front of "to".
    if (s.size() < 12) s.resize(12, ' ');
    return s;
}

// The form used when the target differs from the stored path. When they are the same, the module
// prints the name alone, without padding or "to".
std::string extracting(const std::string& stored, const std::string& target) {
    return "Extracting " + pad12(stored) + " to " + target;
}

Bytes pattern(size_t size, unsigned seed = 1) {
    Bytes b(size);
    // The products repeat after 256 bytes, so i >> 9 shifts the values every 512 bytes. With seed
    // 1, byte 0 is 7 and byte 26624 is 59, which makes a chunk written twice or in the wrong place
    // visible.
    for (size_t i = 0; i < size; i++) b[i] = static_cast<uint8_t>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return b;
}

// The main header carries kDate, which is why the tests can expect kDateText in the opening lines.
std::string sfx_of(const vtest::TempDir& dir, const std::vector<Entry>& entries) {
    return vtest::write_sfx(dir / "t.exe", zof::build_archive(zof::make_main_header("t.zof", "", kDate), entries));
}

// A scratch directory with the self-extracting file beside an empty "work"
// directory that the runs use as their current one.
struct Scratch {
    vtest::TempDir dir;
    // Initialized from dir, so it has to stay declared after it. Keeping the program outside
    // "work" lets a test compare the whole tree of "work" with what was extracted.
    std::string work = dir / "work";
    Scratch() { EXPECT_EQ(mkdir(work.c_str(), 0777), 0); }
    vtest::Result run(const std::string& sfx, const std::vector<std::string>& args, const std::string& input) {
        vtest::Run r;
        r.args = args;
        r.input = input;
        r.cwd = work;
        return vtest::run_sfx(sfx, r);
    }
};

// Takes the entry by value and returns the changed copy. Type 0 is treated as binary and type 1 as
// text, and on a foreign host that decides about the console note and the clearing of bit 7.
Entry foreign(Entry e, uint8_t type) {
    e.header.host_os = 2;
    e.header.entry_type = type;
    return e;
}

// One archive for the console tests: a plain file, a file in a directory,
// a directory entry, and a binary and a text entry from another system.
std::vector<Entry> console_entries() {
    return {zof::make_stored_entry("a.txt", text("hello")), zof::make_stored_entry("docs\\b.txt", text("abc")),
            zof::make_directory_entry("docs\\sub"), foreign(zof::make_stored_entry("u.bin", text("\x01\x02\x03\x04")), 0),
            foreign(zof::make_stored_entry("u.txt", text("unix")), 1)};
}

TEST(ExtractConsole, LinesByteForByteForEachCommandAndTarget) {
    // Printed when extracting but not when testing, so it is kept apart from the size lines that
    // both commands share.
    const std::string U = "Unstoring     ";
    const std::string done5 = "         5 bytes, " + P0 + P100 + "OK   \n";
    const std::string done4 = "         4 bytes, " + P0 + P100 + "OK   \n";
    const std::string done3 = "         3 bytes, " + P0 + P100 + "OK   \n";
    // A directory entry has no data and shows no progress indicator, not even the one at 0 per
    // cent.
    const std::string dir0 = "         0 bytes, OK   \n";
    const std::string foreign_note = ", Binary file from another OS!\n";
    // Stored paths into the current directory, asked for each new directory.
    const std::string with_paths =
        "Extracting a.txt\n" + U + done5 +
        "docs\\b.txt, Create this directory? Extracting docs\\b.txt\n" + U + done3 +
        "docs\\sub, Create this directory? Extracting docs\\sub\n" + U + dir0 +
        "Extracting u.bin" + foreign_note + U + done4 +
        "Extracting u.txt\n" + U + done4;
    // Directories end in a slash, as vtest::tree lists them.
    const std::vector<std::string> stored_tree = {"a.txt", "docs/", "docs/b.txt", "docs/sub/", "u.bin", "u.txt"};
    const struct {
        const char* what;
        std::vector<std::string> args;
        // Each query takes one line. The default run needs three: one to continue, one for docs
        // and one for docs\sub. With switch y the line given is left over.
        std::string input;
        std::string entries;   // everything between the opening lines and the totals
        std::vector<std::string> tree;
    } cases[] = {
        {"x, stored paths, queries", {"-x"}, "y\ny\n", with_paths, stored_tree},
        {"default run asks first", {}, "yes\nY\ny\n", "Continue extraction? " + with_paths, stored_tree},
        {"e, base names", {"-e", "-y"}, "y\n",
         "Extracting a.txt\n" + U + done5 +
         "Extracting docs\\b.txt   to b.txt\n" + U + done3 +
         extracting("docs\\sub", "sub") + "\n" + U + dir0 +
         "Extracting u.bin" + foreign_note + U + done4 +
         "Extracting u.txt\n" + U + done4,
         {"a.txt", "b.txt", "sub/", "u.bin", "u.txt"}},
        {"x into a target directory", {"-x", "-y", "t/"}, "y\n",
         extracting("a.txt", "t\\a.txt") + "\n" + U + done5 +
         extracting("docs\\b.txt", "t\\docs\\b.txt") + "\n" + U + done3 +
         extracting("docs\\sub", "t\\docs\\sub") + "\n" + U + dir0 +
         extracting("u.bin", "t\\u.bin") + foreign_note + U + done4 +
         extracting("u.txt", "t\\u.txt") + "\n" + U + done4,
         {"t/", "t/a.txt", "t/docs/", "t/docs/b.txt", "t/docs/sub/", "t/u.bin", "t/u.txt"}},
        {"e into a target directory, asked once for it", {"-e", "t\\"}, "y\ny\n",
         "t\\a.txt, Create this directory? " + extracting("a.txt", "t\\a.txt") + "\n" + U + done5 +
         extracting("docs\\b.txt", "t\\b.txt") + "\n" + U + done3 +
         "t\\sub, Create this directory? " + extracting("docs\\sub", "t\\sub") + "\n" + U + dir0 +
         extracting("u.bin", "t\\u.bin") + foreign_note + U + done4 +
         extracting("u.txt", "t\\u.txt") + "\n" + U + done4,
         {"t/", "t/a.txt", "t/b.txt", "t/sub/", "t/u.bin", "t/u.txt"}},
        {"switch i", {"-x", "-y", "-i"}, "y\n",
         "Extracting a.txt\n" + U + "         5 bytes, OK   \n" +
         "Extracting docs\\b.txt\n" + U + "         3 bytes, OK   \n" +
         "Extracting docs\\sub\n" + U + dir0 +
         "Extracting u.bin" + foreign_note + U + "         4 bytes, OK   \n" +
         "Extracting u.txt\n" + U + "         4 bytes, OK   \n",
         stored_tree},
        {"t writes nothing", {"-t"}, "y\n",
         "Testing a.txt\n" + done5 + "Testing docs\\b.txt\n" + done3 + "Testing docs\\sub\n" + dir0 +
         "Testing u.bin\n" + done4 + "Testing u.txt\n" + done4,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new scratch directory for each case, because files left by an earlier one would bring
        // up overwrite queries that the expected text lacks.
        Scratch s;
        std::string sfx = sfx_of(s.dir, console_entries());
        vtest::Result r = s.run(sfx, c.args, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // Compares the complete output, so an extra or missing byte anywhere fails. The directory
        // entry counts towards the 5 files.
        EXPECT_EQ(r.out, vtest::opening(sfx, kDateText) + c.entries + "     5 file(s)\n");
        // For switch t the expected tree is empty, which proves that testing creates nothing.
        EXPECT_EQ(vtest::tree(s.work), c.tree);
    }
}

// Data moves in chunks of 26624 bytes. An empty file shows just the 0 per cent, 26625 bytes need a
// second chunk for one byte and show 100 twice, and 79872 bytes are three chunks shown as 33, 66
// and 100.
TEST(ExtractConsole, ProgressIndicatorOncePerChunkAndOnceAtTheStart) {
    const struct {
        size_t size;
        std::string line;  // after "Unstoring     " or "Testing %s\n"
        std::string quiet;  // the same with switch i
    } cases[] = {
        {0, "         0 bytes, " + P0 + "OK   \n", "         0 bytes, OK   \n"},
        {26624, "     26624 bytes, " + P0 + P100 + "OK   \n", "     26624 bytes, OK   \n"},
        {26625, "     26625 bytes, " + P0 + P100 + P100 + "OK   \n", "     26625 bytes, OK   \n"},
        {79872, "     79872 bytes, " + P0 + "  33%\b\b\b\b\b  66%\b\b\b\b\b" + P100 + "OK   \n",
         "     79872 bytes, OK   \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Scratch s;
        Bytes data = pattern(c.size);
        std::string sfx = sfx_of(s.dir, {zof::make_stored_entry("p.bin", data)});
        std::string open = vtest::opening(sfx, kDateText);
        // Extraction goes first into the empty directory; the two test runs after it read the
        // archive again and leave p.bin alone.
        vtest::Result x = s.run(sfx, {"-x"}, "y\n");
        EXPECT_EQ(x.out, open + "Extracting p.bin\nUnstoring     " + c.line + "     1 file(s)\n");
        // The sizes lie on and just past a chunk's end, so a lost or repeated chunk shows up in
        // the contents too.
        EXPECT_EQ(vtest::read_file(s.work + "/p.bin"), data);
        vtest::Result t = s.run(sfx, {"-t"}, "y\n");
        // The same size line as for extraction, but without "Unstoring" in front.
        EXPECT_EQ(t.out, open + "Testing p.bin\n" + c.line + "     1 file(s)\n");
        vtest::Result i = s.run(sfx, {"-t", "-i"}, "y\n");
        EXPECT_EQ(i.out, open + "Testing p.bin\n" + c.quiet + "     1 file(s)\n");
    }
}

mode_t mode_of(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

long mtime_of(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return static_cast<long>(st.st_mtime);
}

// DOS times are local: the module must give the same second as the library's
// mktime, in a zone other than UTC.
class InZone : public ::testing::Test {
protected:
    // A POSIX zone string counts westward, so -5:30 means five and a half hours ahead of UTC.
    // Midnight on 1 January 1980 is then 18:30 UTC on the day before. As a fixture member it is
    // set before the test body runs.
    vtest::EnvSet zone_{"TZ", "VTZ-5:30"};
};

using ExtractedFiles = InZone;

TEST_F(ExtractedFiles, ContentTimeAndAttributesByHost) {
    // The counter wraps at 256, so 600 bytes hold each byte value at least twice.
    Bytes all_bytes(600);
    for (size_t i = 0; i < all_bytes.size(); i++) all_bytes[i] = static_cast<uint8_t>(i);
    // Has a bare line feed, a CR LF pair and bytes above 0x7F. An entry from DOS must keep all of
    // them even when it is marked as text.
    const Bytes dos_text = text("line 1\nline 2\r\n\x80\xA0\xFF end");
    // Clearing bit 7 turns 0xE9 into "i", 0xFF into 0x7F and 0x80 into a zero byte. The same bytes
    // serve as the binary entry, which must stay as stored.
    const Bytes unix_text = text("caf\xE9\n\xFF\x7F\x80 end");
    struct FileCase {
        const char* name;
        uint8_t host, type;
        uint16_t attributes;
        uint32_t time;
        Bytes stored;
        bool as_stored;  // else written with bit 7 cleared
        bool read_only;
    };
    // Bit 0 of the attributes makes a file read-only for host 0 alone: 0x21 and 0x3F set it, 0x26
    // does not, and the 0x01 of host 2 is ignored. The times reach from the first DOS date, in
    // 1980, to the last, in 2107, which no longer fits in 32 bits of Unix seconds.
    const FileCase files[] = {
        {"ro.bin", 0, 0, 0x21, zof::dos_time(1999, 12, 31, 23, 59, 58), all_bytes, true, true},
        {"all.sys", 0, 0, 0x3F, zof::dos_time(1980, 1, 1, 0, 0, 0), all_bytes, true, true},
        {"hidden.sys", 0, 0, 0x26, zof::dos_time(2000, 2, 29, 12, 0, 0), all_bytes, true, false},
        {"dos.txt", 0, 1, 0x20, zof::dos_time(2024, 7, 1, 1, 2, 4), dos_text, true, false},
        {"unix.bin", 2, 0, 0x01, zof::dos_time(2037, 12, 31, 23, 59, 58), unix_text, true, false},
        {"unix.txt", 2, 1, 0x01, zof::dos_time(2038, 1, 19, 3, 14, 8), unix_text, false, false},
        {"amiga.txt", 3, 1, 0x00, zof::dos_time(2107, 12, 31, 23, 59, 58), all_bytes, false, false},
    };
    std::vector<Entry> entries;
    for (const FileCase& f : files) {
        Entry e = zof::make_stored_entry(f.name, f.stored, f.time);
        e.header.host_os = f.host;
        e.header.entry_type = f.type;
        e.header.file_attributes = f.attributes;
        entries.push_back(e);
    }
    Entry dir = zof::make_directory_entry("ro-dir", zof::dos_time(2001, 1, 1, 0, 0, 0));
    // The DOS bits for directory and read-only together. The read-only bit must have no effect
    // here, or later files could not be created in the directory.
    dir.header.file_attributes = 0x11;
    entries.push_back(dir);

    Scratch s;
    std::string sfx = sfx_of(s.dir, entries);
    vtest::Result r = s.run(sfx, {"-x", "-y"}, "y\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // Seven files and the directory.
    EXPECT_NE(r.out.find("     8 file(s)\n"), std::string::npos) << r.out;
    for (size_t i = 0; i < std::size(files); i++) {
        const FileCase& f = files[i];
        SCOPED_TRACE(f.name);
        std::string path = s.work + "/" + f.name;
        Bytes expected = f.stored;
        if (!f.as_stored)
            for (uint8_t& b : expected) b &= 0x7F;
        EXPECT_EQ(vtest::read_file(path), expected);
        EXPECT_EQ(mtime_of(path), vtest::unix_time_of(f.time));
        // Read-only means that no write bit is left for owner, group or others.
        EXPECT_EQ((mode_of(path) & 0222) == 0, f.read_only);
    }
    EXPECT_TRUE(S_ISDIR(mode_of(s.work + "/ro-dir")));
    EXPECT_NE(mode_of(s.work + "/ro-dir") & 0200, 0u) << "directories keep their write bits";
}

// A stored name is outside input: its control bytes never reach the
// terminal, in no line that shows it, while the file keeps the stored name.
TEST(ExtractConsole, ControlBytesOfNamesShowAsQuestionMarks) {
    // ESC, BEL and DEL each become one question mark, so the shown name keeps its length of 11 and
    // is padded by one space.
    const std::string name = "a\x1b[2J\x07\x7f.txt";
    const std::string shown = "a?[2J??.txt";
    // One directory serves all the cases, and their order matters: the first run writes the files
    // that make the second one ask about overwriting.
    Scratch s;
    std::string sfx = sfx_of(s.dir, {zof::make_stored_entry(name, text("x")),
                                     zof::make_stored_entry("d\x1b]0;t\x07\\b", text("y"))});
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::vector<std::string> lines;  // each must be in the output
    } cases[] = {
        {{"-x", "-y"}, "", {"Extracting " + shown, "Extracting d?]0;t?\\b"}},
        {{"-x"}, "n\n", {pad12(shown) + " is same or newer, Overwrite? Skipped " + shown}},
        {{"-e", "out/"}, "y\n", {"out\\" + shown + ", Create this directory? ", extracting(shown, "out\\" + shown)}},
        {{"-t"}, "", {"Testing " + shown}},
        {{"-l"}, "", {pad12(shown) + "          1"}},
        {{"-v"}, "", {pad12(shown), "d?]0;t?\\b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        vtest::Result r = s.run(sfx, c.args, c.input);
        for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
        // Looks through the whole output, which also covers lines not listed in the case.
        for (char control : {'\x1b', '\x07', '\x7f'})
            EXPECT_EQ(r.out.find(control), std::string::npos) << r.out;
    }
    EXPECT_EQ(vtest::read_file(s.work + "/" + name), text("x"));
    // The backslash still separates directory and file, while the control bytes stay in the
    // directory's name on disk.
    EXPECT_EQ(vtest::read_file(s.work + "/d\x1b]0;t\x07/b"), text("y"));
}

TEST(ExtractGarbled, SkippedWithoutPasswordAndUnscrambledAcrossChunksWithIt) {
    // One byte more than a chunk. The password position must carry on into the second chunk: for
    // five characters 26624 mod 5 = 4, so the last byte takes the fifth one. Starting over with
    // each chunk would spoil that byte.
    const Bytes plain = pattern(26625, 3);
    auto garbled = [&](const std::string& password, uint8_t modifier) {
        Entry e = zof::make_stored_entry("g.bin", plain);
        e.header.entry_flags |= kFlagGarbled;
        e.header.garble_modifier = modifier;
        // Scrambled after the entry was made from the plain bytes. The right password therefore
        // ends in "OK" and a wrong one in "Data error!".
        zof::garble(e.data.data(), e.data.size(), password, modifier);
        return e;
    };
    const std::string size_line = "     26625 bytes, " + P0 + P100 + P100;
    // What is expected of g.bin on disk: no file, the plain contents, or a file with other
    // contents.
    enum { kAbsent, kPlain, kOther };
    const struct {
        const char* what;
        std::string stored_with;
        std::vector<std::string> args;
        std::string line;  // the garbled entry's part of the output
        // A skipped entry is not counted as a file, but one that ends in a data error is: the
        // wrong password gives status 1 and still 2 files.
        int status, files, file;
    } cases[] = {
        {"x without g", "abc", {"-x"}, "File is encrypted, Skipped g.bin\n", 1, 1, kAbsent},
        {"t without g", "abc", {"-t"}, "File is encrypted, Skipped g.bin\n", 1, 1, kAbsent},
        // 26624 mod 3 = 2: the byte behind the first chunk takes the third character.
        {"x, three characters", "abc", {"-x", "-gabc"},
         "Extracting g.bin\nUnstoring     " + size_line + "OK   \n", 0, 2, kPlain},
        {"t, five characters", "pa55w", {"-t", "-gpa55w"},
         "Testing g.bin\n" + size_line + "OK   \n", 0, 2, kAbsent},
        {"x, wrong password", "abc", {"-x", "-gabd"},
         "Extracting g.bin\nUnstoring     " + size_line + "Data error!\n", 1, 2, kOther},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        // The plain entry behind the garbled one shows that the module finds the next header
        // whether it skipped the data or read it.
        std::string sfx = sfx_of(s.dir, {garbled(c.stored_with, 0xA7), zof::make_stored_entry("next.txt", text("n"))});
        vtest::Result r = s.run(sfx, c.args, "y\n");
        EXPECT_EQ(r.status, c.status);
        std::string expected_files = "     " + std::to_string(c.files) + " file(s)\n";
        std::string head = vtest::opening(sfx, kDateText);
        // Must hold before the opening is cut off, or the comparisons below would look at the
        // wrong part of the output.
        ASSERT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
        std::string body = r.out.substr(head.size());
        EXPECT_EQ(body.substr(0, c.line.size()), c.line);
        EXPECT_NE(body.find("next.txt\n"), std::string::npos) << "the next entry is handled";
        EXPECT_NE(body.find(expected_files), std::string::npos) << body;
        std::string written = s.work + "/g.bin";
        EXPECT_EQ(access(written.c_str(), F_OK) == 0, c.file != kAbsent);
        // With a wrong password the file remains on disk, and its contents must differ from the
        // plain ones.
        if (c.file != kAbsent) EXPECT_EQ(vtest::read_file(written) == plain, c.file == kPlain);
    }
}

// Stored paths that would leave the target directory, as they are written in
// the archive: the sandbox's own absolute path stands for the root so that a
// faulty run stays inside it.
enum class Outcome { kUnsafe, kExtracted, kRefused };

struct PathCase {
    std::string stored;     // "ROOT" is replaced by the sandbox path
    uint8_t flags;
    // Decides what command e uses as the name. For "..\x" the usual position leaves "x", which is
    // extracted, while position 0 leaves the whole path, which is unsafe.
    int base_pos;           // -1: behind the last separator, as the packer writes it
    // Any value but 0 has bit 7 of the name cleared, which can create dots and separators that the
    // stored bytes don't show.
    uint8_t host;
    Outcome with_x, with_e;
    std::string e_name;     // where e puts an extracted entry, inside the target
};

std::string dos_form(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

TEST(ExtractPaths, NothingIsCreatedOutsideTheTargetDirectory) {
    using O = Outcome;
    // Some cases aim at the real root directory. The process id keeps the name apart from those of
    // other test processes running at the same time.
    const std::string probe = "vododo-escape-probe-" + std::to_string(getpid());
    // Command x judges the whole stored path, e just the part from the base name on. "C:x" is
    // unsafe for both because no separator cuts off the drive. 0xAE, 0xDC and 0xAF turn into a
    // dot, a backslash and a slash; the stored name has no separator yet, so e also sees all of
    // it.
    const PathCase cases[] = {
        {"..\\x", 0, -1, 0, O::kUnsafe, O::kExtracted, "x"},
        {"../x", 0, -1, 0, O::kUnsafe, O::kExtracted, "x"},
        {"../x", kFlagSlashPaths, -1, 0, O::kUnsafe, O::kExtracted, "x"},
        {"a\\..\\..\\x", 0, -1, 0, O::kUnsafe, O::kExtracted, "x"},
        {"a/../../x", 0, -1, 0, O::kUnsafe, O::kExtracted, "x"},
        {"a/../../x", kFlagSlashPaths, -1, 0, O::kUnsafe, O::kExtracted, "x"},
        {"a\\..\\b", 0, -1, 0, O::kUnsafe, O::kExtracted, "b"},
        {"\\ROOT\\abs", 0, -1, 0, O::kUnsafe, O::kExtracted, "abs"},
        {"/ROOT/abs", 0, -1, 0, O::kUnsafe, O::kExtracted, "abs"},
        {"/ROOT/abs", kFlagSlashPaths, -1, 0, O::kUnsafe, O::kExtracted, "abs"},
        {"\\" + probe, 0, -1, 0, O::kUnsafe, O::kExtracted, probe},
        {"C:\\ROOT\\abs", 0, -1, 0, O::kUnsafe, O::kExtracted, "abs"},
        {"C:/ROOT/abs", 0, -1, 0, O::kUnsafe, O::kExtracted, "abs"},
        {"C:/ROOT/abs", kFlagSlashPaths, -1, 0, O::kUnsafe, O::kExtracted, "abs"},
        {"C:x", 0, -1, 0, O::kUnsafe, O::kUnsafe, ""},
        {"C:..\\x", 0, -1, 0, O::kUnsafe, O::kExtracted, "x"},
        {"..\\x", 0, 0, 0, O::kUnsafe, O::kUnsafe, ""},
        {"..", 0, -1, 0, O::kUnsafe, O::kUnsafe, ""},
        {"a\\..", 0, -1, 0, O::kUnsafe, O::kUnsafe, ""},
        {"a/..", kFlagSlashPaths, -1, 0, O::kUnsafe, O::kUnsafe, ""},
        {"a\\", 0, -1, 0, O::kRefused, O::kUnsafe, ""},
        // Names that are the target directory itself, once mapped.
        {".", 0, -1, 0, O::kUnsafe, O::kUnsafe, ""},
        {".\\", 0, -1, 0, O::kUnsafe, O::kUnsafe, ""},
        {"./.", kFlagSlashPaths, -1, 0, O::kUnsafe, O::kUnsafe, ""},
        // An empty level between two separators names no directory, and
        // never the root.
        {".\\\\" + probe, 0, -1, 0, O::kExtracted, O::kExtracted, probe},
        // Bytes that become "..\x" once a foreign host's bit 7 is cleared.
        {"\xAE\xAE\xDCx", 0, -1, 2, O::kUnsafe, O::kUnsafe, ""},
        {"\xAE\xAE\xAFx", kFlagSlashPaths, -1, 2, O::kUnsafe, O::kUnsafe, ""},
    };
    const Bytes payload = text("payload");
    for (const PathCase& c : cases) {
        for (const char* command : {"-x", "-e"}) {
            for (bool with_target : {false, true}) {
                vtest::TempDir root;
                std::string stored = c.stored;
                size_t at = stored.find("ROOT");
                // The leading slash is dropped because the cases write their own separator in
                // front of ROOT.
                std::string root_text = root.path().substr(1);
                // Decided before ROOT is replaced, since the sandbox path would bring in slashes
                // of its own. This way a path written with backslashes uses them throughout.
                if (stored.find('/') == std::string::npos) root_text = dos_form(root_text);
                if (at != std::string::npos) stored.replace(at, 4, root_text);
                SCOPED_TRACE(testing::Message() << command << (with_target ? " t/ " : " ") << stored
                                                << " flags " << int(c.flags));
                // The run's current directory lies three levels down.
                std::string work = root / "a/b/c";
                ASSERT_EQ(system(("mkdir -p '" + work + "'").c_str()), 0);
                Entry e = zof::make_stored_entry(stored, payload);
                e.header.entry_flags = c.flags;
                e.header.host_os = c.host;
                if (c.base_pos >= 0) e.header.base_name_pos = static_cast<uint16_t>(c.base_pos);
                std::string sfx = vtest::write_sfx(root / "t.exe",
                    zof::build_archive(zof::make_main_header("t.zof", "", kDate),
                                       {e, zof::make_stored_entry("ok.txt", text("ok"))}));
                vtest::Run run;
                // Switch y answers the module's queries, so a file that is missing is not missing
                // because of a question.
                run.args = {command, "-y"};
                if (with_target) run.args.push_back("t/");
                run.input = "y\n";
                run.cwd = work;
                vtest::Result r = vtest::run_sfx(sfx, run);

                std::string target = with_target ? "a/b/c/t/" : "a/b/c/";
                for (const std::string& p : vtest::tree(root.path())) {
                    // The program and the directories made above are expected. Anything else must
                    // begin with the target, so with "t/" a file placed directly in a/b/c counts
                    // as escaped too.
                    bool setup = p == "t.exe" || p == "a/" || p == "a/b/" || p == "a/b/c/";
                    EXPECT_TRUE(setup || p.compare(0, target.size(), target) == 0) << "escaped: " << p;
                }
                EXPECT_NE(access(("/" + probe).c_str(), F_OK), 0) << "written at the root";
                // Removes a file that did get there, so that one failing case doesn't make the
                // following ones fail.
                unlink(("/" + probe).c_str());

                // The entry behind is still found: the data was passed over.
                EXPECT_EQ(vtest::read_file(root / (target + "ok.txt")), text("ok"));
                // The name as the module shows it: bit 7 cleared for a
                // foreign host, then slashes turned when the flag says so.
                std::string shown_name = stored;
                if (c.host != 0)
                    for (char& ch : shown_name) ch = static_cast<char>(ch & 0x7F);
                // Has to follow the clearing of bit 7: 0xAF is a slash only after that, and
                // "\xAE\xAE\xAFx" becomes "../x" and then "..\x".
                if (c.flags & kFlagSlashPaths) shown_name = dos_form(shown_name);
                Outcome expected = std::string(command) == "-x" ? c.with_x : c.with_e;
                switch (expected) {
                    case Outcome::kUnsafe:
                        // The message shows the full stored path under e as well, although e
                        // judged just the base name.
                        EXPECT_NE(r.out.find("Unsafe path, Skipped " + shown_name + "\n"), std::string::npos)
                            << r.out;
                        EXPECT_EQ(r.status, 1);
                        // Exactly one error, so the entry behind the unsafe one went through
                        // without trouble.
                        EXPECT_NE(r.out.find("\nFound     1 error(s)!\n"), std::string::npos);
                        break;
                    case Outcome::kRefused:
                        EXPECT_NE(r.out.find("Can't open "), std::string::npos) << r.out;
                        EXPECT_NE(r.out.find("Skipped " + shown_name + "\n"), std::string::npos) << r.out;
                        EXPECT_EQ(r.status, 1);
                        break;
                    case Outcome::kExtracted:
                        EXPECT_EQ(r.status, 0) << r.out;
                        // The file lies directly in the target under both commands; the one path
                        // that x extracts has no real directory level either.
                        EXPECT_EQ(vtest::read_file(root / (target + c.e_name)), payload);
                        break;
                }
            }
        }
    }
}

TEST(ExtractPaths, TargetPathOver511CharactersIsRefusedAsAFailedCreate) {
    // Two directory levels of 200 characters: 402 characters with separators.
    const std::string dir_arg = std::string(200, 'd') + "/" + std::string(200, 'e') + "/";
    // The longest path accepted and the first one refused. The count applies to the target path as
    // the module builds it from the argument and the name, without the current directory.
    for (size_t total : {511u, 512u}) {
        SCOPED_TRACE(total);
        Scratch s;
        // For 511 the name gets 105 letters and ".txt", 109 characters in all, and 402 + 109 =
        // 511. Each single name stays below the usual limit of 255, so the total length alone
        // decides.
        std::string name = std::string(total - dir_arg.size() - 4, 'n') + ".txt";
        std::string sfx = sfx_of(s.dir, {zof::make_stored_entry(name, text("long")),
                                         zof::make_stored_entry("ok.txt", text("ok"))});
        vtest::Result r = s.run(sfx, {"-x", "-y", dir_arg}, "y\n");
        std::string host_target = s.work + "/" + dir_arg + name;
        if (total == 511) {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(vtest::read_file(host_target), text("long"));
        } else {
            EXPECT_EQ(r.status, 1);
            // The path is shown in DOS form, on a line of its own in front of the "Skipped" line.
            EXPECT_NE(r.out.find("Can't open " + dos_form(dir_arg) + name + "\nSkipped " + name + "\n"),
                      std::string::npos) << r.out;
            // The one file counted is ok.txt; the refused entry appears among the errors alone.
            EXPECT_NE(r.out.find("     1 file(s)\n\nFound     1 error(s)!\n"), std::string::npos);
            EXPECT_NE(access(host_target.c_str(), F_OK), 0);
        }
        // At 408 characters this target fits in both rounds, so the refusal must not end the run
        // or lose the next entry.
        EXPECT_EQ(vtest::read_file(s.work + "/" + dir_arg + "ok.txt"), text("ok"));
    }
}

}  // namespace
