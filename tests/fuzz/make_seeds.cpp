// Writes the fuzzing campaign's first inputs, made by the packer's code:
// small archives (without the module in front) of every method, garbled,
// with directories, comments, extended headers and foreign hosts.
//   make_seeds DIRECTORY
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/solid_stream.h"
#include "pack/whole_check.h"
#if __has_include("encode/encoder.h")
#include "encode/encoder.h"
#define HAVE_ENCODER 1
#endif
#if __has_include("pack/seal.h")
#include "pack/seal.h"
#define HAVE_SEAL 1
#endif

namespace {

using zof::Bytes;
using zof::Entry;

const char kPassword[] = "secret";  // the password the fuzzing target passes

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Text that compresses: repeated words with a little variation.
Bytes prose(size_t size, unsigned seed) {
    static const char* const words[] = {"archive ", "entry ", "header ", "window ", "module ",
                                        "table ", "the ", "of ", "data\n", "bits "};
    Bytes out;
    unsigned x = seed;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        const char* w = words[(x >> 16) % 10];
        out.insert(out.end(), w, w + strlen(w));
    }
    out.resize(size);
    return out;
}

// Bytes that do not compress.
Bytes noise(size_t size, unsigned seed) {
    Bytes out(size);
    unsigned x = seed;
    for (auto& b : out) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

Bytes read_bytes(const std::string& path) {
    Bytes out;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        uint8_t block[4096];
        for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0;) out.insert(out.end(), block, block + n);
        fclose(f);
    }
    return out;
}

Entry stored(const std::string& name, const Bytes& data, uint8_t type = kTypeBinary) {
    Entry e = zof::make_stored_entry(name, data, zof::dos_time(2001, 5, 17, 12, 30, 8));
    e.header.entry_type = type;
    return e;
}

Entry packed(const std::string& name, const Bytes& data, int method) {
#ifdef HAVE_ENCODER
    return zof::make_packed_entry(name, data, method, zof::dos_time(1999, 12, 31, 23, 59, 58));
#else
    (void)method;
    return stored(name, data);
#endif
}

Entry garbled(Entry e, uint8_t modifier) {
    e.header.entry_flags |= kFlagGarbled;
    e.header.garble_modifier = modifier;
    zof::garble(e.data.data(), e.data.size(), kPassword, modifier);
    return e;
}

Entry directory(const std::string& name) {
    return zof::make_directory_entry(name, zof::dos_time(2010, 1, 2, 3, 4, 6));
}

struct Seed {
    std::string name;
    Bytes archive;
};

Bytes archive(const std::string& comment, const std::vector<Entry>& entries) {
    return zof::build_archive(zof::make_main_header("seed.zof", comment, zof::dos_time(2005, 6, 7, 8, 9, 10)),
                              entries);
}

