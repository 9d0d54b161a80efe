// Choosing entries by the file-spec list: DOS wildcards on the base name, a
// case-blind directory part, switch p.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/reader.h"
#include "run/run_state.h"
#include "entries/select.h"

namespace {

TEST(WildcardMatch, DosNameRules) {
    struct Case {
        const char* pattern;
        const char* name;
        int expected;
    } cases[] = {
        {"*.*", "README.TXT", 1},   {"*.*", "NOEXT", 1},        {"*.*", "A.B.C", 1},
        {"*.*", "", 1},             {"*.TXT", "readme.txt", 1}, {"*.TXT", "A.B.TXT", 0},
        {"*", "README", 1},         {"*", "README.TXT", 0},     {"*", "", 1},
        {"*.", "README", 1},        {"*.", "README.TXT", 0},    {"R*.T*", "README.TXT", 1},
        {"R*ME.TXT", "RXYZ.TXT", 1}, {"??", "A", 1},            {"??", "ABC", 0},
        {"??", "", 1},              {"A?.?", "A.B", 1},         {"A?C", "ABC", 1},
        {"A?C", "AC", 0},           {"?.TXT", "AB.TXT", 0},     {"*.T?T", "A.TXT", 1},
        {"*.T?T", "A.TXTX", 0},     {"README", "readme", 1},    {"readme", "README", 1},
        {"ABC", "AB", 0},           {"AB", "ABC", 0},           {"A.TXT", "A", 0},
        {"A.", "A", 1},             {"A.", "A.", 1},            {"", "", 1},
        {"", "A", 0},               {"\x81\xE4", "\x81\xE4", 1},
        {"\xC4", "\xE4", 0},  // only ASCII letters are folded
    };
    // The table lists the pattern first, but the function takes the name first.
    for (const Case& c : cases)
        EXPECT_EQ(wildcard_match(c.name, c.pattern), c.expected)
            << "pattern \"" << c.pattern << "\" name \"" << c.name << '"';
}

// Each prefix is dropped once: of two leading backslashes one remains. Upper-casing touches ASCII
// letters only, so in "\xe4x" just the x changes.
TEST(NormalizeSpec, DropsDriveDotPrefixAndOneBackslashThenUpperCases) {
    struct Case {
        const char* spec;
        const char* expected;
    } cases[] = {
        {"docs\\*.txt", "DOCS\\*.TXT"},   {"C:\\DOCS\\*.TXT", "DOCS\\*.TXT"},
        {"\\DOCS\\*.TXT", "DOCS\\*.TXT"}, {".\\DOCS\\*.TXT", "DOCS\\*.TXT"},
        {"..\\a.txt", "A.TXT"},           {"c:a.txt", "A.TXT"},
        {"\\\\A", "\\A"},
        {"..A", "..A"},                   {"\xe4x", "\xe4X"},
    };
    char dest[kPathSize];
    for (const Case& c : cases) {
        normalize_spec(dest, c.spec);
        EXPECT_STREQ(dest, c.expected) << c.spec;
    }
    // An overlong spec is cut to kPathSize - 1 characters, which leaves room for the terminator in
    // dest. The 700 must not fall below that length, or the expectation no longer fits.
    std::string longest(700, 'a');
    normalize_spec(dest, longest.c_str());
    EXPECT_EQ(std::string(dest), std::string(kPathSize - 1, 'A'));
}

// Whichever separator comes later decides: in "A\B:C" the colon at 3 gives 4, in "A:B\C" the
// backslash at 3 gives 4 as well. Without a separator the offset is 0, and a path ending in one
// gives its own length, that is an empty base name.
TEST(BaseNameOffset, AfterTheLaterOfLastBackslashAndLastColon) {
    struct Case {
        const char* path;
        int expected;
    } cases[] = {
        {"", 0}, {"A.TXT", 0}, {"DOCS\\A", 5}, {"C:A", 2}, {"C:\\D\\E", 5},
        {"A\\B:C", 4}, {"A:B\\C", 4}, {"DOCS\\", 5},
    };
    for (const Case& c : cases) EXPECT_EQ(base_name_offset(c.path), c.expected) << c.path;
}

// Puts specs and a stored entry into the global options and reader, then asks select_entry. The
// options hold bare pointers into storage_, which dies with the fixture, so TearDown sets the
// count back to 0 and leaves no spec in use.
class SelectEntry : public ::testing::Test {
protected:
    void TearDown() override {
        run_options_to_set().file_spec_count = 0;
        run_options_to_set().match_pathname = false;
    }

