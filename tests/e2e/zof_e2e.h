// Support for the end-to-end tests of zof: running the real packer, reading
// back the headers it wrote, and comparing directory trees.
#pragma once
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "pack/module_file.h"
#include "pack/packer.h"
#include "support/harness.h"

namespace zofe2e {

using vtest::Bytes;
using Strings = std::vector<std::string>;

// Options naming the module for zof: none when the built module runs (zof
// picks the solid one by itself for --solid), the other module (the solid
// one for `solid`) and its processor when one is under test, a stand-in (ELF
// magic, the module marker, the variant of every decoder and this
// processor's ELF machine) when the module runs through the test entry.
inline Strings module_args(bool solid = false) {
    if (vtest::other_module(solid))
        return {"--arch", zof::module_machine(vtest::module_bytes(solid)), "--module",
                vtest::other_module(solid)};
    if (!vtest::uses_test_entry()) return {};
    static vtest::TempDir dir;
    static std::string path = [] {
        Bytes stand_in = vtest::module_bytes();
        const char magic_and_marker[] = "\x7f" "ELF" VODODO_MODULE_MARKER "\0" VODODO_VARIANT_ALL;
        std::memcpy(stand_in.data(), magic_and_marker, sizeof magic_and_marker);
        const std::string arch = zof::native_arch();
        stand_in[18] = arch == "aarch64" ? 183 : arch == "riscv64" ? 243 : 62;  // e_machine, little-endian
        return vtest::write_file(dir / "module", stand_in);
    }();
    return {"--module", path};
}

// Runs the real zof with args (and the module options), in cwd when given.
inline vtest::Result run_zof(const Strings& args, const std::string& cwd = "",
                             const std::string& input = "") {
    vtest::Run run;
    bool solid = std::any_of(args.begin(), args.end(),
                             [](const std::string& a) { return a.rfind("--solid", 0) == 0; });
    run.args = module_args(solid);
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.cwd = cwd;
    run.input = input;
    return vtest::run_program(ZOF_PATH, run);
}

// A header as zof wrote it, read back field by field.
struct ReadEntry {
    uint8_t host_os, entry_flags, method, entry_type, garble_modifier;
    uint32_t modified_time, compressed_size, original_size;
    uint16_t file_attributes;
    std::string name, comment;
    std::vector<Bytes> extended;  // the data of each extended header
};

inline uint32_t le(const Bytes& b, size_t at, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; i--) v = v << 8 | b.at(at + static_cast<size_t>(i));
    return v;
}

// The main header (first) and every entry of a self-extracting file; the
// archive is the first mark from offset 14000 whose header CRC holds.
inline std::vector<ReadEntry> read_headers(const Bytes& sfx) {
    std::vector<ReadEntry> out;
    size_t p = kScanStart;
    for (; p + 4 < kScanEnd && p + 4 < sfx.size(); p++) {
        if (sfx[p] != kHeaderMarkLow || sfx[p + 1] != kHeaderMarkHigh) continue;
        uint32_t size = le(sfx, p + 2, 2);
        if (size == 0 || size > kMaxHeaderSize || p + 8 + size > sfx.size()) continue;
        if (zof::crc32_of(sfx.data() + p + 4, size) == le(sfx, p + 4 + size, 4)) break;
    }
    bool first = true;
    while (p + 4 <= sfx.size() && le(sfx, p, 2) == kHeaderMark) {
        uint32_t size = le(sfx, p + 2, 2);
        if (size == 0) return out;
        const uint8_t* h = sfx.data() + p + 4;
        ReadEntry e;
        e.host_os = h[kOffHostOs];
        e.entry_flags = h[kOffEntryFlags];
        e.method = h[kOffMethod];
        e.entry_type = h[kOffEntryType];
        e.garble_modifier = h[kOffGarbleModifier];
        e.modified_time = le(sfx, p + 4 + kOffModifiedTime, 4);
        e.compressed_size = le(sfx, p + 4 + kOffCompressedSize, 4);
        e.original_size = le(sfx, p + 4 + kOffOriginalSize, 4);
        e.file_attributes = static_cast<uint16_t>(le(sfx, p + 4 + kOffFileAttributes, 2));
        e.name = reinterpret_cast<const char*>(h + h[kOffFixedPartSize]);
        e.comment = reinterpret_cast<const char*>(h + h[kOffFixedPartSize] + e.name.size() + 1);
        p += 4 + size + 4;
        while (uint32_t ext = le(sfx, p, 2)) {
            e.extended.emplace_back(sfx.begin() + static_cast<ptrdiff_t>(p + 2),
                                    sfx.begin() + static_cast<ptrdiff_t>(p + 2 + ext));
            p += 2 + ext + 4;
        }
        p += 2;
        if (!first) p += e.compressed_size;
        first = false;
        out.push_back(e);
    }
    ADD_FAILURE() << "no end-of-archive header";
    return out;
}

// What a tree holds, path by path: kind, bytes, time and write permission.
struct Node {
    bool is_directory = false;
    std::string data;
    time_t mtime = 0;
    mode_t mode = 0;
};

inline void snapshot_into(const std::string& dir, const std::string& rel,
                          std::map<std::string, Node>& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name, key = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        Node n;
        n.is_directory = S_ISDIR(st.st_mode);
        n.mtime = st.st_mtime;
        n.mode = st.st_mode;
        if (!n.is_directory) n.data = vtest::bytes_to_string(vtest::read_file(path));
        out[key] = n;
        if (n.is_directory) snapshot_into(path, key, out);
    }
    closedir(d);
}

inline std::map<std::string, Node> snapshot(const std::string& dir) {
    std::map<std::string, Node> out;
    snapshot_into(dir, "", out);
    return out;
}

// The extracted tree holds exactly the packed one: same paths and kinds,
// files byte for byte, file times equal at two-second resolution, read-only
// files without write permission.
inline void expect_same_tree(const std::string& packed, const std::string& extracted) {
    auto want = snapshot(packed), got = snapshot(extracted);
    EXPECT_EQ(want.size(), got.size());
    int reported = 0;
    for (const auto& w : want) {
        auto g = got.find(w.first);
        if (g == got.end()) {
            ADD_FAILURE() << "missing: " << w.first;
        } else if (g->second.is_directory != w.second.is_directory ||
                   g->second.data != w.second.data) {
            ADD_FAILURE() << "different: " << w.first;
        } else if (!w.second.is_directory && g->second.mtime / 2 != w.second.mtime / 2) {
            ADD_FAILURE() << "time of " << w.first << ": " << g->second.mtime << " for "
                          << w.second.mtime;
        } else if (!w.second.is_directory &&
                   !(w.second.mode & S_IWUSR) != !(g->second.mode & 0222)) {
            ADD_FAILURE() << "write permission of " << w.first;
        } else {
            continue;
        }
        if (++reported == 10) return;
    }
}

// The names in a directory (temporary files included).
inline Strings names_in(const std::string& dir) {
    Strings out;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace zofe2e
