/*
 * Finds the module that a self-extracting file begins with and decides whether it fits the archive
 * to be packed. A path is built from the running program's location, then the file is read whole
 * and tested on its bytes alone: size, ELF magic, marker, processor, variant. The first test that
 * fails reports one error and ends the check. Nothing is kept between calls.
 */
#include "pack/module_file.h"

#include <unistd.h>

#include <climits>

#include "pack/file_read.h"

namespace zof {

namespace {

// The module carries its marker and the zero byte behind it; a module is an
// ELF executable, so anything else in front of the archive could not run.
const char kElfMagic[] = "\x7f" "ELF";

struct Arch {
    const char* name;
    unsigned elf_machine;
};
// Names are compared as text with the processor asked for, so they must match what native_arch
// returns.
const Arch kArchs[] = {{"x86_64", 62}, {"aarch64", 183}, {"riscv64", 243}};

}  // namespace

bool known_arch(const std::string& name) {
    for (const Arch& a : kArchs)
        if (name == a.name) return true;
    return false;
}

// Settled when zof is compiled; load_module turns the empty name into an error asking for --arch.
std::string native_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
    return "";
#endif
}

// Bytes 183 and 0 at offsets 18 and 19 give 183, so "aarch64"; under 20 bytes the number is 0,
// which matches no entry.
std::string module_machine(const Bytes& module) {
    // e_machine, little-endian as on all three processors, behind the 16 bytes of e_ident.
    unsigned machine = module.size() < 20 ? 0u : module[18] | unsigned{module[19]} << 8;
    for (const Arch& a : kArchs)
        if (machine == a.elf_machine) return a.name;
    return "ELF machine " + std::to_string(machine);
}

std::string default_module_path(const std::string& arch, bool solid) {
    char buf[PATH_MAX + 1];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t len = readlink("/proc/self/exe", buf, PATH_MAX);
    std::string self = len <= 0 ? std::string() : std::string(buf, static_cast<size_t>(len));
    size_t slash = self.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
    const std::string name = solid ? "vododo-solid" : "vododo";
    std::string installed = dir + "../lib/vododo/" + arch + "/" + name;
    // Without the program's own path, dir is empty and this would look relative to the current
    // directory, hence the test of len.
    if (len > 0 && access(installed.c_str(), F_OK) == 0) return installed;
    // Not tested for existence: a missing file surfaces as read_module's error.
    return dir + (arch == native_arch() ? "" : arch + "/") + name;
}

char module_variant(const Bytes& module) {
    std::string text(module.begin(), module.end());
    size_t at = text.find(std::string(kModuleMarker, sizeof kModuleMarker));
    if (at == std::string::npos) return 0;
    size_t behind = at + sizeof kModuleMarker;
    // A module from before the variants has nothing there: a base one.
    char variant = behind < text.size() ? text[behind] : 0;
    // An unrecognised byte counts as base, so such a module is refused for solid archives.
    return variant == kVariantSolid || variant == kVariantAll ? variant : kVariantBase;
}

bool read_module(const std::string& path, bool named, const std::string& arch, bool solid,
                 Bytes& module, Diagnostics& diag) {
    std::string error;
    if (!read_whole(path, module, error)) {
        diag.error(path,
                   "cannot read the module: " + error + (named ? "" : " (name one with --module)"));
        return false;
    }
    size_t offset = archive_offset_for(module.size());
    // An offset equal to kScanEnd is refused too.
    if (offset >= kScanEnd) {
        diag.error(path, "module of " + std::to_string(module.size()) +
                             " bytes is too large: the archive must start below offset " +
                             std::to_string(kScanEnd));
        return false;
    }
    std::string text(module.begin(), module.end());
    // A file shorter than four bytes compares unequal, so it is refused here as well.
    if (text.compare(0, 4, kElfMagic) != 0) {
        diag.error(path, "not a self-extractor module: not an ELF executable");
        return false;
    }
    if (text.find(std::string(kModuleMarker, sizeof kModuleMarker)) == std::string::npos) {
        diag.error(path, "not a self-extractor module: it carries no module marker");
        return false;
    }
    std::string machine = module_machine(module);
    if (machine != arch) {
        diag.error(path, "module built for " + machine + ", not for " + arch + " (choose with --arch)");
        return false;
    }
    // Each module reads the methods its decoders know, and no others.
    char variant = module_variant(module);
    // kVariantAll passes this test and the next.
    if (solid && variant == kVariantBase) {
        diag.error(path, "module cannot read a solid archive: it carries no LZMA2 decoder"
                         " (the solid module is vododo-solid)");
        return false;
    }
    if (!solid && variant == kVariantSolid) {
        diag.error(path, "module reads solid archives alone (methods 0, 6 and 7): pack with --solid"
                         " or name the module vododo");
        return false;
    }
    return true;
}

}  // namespace zof
