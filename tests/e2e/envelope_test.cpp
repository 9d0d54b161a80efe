// Sealed self-extracting files run through the real module: the check under
// every command, switch s, and damage anywhere the envelope covers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "envelope/sealed.h"
#include "support/harness.h"

namespace {

using envtest::Bytes;
namespace damage = vtest::damage;

// Both endings share their first words: a holding check finishes this line, while a failing one
// breaks it off and puts its message two lines further down.
const char kValidLine[] = "*** Verifying ZOF-SECURITY envelope ... Valid envelope!\n";
// Compared with ends_with, so a run that prints anything behind the message fails the test.
const char kDamagedEnd[] =
    "*** Verifying ZOF-SECURITY envelope ... \n\n*** Damaged ZOF-SECURED archive!\n";

// The text goes in unchanged. A sealed text with "%s and %d" must therefore come out with its per
// cent signs, and an empty text still leaves the line "*** ".
std::string signature_block(const std::string& text) {
    return "\n*** Valid ZOF-SECURITY envelope signature:\n*** " + text + "\n";
}

// The size is compared first because s.size() - tail.size() is unsigned and would wrap for a tail
// longer than s.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Builds the CRC table, then seals an archive behind the real module's bytes. The result carries
// the whole file and the position where its envelope block begins.
envtest::Sealed sealed_sfx(const std::string& text) {
    crc32_make_table();
    return envtest::sealed(text, vtest::module_bytes());
}

TEST(Envelope, SealedFileVerifiesUnderEveryCommand) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string text;
        // Searched for from the position of the check onward, so text in front of the check can't
        // satisfy it.
        const char* last_entry_line;  // printed after the check, before the totals
    } cases[] = {
        {{"-l"}, "", "Sealed by the VODODO project", "   2 files"},
        {{"-v"}, "", "", "   2 files"},
        {{"-t"}, "", "100% sealed, %s and %d kept \xE9", "OK"},
        {{"-x", "-y"}, "", std::string(75, '~'), "OK"},
        {{}, "y\ny\n", "default run", "OK"},
    };
    // A fresh directory for each case keeps files extracted by one command from causing an
    // overwrite query in a later one.
    for (const Case& c : cases) {
        vtest::TempDir dir;
        std::string sfx = vtest::write_file(dir / "sealed.exe", sealed_sfx(c.text).file, true);
        vtest::Run run;
        run.args = c.args;
        run.input = c.input;
        run.cwd = dir.path();
        vtest::Result r = vtest::run_sfx(sfx, run);
        std::string what = c.args.empty() ? "default" : c.args[0];
        EXPECT_EQ(r.status, 0) << what << "\n" << r.out;
        size_t check = r.out.find(kValidLine);
        // Stops here on failure because the next comparisons use the position.
        ASSERT_NE(check, std::string::npos) << what << "\n" << r.out;
        // After the archive comment (and the query), before every entry.
        EXPECT_LT(r.out.find("archive comment"), check) << what;
        // The first A.TXT in the whole output must also be the first one behind the check. An
        // entry line printed too early makes the two positions differ.
        EXPECT_EQ(r.out.find("A.TXT"), r.out.find("A.TXT", check)) << what;
        EXPECT_NE(r.out.find(c.last_entry_line, check), std::string::npos) << what << "\n" << r.out;
        EXPECT_TRUE(ends_with(r.out, signature_block(c.text))) << what << "\n" << r.out;
    }
}