    bool select(const std::vector<std::string>& specs, bool p, const std::string& stored,
                int base_name_pos) {
        // The specs are copied into the member first, because the pointers taken below must stay
        // valid after this call; the next call replaces them.
        storage_ = specs;
        run_options_to_set().file_spec_count = (int)storage_.size();
        for (size_t i = 0; i < storage_.size(); i++) run_options_to_set().file_specs[i] = &storage_[i][0];
        run_options_to_set().match_pathname = p;
        // Clears the whole buffer so that nothing of a longer name from an earlier row is left
        // behind the new one. This matters when the base-name position lies beyond the name.
        memset(reader.entry.file_name, 0, sizeof reader.entry.file_name);
        strcpy(reader.entry.file_name, stored.c_str());
        reader.entry.base_name_pos = (uint16_t)base_name_pos;
        reader.entry.base_name = reader.entry.file_name + base_name_pos;
        return select_entry();
    }
    // Base-name position as a writer stores it: behind the last backslash.
    bool select(const std::vector<std::string>& specs, bool p, const std::string& stored) {
        // For "DOCS\A.TXT" the backslash at 4 gives position 5; a name without one starts at 0.
        size_t slash = stored.rfind('\\');
        return select(specs, p, stored, slash == std::string::npos ? 0 : (int)slash + 1);
    }

    std::vector<std::string> storage_;
};

// Without p, a spec that has no directory part matches the base name in any directory; with p it
// takes only entries stored without a directory. A spec with a directory part wants exactly that
// directory, neither a subdirectory nor a longer name such as XDOCS. The specs of a list are
// alternatives, so one match in any place is enough.
TEST_F(SelectEntry, PathCases) {
    struct Case {
        std::vector<std::string> specs;
        bool p;
        const char* stored;
        bool expected;
    } cases[] = {
        {{"*.*"}, false, "A.TXT", 1},
        {{"*.*"}, false, "DOCS\\SUB\\A.TXT", 1},
        {{"*.*"}, true, "A.TXT", 1},
        {{"*.*"}, true, "DOCS\\A.TXT", 0},
        {{"A.TXT"}, true, "DOCS\\A.TXT", 0},
        {{"DOCS\\*.TXT"}, false, "DOCS\\A.TXT", 1},
        {{"DOCS\\*.TXT"}, false, "DOCS\\a.txt", 1},      // the name part is case-blind
        {{"DOCS\\*.TXT"}, false, "A.TXT", 0},
        {{"DOCS\\*.TXT"}, false, "DOCS\\SUB\\A.TXT", 0},  // not in subdirectories
        {{"DOCS\\*.TXT"}, false, "docs\\a.txt", 1},       // and so is the directory part
        {{"DOCS\\*.TXT"}, false, "XDOCS\\A.TXT", 0},
        {{"*.TXT"}, false, "docs\\a.txt", 1},
        {{"C:\\DOCS\\*.TXT"}, false, "DOCS\\A.TXT", 1},
        {{"\\DOCS\\*.TXT"}, false, "DOCS\\A.TXT", 1},
        {{".\\DOCS\\*.TXT"}, false, "DOCS\\A.TXT", 1},
        {{"..\\DOCS\\*.TXT"}, false, "DOCS\\A.TXT", 1},
        {{".\\DOCS\\*.TXT"}, false, "A.TXT", 0},
        {{"D?CS\\A.TXT"}, false, "DOCS\\A.TXT", 0},      // no wildcards in the directory part
        {{"D?CS\\A.TXT"}, false, "D?CS\\A.TXT", 1},
        {{"DOCS\\"}, false, "DOCS\\A.TXT", 0},           // empty name part
        {{"X:A.TXT"}, false, "A.TXT", 1},                // a drive is no directory part
        {{"X.TXT"}, false, "B.TXT", 0},
        {{"B.TXT", "*.TXT"}, false, "B.TXT", 1},
        {{"X.TXT", "*.TXT", "B.TXT"}, false, "B.TXT", 1},
        {{"X.TXT", "Y.TXT", "B.*"}, false, "DOCS\\B.TXT", 1},
        {{"\xC4.TXT"}, false, "\xE4.TXT", 0},
        {{"\xC4.TXT"}, false, "\xC4.txt", 1},
        {{"\xC4\\A.TXT"}, false, "\xE4\\A.TXT", 0},   // folded in ASCII letters only
        {{"\xC4\\A.TXT"}, false, "\xC4\\a.txt", 1},
        {{"SUB\\A.TXT"}, true, "Sub\\A.TXT", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(select(c.specs, c.p, c.stored), c.expected)
            << "spec " << c.specs.back() << (c.p ? " -p" : "") << " stored " << c.stored;
}

// The directory part is compared against the stored base-name position, not
// against a position the program works out from the name itself.
TEST_F(SelectEntry, DirectoryLengthMustEqualTheStoredBaseNamePosition) {
    // The spec's directory part "DOCS\" has five characters but the stored position is 0, so even
    // an identical name is refused.
    EXPECT_FALSE(select({"DOCS\\A.TXT"}, false, "DOCS\\A.TXT", 0));
    // With position 0 the entry counts as having no directory, which p requires, in spite of the
    // backslash in its name.
    EXPECT_TRUE(select({"*.*"}, true, "DOCS\\A.TXT", 0));
    EXPECT_TRUE(select({"DOCS\\A.TXT"}, false, "DOCS\\A.TXT", 5));
    // Here the length 5 does agree, but the fifth character of the name is its terminator and not
    // the backslash of the spec.
    EXPECT_FALSE(select({"DOCS\\*.*"}, false, "DOCS", 5));  // position beyond the name
}

}  // namespace
