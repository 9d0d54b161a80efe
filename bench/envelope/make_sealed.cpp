// Makes a sealed self-extracting file around one stored entry of pseudo-random
// bytes, for timing the module's envelope check:
//   make_sealed MODULE OUTPUT MEGABYTES
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "pack/archive_writer.h"
#include "pack/seal.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_sealed MODULE OUTPUT MEGABYTES\n");
        return 2;
    }
    std::ifstream m(argv[1], std::ios::binary);
    // The extra parentheses around the first iterator keep this from parsing as a function
    // declaration. A file that cannot be opened yields no bytes, which the emptiness test catches.
    zof::Bytes module((std::istreambuf_iterator<char>(m)), std::istreambuf_iterator<char>());
    if (module.empty()) {
        std::fprintf(stderr, "cannot read module %s\n", argv[1]);
        return 1;
    }
    // xorshift64: fast, and the same bytes every time.
    zof::Bytes data(std::strtoul(argv[3], nullptr, 10) << 20);
    // The state must not start at zero: xorshift maps zero to itself, and every byte would be 0.
    uint64_t x = 0x9E3779B97F4A7C15u;
    for (size_t i = 0; i < data.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Shifting takes the low byte first, so the bytes do not depend on the host's byte order.
        for (size_t k = 0; k < 8 && i + k < data.size(); k++) data[i + k] = uint8_t(x >> (8 * k));
    }
    zof::Bytes archive = zof::build_archive(zof::make_main_header("BENCH.ZOF"),
                                            {zof::make_stored_entry("DATA.BIN", data)});
    zof::Bytes sfx;
    std::string error;
    // Sealing works on what assembling left in sfx; a failed assembly skips it.
    if (!zof::assemble_sfx(module, archive, sfx) ||
        !zof::seal_sfx(sfx, "benchmark of the envelope check", error)) {
        std::fprintf(stderr, "cannot make the sealed file: %s\n", error.c_str());
        return 1;
    }
    // Opened only now, so earlier failures leave an existing output untouched.
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(sfx.data()), static_cast<std::streamsize>(sfx.size()));
    return out.good() ? 0 : 1;
}