// Checking the envelope means reading through the file before extraction. The exact contents of
// both entries show that reading then resumes at the right place.
TEST(Envelope, ExtractionAfterTheCheckReadsTheEntriesWhole) {
    vtest::TempDir dir;
    std::string sfx = vtest::write_file(dir / "sealed.exe", sealed_sfx("whole").file, true);
    vtest::Run run;
    run.args = {"-x", "-y"};
    run.cwd = dir.path();
    vtest::Result r = vtest::run_sfx(sfx, run);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(vtest::read_file(dir / "A.TXT"), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(vtest::read_file(dir / "DIR/B.BIN"), Bytes(300, 0x5A));
}

TEST(Envelope, SwitchSSkipsTheCheckEvenOnADamagedEnvelope) {
    envtest::Sealed s = sealed_sfx("skipped");
    // The second file keeps just the first 60 bytes of the envelope block, so the run must succeed
    // without a complete block.
    for (const Bytes& file : {s.file, damage::truncate(s.file, s.position + 60)}) {
        vtest::TempDir dir;
        std::string sfx = vtest::write_file(dir / "sealed.exe", file, true);
        vtest::Result r = vtest::run_sfx(sfx, {"-l", "-s"}, "");
        EXPECT_EQ(r.status, 0) << r.out;
        // The shortened word matches both "ZOF-SECURITY" and "ZOF-SECURED", so neither the check
        // line nor the damage message can slip through.
        EXPECT_EQ(r.out.find("ZOF-SECUR"), std::string::npos) << r.out;
        // The 305 bytes are the 5 of "hello" plus the 300 of DIR/B.BIN, equal in both columns
        // because the entries are stored.
        EXPECT_TRUE(ends_with(r.out, "     2 files        305        305 1.000\n")) << r.out;
    }
}

// The bytes in front of the check word that the check itself ignores.
TEST(Envelope, LeadingBlockBytesTakePartOnlyInTheBlockCheck) {
    envtest::Sealed s = sealed_sfx("leading bytes");
    vtest::TempDir dir;
    Bytes changed = s.file;
    for (size_t i = 0; i < 8; i++) changed[s.position + i] = static_cast<uint8_t>(0xA0 + i);
    // The check word is computed again after the change. Without that the block would fail on its
    // own check word, and the test would say nothing about the eight bytes.
    std::string sfx =
        vtest::write_file(dir / "sealed.exe", envtest::repair_check(changed, s.position), true);
    vtest::Result r = vtest::run_sfx(sfx, {"-l"}, "");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(ends_with(r.out, signature_block("leading bytes"))) << r.out;
}

// Each damaged file waits 5 seconds before its message: the runs go in
// parallel.
TEST(Envelope, DamageAnywhereCoveredEndsTheRunBeforeAnyEntry) {
    envtest::Sealed s = sealed_sfx("Sealed by the VODODO project");
    const size_t pos = s.position;
    const size_t archive = zof::archive_offset_for(vtest::module_bytes().size());
    // The header size is stored low byte first, two bytes into the archive.
    const size_t main_size = s.file[archive + 2] | s.file[archive + 3] << 8;
    // Skips the 4 bytes in front of the main header, the header, its 4-byte CRC and 2 more bytes.
    // With a main_size of 50 the first entry starts at archive + 60.
    const size_t first_entry = archive + 4 + main_size + 4 + 2;

    struct Case {
        std::string what;
        Bytes file;
        std::vector<std::string> args;
        std::string input;
    };
    // The commands vary along with the damage. Where an inner check would notice the change first,
    // its value is repaired so that the envelope check has to find it.
    std::vector<Case> cases = {
        // e_ident padding of the module's ELF header: the loader ignores it.
        {"module header byte", damage::flip(s.file, 12), {"-l"}, ""},
        {"main header comment, header CRC repaired",
         [&] {
             Bytes f = damage::flip(s.file, archive + 4 + 30 + 11, 0x20);
             // Stores a new CRC over the changed header, so the header itself is accepted and the
             // run gets as far as the envelope.
             scheme_store32(f.data() + archive + 4 + main_size,
                            zof::crc32_of(f.data() + archive + 4, main_size));
             return f;
         }(),
         {"-v"}, ""},
        {"entry header name", damage::flip(s.file, first_entry + 4 + 30, 0x01), {"-t"}, ""},
        {"entry data", damage::flip(s.file, pos - 100), {"-x", "-y"}, ""},
        {"end-of-archive header", damage::flip(s.file, pos - 1, 0x01), {}, "y\n"},
        {"signature value, check word repaired",
         envtest::repair_check(damage::flip(s.file, pos + kEnvelopeValueOffset + 9), pos), {"-l"}, ""},
        {"text, check word repaired",
         envtest::repair_check(damage::flip(s.file, pos + kEnvelopeTextOffset, 0x01), pos),
         {"-x", "-y"}, ""},
        {"cut inside the block", damage::truncate(s.file, pos + 100), {"-t"}, ""},
    };
    // The marker text is carried but never read by the module.
    const Bytes& module = vtest::module_bytes();
    const std::string marker = "xxxvODodO?";
    auto at = std::search(module.begin(), module.end(), marker.begin(), marker.end());
    // Added only if the module holds the marker; otherwise there is no such byte to flip.
    if (at != module.end())
        cases.push_back({"module marker", damage::flip(s.file, at - module.begin() + 4, 0x01), {"-l"}, ""});
    // Padding exists only when the archive starts beyond the module's end. The flipped byte is
    // then the first one behind the module.
    if (module.size() < archive)
        cases.push_back({"padding", damage::flip(s.file, module.size()), {"-l"}, ""});

    vtest::TempDir dir;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // moves under them; no lock is needed.
    std::vector<vtest::Result> results(cases.size());
    std::vector<std::thread> threads;
    // Every file is written before the first run starts: a child forked while
    // another file is open for writing would keep that file busy for exec.
    for (size_t i = 0; i < cases.size(); i++)
        vtest::write_file(dir / (std::to_string(i) + ".exe"), cases[i].file, true);
    for (size_t i = 0; i < cases.size(); i++) {
        // The index is captured by value because the loop changes it while earlier threads still
        // run.
        threads.emplace_back([&, i] {
            vtest::Run run;
            run.args = cases[i].args;
            run.input = cases[i].input;
            // The runs can share one directory because none of them may write a file there.
            run.cwd = dir.path();
            results[i] = vtest::run_sfx(dir / (std::to_string(i) + ".exe"), run);
        });
    }
    // All threads must have ended before the results are read and before the vectors they refer to
    // go out of scope.
    for (auto& t : threads) t.join();

    for (size_t i = 0; i < cases.size(); i++) {
        const vtest::Result& r = results[i];
        EXPECT_EQ(r.status, 1) << cases[i].what;
        EXPECT_TRUE(ends_with(r.out, kDamagedEnd)) << cases[i].what << "\n" << r.out;
        EXPECT_EQ(r.out.find("A.TXT"), std::string::npos) << cases[i].what;
    }
    EXPECT_NE(access((dir / "A.TXT").c_str(), F_OK), 0) << "extracted from a damaged file";
}

}  // namespace
