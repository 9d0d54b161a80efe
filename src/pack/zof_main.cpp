// zof: packs files and directory trees into one self-extracting executable.
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "pack/cli.h"
#include "pack/packer.h"

int main(int argc, char** argv) {
    // Past the file size limit a write fails as on a full disk, and the
    // staged output is removed, instead of the signal ending the run there.
    std::signal(SIGXFSZ, SIG_IGN);
    // Files are read, compressed and freed by several threads: blocks of this
    // size and more come from the kernel and go back to it when freed, so
    // that the memory held follows the jobs in flight. Left to itself the
    // allocator raises this bound as large blocks are freed, and keeps what
    // each thread's heap once held.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    std::vector<std::string> args(argv + 1, argv + argc);
    zof::Diagnostics usage_diag(stderr);
    zof::CommandLine cl = zof::parse_command_line(args, usage_diag);
    switch (cl.action) {
        case zof::CommandLine::kFail: return cl.status;
        case zof::CommandLine::kHelp: std::fputs(zof::help_text().c_str(), stdout); return 0;
        case zof::CommandLine::kVersion:
            std::fputs(zof::version_text(ZOF_VERSION).c_str(), stdout);
            return 0;
        case zof::CommandLine::kPack: break;
    }
    zof::Diagnostics diag(stderr, cl.pack.quiet);
    return zof::pack(cl.inputs, cl.walk, cl.pack, diag);
}
