// Compressed size and packing time of every file in a list, per method,
// through the packer's encoder alone (no archive headers, no file system
// walk). Each file counts as what an entry would hold: the stream, or the
// file itself when the stream is not smaller.
//   stream_sizes LIST METHOD...
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encode/encoder.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: stream_sizes LIST METHOD...\n");
        return 2;
    }
    std::vector<zof::Bytes> files;
    std::ifstream list(argv[1]);
    for (std::string path; std::getline(list, path);) {
        std::ifstream f(path, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    unsigned long long original = 0;
    for (const zof::Bytes& b : files) original += b.size();
    std::printf("%zu files, %llu bytes\n", files.size(), original);
    for (int a = 2; a < argc; a++) {
        int method = std::atoi(argv[a]);
        unsigned long long packed = 0, stored = 0;
        auto start = std::chrono::steady_clock::now();
        for (const zof::Bytes& b : files) {
            size_t n = zof::encode_stream(b.data(), b.size(), method).size();
            if (n >= b.size()) stored++;
            packed += n < b.size() ? n : b.size();
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("method %d: %llu bytes (%.4f of original), %llu stored, %.2f s, %.1f MB/s\n", method,
                    packed, double(packed) / double(original), stored, seconds,
                    double(original) / 1e6 / seconds);
    }
    return 0;
}