std::vector<Seed> seeds() {
    std::vector<Seed> out;
    out.push_back({"empty", archive("", {})});
    out.push_back({"comments", archive("Archive comment\r\nsecond line\x1b[1m\n",
                                       {[] {
                                           Entry e = stored("note.txt", text_bytes("a note\n"), kTypeText);
                                           e.header.comment = "entry comment";
                                           return e;
                                       }()})});
    out.push_back({"tree", archive("", {directory("docs"), directory("docs\\deep"),
                                        stored("docs\\deep\\a.txt", prose(200, 1), kTypeText),
                                        stored("docs\\b.bin", noise(64, 2)), stored("top.dat", {})})});
    out.push_back({"garbled_stored", archive("", {garbled(stored("hidden.bin", prose(300, 3)), 0x5A),
                                                  stored("plain.txt", text_bytes("plain\n"), kTypeText)})});
    {
        Entry unix_text = stored("dir/unix.txt", text_bytes("caf\xe9 au lait\n"), kTypeText);
        unix_text.header.host_os = 2;
        unix_text.header.entry_flags |= kFlagSlashPaths;
        unix_text.header.base_name_pos = 4;
        Entry amiga_bin = stored("amiga.bin", noise(40, 4));
        amiga_bin.header.host_os = 3;
        amiga_bin.header.file_attributes = 0x21;
        Entry dos_ro = stored("readonly.txt", text_bytes("locked\n"), kTypeText);
        dos_ro.header.file_attributes = 0x3F;
        out.push_back({"hosts", archive("", {directory("dir"), unix_text, amiga_bin, dos_ro})});
    }
    {
        zof::HeaderFields main = zof::make_main_header("ext.zof", "with extended headers");
        main.extended.push_back(text_bytes("main extension"));
        Entry e = stored("ext.txt", text_bytes("extended\n"), kTypeText);
        e.header.extended.push_back(text_bytes("one"));
        e.header.extended.push_back(Bytes(7, 0xEE));
        out.push_back({"extended", zof::build_archive(main, {e})});
    }
    {
        // The project's metadata extension: valid ones on a file, a
        // directory and a link, then damaged ones (CRC, size, version,
        // nanoseconds) that the reader passes over.
        auto meta = [](uint16_t mode, bool link, int64_t seconds, uint32_t nanoseconds) {
            zof::EntryMetadata m;
            m.mode = mode;
            m.symlink = link;
            m.seconds = seconds;
            m.nanoseconds = nanoseconds;
            return zof::metadata_extension(m);
        };
        Entry dir = directory("bin");
        dir.header.extended.push_back(meta(0755, false, 1700000000, 5));
        Entry run = stored("bin\\run.sh", text_bytes("#!/bin/sh\necho hi\n"));
        run.header.extended.push_back(meta(0755, false, -315619200, 999999999));
        Entry link = stored("bin\\sh", text_bytes("run.sh"));
        link.header.extended.push_back(meta(0777, true, 4354819200, 0));
        Entry up = stored("up", text_bytes("../.."));
        up.header.extended.push_back(meta(0777, true, 0, 0));
        out.push_back({"metadata", archive("", {dir, run, link, up, stored("up\\x", text_bytes("x\n"))})});

        Entry bad_crc = stored("crc.txt", text_bytes("crc\n"));
        bad_crc.header.extended.push_back(meta(0600, true, 1, 1));
        bad_crc.header.extended_crc_xor = 0x100;
        Entry short_one = stored("short.txt", text_bytes("short\n"));
        Bytes cut = meta(0600, false, 2, 2);
        cut.pop_back();
        short_one.header.extended.push_back(cut);
        Entry version = stored("version.txt", text_bytes("version\n"));
        Bytes v2 = meta(0600, true, 3, 3);
        v2[3] = 2;
        version.header.extended = {v2, Bytes(kMetaSize, 0), meta(0640, false, 3, 1000000000),
                                   meta(0640, false, 3, 3)};
        out.push_back({"metadata_damaged", archive("", {bad_crc, short_one, version})});
    }
    {
        // An installer: the setup program and its arguments behind the main
        // header, after an extension of another kind and before a second one.
        zof::HeaderFields main = zof::make_main_header("setup.zof", "installer");
        main.extended.push_back(text_bytes("VDM\x01 not after an entry"));
        main.extended.push_back(zof::setup_extension({"bin\\setup.sh", {"--prefix", "", "a b"}, true}));
        main.extended.push_back(zof::setup_extension({"other", {}, false}));
        out.push_back({"setup", zof::build_archive(main, {directory("bin"),
                                                          stored("bin\\setup.sh", text_bytes("#!/bin/sh\n"))})});
    }
    {
        // The whole-file check behind the main header: whole, then with the
        // data it covers damaged, its own CRC damaged, too short, of
        // another version, after the setup program, and cut short.
        auto checked = [](const std::vector<Bytes>& extended, const std::vector<Entry>& entries) {
            zof::HeaderFields main = zof::make_main_header("check.zof", "checked");
            main.extended = extended;
            Bytes a = zof::build_archive(main, entries);
            zof::fill_check(a, 0);
            return a;
        };
        const std::vector<Entry> entries = {directory("c"), stored("c\\a.txt", prose(400, 50), kTypeText),
                                            packed("c\\b.txt", prose(900, 51), 1)};
        const Bytes check = zof::check_extension(0, 0);
        out.push_back({"check", checked({check}, entries)});
        Bytes damaged = checked({check}, entries);
        damaged[damaged.size() - 30] ^= 0x08;
        out.push_back({"check_data_damaged", damaged});
        zof::HeaderFields main = zof::make_main_header("check.zof", "checked");
        main.extended = {check};
        main.extended_crc_xor = 0x10;
        out.push_back({"check_crc_damaged", zof::build_archive(main, entries)});
        Bytes short_check(check.begin(), check.end() - 1), v2 = check;
        v2[kExtOffVersion] = 2;
        out.push_back({"check_short_and_v2", checked({short_check, v2, check}, entries)});
        out.push_back({"check_setup", checked({zof::setup_extension({"c\\a.txt", {"x"}, true}), check}, entries)});
        Bytes cut = checked({check}, entries);
        cut.resize(cut.size() - 200);
        out.push_back({"check_cut", cut});
    }
    out.push_back({"unsafe", archive("", {stored("..\\up.txt", text_bytes("up\n")),
                                          stored("\\root.txt", text_bytes("root\n")),
                                          stored("C:dos.txt", text_bytes("drive\n")),
                                          stored("ok\\..\\..\\x.txt", text_bytes("x\n")),
                                          stored("fine.txt", text_bytes("fine\n"))})});
    // Names that are the target directory itself, a directory entry over a
    // file, and names with the C1 controls, bare and in their UTF-8 form.
    out.push_back({"names", archive("", {directory("."), directory(".\\"), directory(""),
                                         stored("file", text_bytes("file\n")), directory("file"),
                                         stored("c1\x9b[31m.txt", text_bytes("c1\n")),
                                         stored("c1\xc2\x9b[31m\xc3\xa9.txt", text_bytes("utf\n"))})});
    out.push_back({"window", archive("", {stored("big.bin", prose(26625, 5))})});
    for (int method = 1; method <= 3; method++) {
        std::string m = std::to_string(method);
        out.push_back({"method" + m, archive("", {packed("prose" + m + ".txt", prose(3000, 10 + method), method),
                                                   packed("noise" + m + ".bin", noise(100, method), method),
                                                   packed("runs" + m + ".bin", Bytes(500, 'z'), method)})});
    }
    out.push_back({"method1_long", archive("", {packed("long.txt", prose(60000, 20), 1)})});
    out.push_back({"garbled_packed", archive("", {garbled(packed("g.txt", prose(2000, 21), 2), 0x33),
                                                  packed("plain.txt", prose(500, 22), 3)})});
    out.push_back({"mixed", archive("mixed", {directory("m"), packed("m\\a.txt", prose(1500, 30), 1),
                                              stored("m\\b.bin", noise(50, 31)),
                                              garbled(stored("m\\c.bin", noise(20, 32)), 7),
                                              packed("m\\d.txt", prose(800, 33), 3)})});
    {
        // Solid archives: liblzma's stream across the entries, with a stored
        // entry and a directory between them, stated with a dictionary as
        // small as LZMA2 has (the third entry reaches past it) and as zof
        // states it; garbled as well; and a stream of uncompressed chunks,
        // a dictionary reset and the end marker, as other writers may send.
        zof::SolidEncoder encoder(6, false, 1u << 16);
        std::vector<Entry> entries;
        std::string error;
        for (const auto& f : {std::make_pair("s\\prose.txt", prose(3000, 50)),
                              std::make_pair("s\\noise.bin", noise(300, 51)),
                              std::make_pair("s\\again.txt", prose(6000, 50))}) {
            Entry e = stored(f.first, f.second);
            if (!encoder.encode(e, nullptr, error)) fprintf(stderr, "solid: %s\n", error.c_str());
            entries.push_back(e);
            if (entries.size() == 1) entries.push_back(stored("s\\plain.txt", text_bytes("stored\n")));
        }
        entries.insert(entries.begin(), directory("s"));
        for (uint8_t dictionary : {uint8_t{0}, encoder.dictionary_byte()}) {
            zof::HeaderFields main = zof::make_main_header("solid.zof", "solid");
            main.extended.push_back(zof::solid_extension(dictionary));
            out.push_back({"solid", zof::build_archive(main, entries)});
        }
        zof::HeaderFields main = zof::make_main_header("solid.zof", "solid");
        main.extended.push_back(zof::solid_extension(encoder.dictionary_byte()));
        std::vector<Entry> locked;
        for (const Entry& e : entries) locked.push_back(garbled(e, 0x5A));
        out.push_back({"solid_garbled", zof::build_archive(main, locked)});
        // An x86 program through the branch filter first: calls and jumps
        // (0xE8, 0xE9) with near targets between the text.
        zof::SolidEncoder filtering(6, false, 1u << 16, true);
        Bytes program = text_bytes(std::string("\x7f" "ELF\x02\x01", 6));
        program.resize(18, 0);
        program.push_back(62);
        program.push_back(0);
        for (unsigned i = 0; program.size() < 4000; i++) {
            Bytes words = prose(40, 60 + i);
            program.insert(program.end(), words.begin(), words.end());
            program.insert(program.end(), {static_cast<uint8_t>(0xE8 + i % 2), static_cast<uint8_t>(i),
                                           static_cast<uint8_t>(i >> 8), 0x00, 0x00});
        }
        Entry prog = stored("prog", program);
        if (!filtering.encode(prog, nullptr, error)) fprintf(stderr, "solid: %s\n", error.c_str());
        zof::HeaderFields filtered_main = zof::make_main_header("solid.zof", "filtered");
        filtered_main.extended.push_back(zof::solid_extension(filtering.dictionary_byte()));
        out.push_back({"solid_x86", zof::build_archive(filtered_main, {prog, stored("after", text_bytes("after\n"))})});
        Entry raw = stored("raw.txt", text_bytes("uncompressed chunks"));
        raw.header.method = kMethodSolid;
        raw.data = {0x01, 0x00, 0x0C};
        const char* text = "uncompressed chunks";
        raw.data.insert(raw.data.end(), text, text + 13);
        raw.data.insert(raw.data.end(), {0x02, 0x00, 0x05});
        raw.data.insert(raw.data.end(), text + 13, text + 19);
        raw.data.push_back(0x00);
        raw.header.compressed_size = static_cast<uint32_t>(raw.data.size());
        out.push_back({"solid_raw", zof::build_archive(main, {raw})});
    }
#ifdef HAVE_SEAL
    {
        // Sealed over the same stand-in module the fuzzing target puts in front.
        Bytes sfx(zof::kArchiveOffset, 0);
        zof::HeaderFields main = zof::make_main_header("seed.zof", "sealed", zof::dos_time(2005, 6, 7, 8, 9, 10));
        main.extended.push_back(zof::check_extension(0, 0));
        Bytes a = zof::build_archive(main, {stored("s.txt", text_bytes("sealed\n"), kTypeText),
                                            packed("p.txt", prose(700, 40), 2)});
        sfx.insert(sfx.end(), a.begin(), a.end());
        std::string error;
        if (zof::seal_sfx(sfx, "Sealed by the fuzzing seeds", error))
            out.push_back({"sealed", Bytes(sfx.begin() + zof::kArchiveOffset, sfx.end())});
        else
            fprintf(stderr, "seal: %s\n", error.c_str());
    }
#endif
    // The local-time parsers read every input too: zone files of each
    // version (leap seconds, a footer rule) and POSIX rule texts.
    for (const char* zone : {"Europe/Berlin", "right/America/New_York", "Australia/Lord_Howe"}) {
        Bytes file = read_bytes(std::string("/usr/share/zoneinfo/") + zone);
        if (file.size() < 44) continue;
        out.push_back({"zone", file});
        if (zone[0] == 'E') {
            // Version 1 alone: the header and its 32-bit data.
            auto count = [&](size_t at) {
                return (size_t)file[at] << 24 | (size_t)file[at + 1] << 16 | (size_t)file[at + 2] << 8 | file[at + 3];
            };
            size_t v1 = 44 + count(32) * 5 + count(36) * 6 + count(40) + count(28) * 8 + count(24) + count(20);
            Bytes first(file.begin(), file.begin() + std::min(v1, file.size()));
            first[4] = 0;
            out.push_back({"zone_v1", first});
        }
    }
    {
        // Version 1 with one type and one leap record whose correction is
        // as large as 32 bits hold: the offset less it leaves 32 bits.
        Bytes z = text_bytes("TZif");
        z.resize(20, 0);
        auto put32 = [&](uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8) z.push_back(static_cast<uint8_t>(v >> shift));
        };
        for (uint32_t count : {0u, 0u, 1u, 0u, 1u, 4u}) put32(count);  // ut, std, leap, time, type, char
        put32(static_cast<uint32_t>(-18000));
        z.push_back(0);
        z.push_back(0);
        for (char c : {'E', 'S', 'T', '\0'}) z.push_back(static_cast<uint8_t>(c));
        put32(0);
        put32(0x7FFFFFFF);
        out.push_back({"zone_leap", z});
    }
    for (const char* rule : {"CET-1CEST,M3.5.0,M10.5.0/3", "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
                             "IST-2IDT,M3.4.4/26,M10.5.0", "<+0330>-3:30<+0430>,J79/24,J263/24",
                             "XXX3YYY,59/2,300/2", "EST+5EDT+4:30,M4.1.0/2:30,M10.5.0/1:15:30",
                             // Changes that fail part way, with a month out of range read.
                             "EST5EDT+4:30,M4.1.0/2:30,M1055EDT", "CET-1CEST,M0.5.0,M10.5.0"})
        out.push_back({"rule", text_bytes(rule)});
    {
        // The archive ends inside an entry's data: the file begun for it
        // stays incomplete, and the end of the run must remove it.
        Bytes cut = archive("", {stored("whole.txt", prose(100, 6)), stored("cut.bin", noise(3000, 7))});
        cut.resize(cut.size() - 1500);
        out.push_back({"cut_in_data", cut});
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds DIRECTORY\n");
        return 2;
    }
    int n = 0;
    for (const Seed& s : seeds()) {
        std::string path = std::string(argv[1]) + "/" + std::to_string(n++) + "_" + s.name + ".zof";
        FILE* f = fopen(path.c_str(), "wb");
        if (!f || fwrite(s.archive.data(), 1, s.archive.size(), f) != s.archive.size() || fclose(f) != 0) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
