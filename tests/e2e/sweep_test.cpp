// Every single-byte change and every truncation of a small self-extracting
// file ends with one of the program's own messages or a normal end: never a
// signal, a hang, a stray exit status, anything outside the target directory
// or a partial file after a fatal end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <sys/stat.h>

#include "encode/encoder.h"
#include "support/harness.h"

namespace {

using vtest::Bytes;
using zof::Entry;

const char kPassword[] = "pw";

Bytes prose(size_t size) {
    static const char* const words[] = {"entry ", "window ", "the ", "header\n", "bits ", "of "};
    Bytes out;
    for (unsigned i = 0; out.size() < size; i++) {
        const char* w = words[(i * 7 + i / 3) % 6];
        out.insert(out.end(), w, w + strlen(w));
    }
    out.resize(size);
    return out;
}

Entry garbled(Entry e, uint8_t modifier) {
    e.header.entry_flags |= kFlagGarbled;
    e.header.garble_modifier = modifier;
    zof::garble(e.data.data(), e.data.size(), kPassword, modifier);
    return e;
}

// A few entries of mixed methods. The garbled compressed entry is kept tiny:
// damage to its code lengths waits 5 seconds before "Bad file data".
std::vector<Entry> sample_entries() {
    uint32_t t = zof::dos_time(2003, 4, 5, 6, 7, 8);
    Bytes mixed = prose(90);
    for (int i = 0; i < 40; i++) mixed.push_back(static_cast<uint8_t>(i * 37));
    return {zof::make_directory_entry("d", t),
            zof::make_stored_entry("d\\a.txt", prose(40), t),
            zof::make_packed_entry("b.txt", prose(300), 1, t),
            zof::make_packed_entry("d\\c.bin", mixed, 3, t),
            garbled(zof::make_stored_entry("g.bin", prose(12), t), 0x21),
            garbled(zof::make_packed_entry("h.txt", Bytes(200, 'h'), 2, t), 0x42)};
}

Bytes sample_file() {
    zof::HeaderFields main = zof::make_main_header("sweep.zof", "sweep\n", zof::dos_time(2003, 1, 1, 0, 0, 0));
    main.extended.push_back({1, 2, 3});  // its CRC bytes are not checked: changes there are harmless
    return vtest::make_sfx(zof::build_archive(main, sample_entries()));
}

struct Case {
    std::string what;
    Bytes file;
    std::vector<std::string> args;
};

// The last line, with its counts written as N: the key outcomes are counted by.
std::string ending(const std::string& out) {
    std::vector<std::string> ls = vtest::lines(out);
    while (!ls.empty() && ls.back().empty()) ls.pop_back();
    if (ls.empty()) return "";
    static const std::regex count(" *[0-9]+");
    return std::regex_replace(ls.back(), count, " N");
}

const std::map<std::string, int> kEndings = {
    // ending -> exit status
    {" N file(s)", 0},
    {"Found N error(s)!", 1},
    {"Bad archive header", 1},
    {"Header data error", 1},
    {"Can't read file!  Damaged file?", 1},
    {"Can't write file!  Disk full?", 1},
    {"Bad file data", 1},
    {"*** Damaged ZOF-SECURED archive!", 1},
};

bool is_fatal(const std::string& key) { return key != " N file(s)" && key != "Found N error(s)!"; }

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs one case in a fresh directory; returns the ending, or a line that
// starts with "VIOLATION" and says what went wrong.
std::string run_case(const Case& c) {
    vtest::TempDir root;
    std::string sfx = vtest::write_file(root / "sweep.exe", c.file, true);
    std::string work = root / "w";
    mkdir(work.c_str(), 0755);
    vtest::Run run;
    run.args = c.args;
    run.input = "n\n";  // y asks nothing; should a query come, it is answered no
    run.cwd = work;
    run.timeout_seconds = 30;
    vtest::Result r = vtest::run_sfx(sfx, run);
    if (r.timed_out) return "VIOLATION: no end within 30 s";
    if (r.term_signal) return "VIOLATION: signal " + std::to_string(r.term_signal);
    if (!r.err.empty()) return "VIOLATION: standard error: " + r.err.substr(0, 200);
    std::string key = ending(r.out);
    auto known = kEndings.find(key);
    if (known == kEndings.end()) return "VIOLATION: unknown ending \"" + key + "\"";
    if (r.status != known->second)
        return "VIOLATION: status " + std::to_string(r.status) + " after \"" + key + "\"";
    if (names_in(root.path()) != std::vector<std::string>{"sweep.exe", "w"})
        return "VIOLATION: something was created outside the target directory";
    // After a fatal end inside an extraction its file must be gone.
    size_t at = r.out.rfind("\nExtracting ");
    if (is_fatal(key) && at != std::string::npos) {
        size_t name_start = at + strlen("\nExtracting ");
        std::string name = r.out.substr(name_start, r.out.find('\n', name_start) - name_start);
        std::string rest = r.out.substr(name_start);
        bool finished = rest.find("OK   \n") != std::string::npos || rest.find("Data error!\n") != std::string::npos;
        std::replace(name.begin(), name.end(), '\\', '/');
        struct stat st;
        if (!finished && stat((work + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return "VIOLATION: partial file " + name + " left after \"" + key + "\"";
    }
    return key;
}

// Cases run in forked workers, each a single thread that starts the module
// one case at a time; most of a worker's time is spent waiting on it.
std::vector<std::string> run_all(const std::vector<Case>& cases) {
    const int workers = 24;
    vtest::TempDir results;
    std::vector<pid_t> pids;
    for (int w = 0; w < workers; w++) {
        pid_t pid = fork();
        if (pid == 0) {
            std::ofstream out(results / std::to_string(w));
            for (size_t i = w; i < cases.size(); i += workers) out << i << '\t' << run_case(cases[i]) << '\n';
            out.close();
            _exit(out.good() ? 0 : 1);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a sweep worker failed";
    }
    std::vector<std::string> outcome(cases.size(), "VIOLATION: case not run");
    for (int w = 0; w < workers; w++) {
        std::ifstream in(results / std::to_string(w));
        std::string line;
        while (std::getline(in, line)) {
            size_t tab = line.find('\t');
            outcome.at(std::stoul(line.substr(0, tab))) = line.substr(tab + 1);
        }
    }
    return outcome;
}

void expect_clean(const std::vector<Case>& cases, const std::vector<std::string>& outcome,
                  const char* title, std::map<std::string, int>& counts) {
    int violations = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        if (outcome[i].rfind("VIOLATION", 0) == 0) {
            if (++violations <= 20) ADD_FAILURE() << cases[i].what << ": " << outcome[i];
        } else {
            counts[outcome[i]]++;
        }
    }
    EXPECT_EQ(violations, 0);
    printf("%s: %zu cases\n", title, cases.size());
    for (const auto& [key, n] : counts) printf("  %6d  %s\n", n, key.c_str());
}

TEST(Sweep, SampleUsesEveryKindOfEntry) {
    int stored = 0, packed = 0, garbled_packed = 0;
    for (const Entry& e : sample_entries()) {
        if (e.header.entry_type == kTypeDirectory) continue;
        (e.header.method == kMethodStored ? stored : packed)++;
        if (e.header.method != kMethodStored && (e.header.entry_flags & kFlagGarbled)) garbled_packed++;
    }
    EXPECT_GE(stored, 2);
    EXPECT_GE(packed, 3);
    EXPECT_EQ(garbled_packed, 1);
    // The intact sample extracts cleanly, so every damaged outcome is the damage's.
    std::string result = run_case({"intact", sample_file(), {"-xy", std::string("-g") + kPassword}});
    EXPECT_EQ(result, " N file(s)");
}

TEST(Sweep, EverySingleByteChangeEndsCleanly) {
    Bytes file = sample_file();
    size_t start = zof::archive_offset_for(vtest::module_bytes().size());
    std::vector<Case> cases;
    for (size_t pos = start; pos < file.size(); pos++)
        for (uint8_t mask : {0x01, 0x80, 0xFF})
            cases.push_back({"byte " + std::to_string(pos) + " ^ " + std::to_string(mask),
                             vtest::damage::flip(file, pos, mask), {"-xy", std::string("-g") + kPassword}});
    std::map<std::string, int> counts;
    expect_clean(cases, run_all(cases), "single-byte changes", counts);
    // The sweep reached every layer: header checks, the data checks, the
    // decoder's tables, and bytes that nothing checks.
    for (const char* key : {"Header data error", "Found N error(s)!", "Bad file data", " N file(s)"})
        EXPECT_GT(counts[key], 0) << key;
}

TEST(Sweep, EveryTruncationEndsCleanly) {
    Bytes file = sample_file();
    size_t start = zof::archive_offset_for(vtest::module_bytes().size());
    std::vector<Case> cases;
    for (size_t size = start; size < file.size(); size++)
        for (const char* command : {"-xy", "-t"})
            cases.push_back({std::string(command) + " cut at " + std::to_string(size),
                             vtest::damage::truncate(file, size), {command, std::string("-g") + kPassword}});
    std::map<std::string, int> counts;
    expect_clean(cases, run_all(cases), "truncations", counts);
    EXPECT_GT(counts["Can't read file!  Damaged file?"], 0);
}

}  // namespace
