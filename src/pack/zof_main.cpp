// Placeholder packer: `zof OUTPUT FILE...` stores the files flat.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "pack/archive_writer.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zof OUTPUT FILE...\n");
        return 2;
    }
    std::vector<zof::Entry> entries;
    for (int i = 2; i < argc; i++) {
        std::ifstream f(argv[i], std::ios::binary);
        zof::Bytes data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::string name = argv[i];
        entries.push_back(zof::make_stored_entry(name.substr(name.find_last_of('/') + 1), data));
    }
    std::ifstream m(MODULE_PATH, std::ios::binary);
    zof::Bytes module((std::istreambuf_iterator<char>(m)), std::istreambuf_iterator<char>());
    zof::Bytes sfx;
    if (!zof::assemble_sfx(module, zof::build_archive(zof::make_main_header(argv[1]), entries), sfx))
        return 1;
    std::ofstream(argv[1], std::ios::binary).write(reinterpret_cast<const char*>(sfx.data()),
                                                   static_cast<std::streamsize>(sfx.size()));
    return 0;
}
