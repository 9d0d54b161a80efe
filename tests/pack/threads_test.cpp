// The packer on several threads, run in process: eight threads give the same
// bytes as one, over thousands of small files, an incompressible file copied
// through and large files compressed in pieces. The ThreadSanitizer build
// (VODODO_TSAN) runs these packs too and fails on any data race in them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pack/module_file.h"
#include "pack/packer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct ScratchDir {
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "zof-threads.XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    std::string path;
};

void write_file(const fs::path& path, const Bytes& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fixed sequence from a seed (xorshift), for data that is the same on every run.
struct Numbers {
    uint64_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
};

// Text of words from a small vocabulary: it compresses, as text does.
Bytes words(uint64_t seed, size_t size) {
    static const char* const kWords[] = {"the ", "packer ", "writes ", "entries ", "in ",
                                         "order, ", "each ", "piece ", "of ", "a ",
                                         "large ", "file\n", "window ", "bytes. "};
    Numbers n{seed | 1};
    Bytes out;
    while (out.size() < size) {
        std::string w = kWords[n.next() % (sizeof kWords / sizeof kWords[0])];
        out.insert(out.end(), w.begin(), w.end());
    }
    out.resize(size);
    return out;
}

Bytes noise(uint64_t seed, size_t size) {
    Numbers n{seed | 1};
    Bytes out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(n.next());
    return out;
}

// An ELF header with this processor's machine and the module marker: all that
// zof checks of a module before it writes one.
std::string stand_in_module(const std::string& dir) {
    Bytes module(64, 0);
    const char magic[] = "\x7f" "ELF";
    const char marker[] = "xxxvODodO?";
    std::copy(magic, magic + 4, module.begin());
    std::copy(marker, marker + sizeof marker, module.begin() + 24);
    module[18] = zof::native_arch() == "aarch64" ? 183 : 62;
    std::string path = dir + "/module";
    write_file(path, module);
    return path;
}

// The self-extracting file made of everything in `tree`, or empty when zof failed.
Bytes pack(const std::string& tree, const std::string& work, int method, int jobs) {
    zof::PackOptions options;
    // One name for every run: the main header carries it.
    options.output = work + "/out.exe";
    options.force = true;
    options.module = stand_in_module(work);
    options.method = method;
    options.jobs = jobs;
    options.quiet = true;
    zof::WalkOptions walk;
    walk.root = tree;
    zof::Diagnostics diag(stderr, true);
    if (zof::pack({"."}, walk, options, diag) != 0) return Bytes();
    return read_file(options.output);
}

TEST(PackThreads, ThousandsOfFilesAndAnIncompressibleOneGiveTheSameBytesOnEightThreads) {
    ScratchDir src, work;
    for (int d = 0; d < 30; d++)
        for (int f = 0; f < 100; f++)
            write_file(fs::path(src.path) / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".txt"),
                       words(static_cast<uint64_t>(d * 100 + f), 200 + static_cast<size_t>(f) * 7));
    // Over the size that is copied from its file rather than held; first in
    // the walk, so that it is copied while the threads compress the rest.
    write_file(fs::path(src.path) / "a-noise.bin", noise(7, 2u << 20));
    for (int method : {0, 3}) {
        Bytes one = pack(src.path, work.path, method, 1);
        ASSERT_FALSE(one.empty()) << "method " << method;
        EXPECT_EQ(pack(src.path, work.path, method, 8), one) << "method " << method;
    }
}

TEST(PackThreads, LargeFilesInPiecesGiveTheSameBytesForAnyJobCount) {
    ScratchDir src, work;
    // Text, then noise that a piece of its own holds, then text again.
    Bytes mixed = words(3, 1200000);
    Bytes middle = noise(4, 1100000);
    mixed.insert(mixed.end(), middle.begin(), middle.end());
    Bytes tail = words(5, 900000);
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    write_file(fs::path(src.path) / "mixed.dat", mixed);
    write_file(fs::path(src.path) / "small.txt", words(6, 5000));
    for (int method : {1, 2, 3}) {
        Bytes one = pack(src.path, work.path, method, 1);
        ASSERT_FALSE(one.empty()) << "method " << method;
        EXPECT_LT(one.size(), mixed.size()) << "method " << method;
        for (int jobs : {3, 8}) EXPECT_EQ(pack(src.path, work.path, method, jobs), one) << method << " " << jobs;
    }
}

}  // namespace
