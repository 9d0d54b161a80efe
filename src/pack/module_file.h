// The module a self-extracting file starts with: which processors there are
// modules for, where zof finds the one asked for, and the checks it passes
// before anything is written.
#pragma once
#include <string>

#include "pack/archive_writer.h"
#include "pack/diagnostics.h"

namespace zof {

// The processors a module is built for, by the names --arch takes: the
// processor zof runs on (empty on any other), and the one an ELF module is
// built for ("aarch64", "ELF machine 40").
bool known_arch(const std::string& name);
std::string native_arch();
std::string module_machine(const Bytes& module);

// The module used when none is named: lib/vododo/ARCH/vododo installed, else
// in the build tree the machine's own `vododo` beside the running program and
// another processor's in ARCH/ beside it; `vododo-solid` in the same places
// for a solid archive.
std::string default_module_path(const std::string& arch, bool solid);

// The module's variant, the byte behind its marker: kVariantBase (methods 0
// to 3), kVariantSolid (0, 6 and 7) or kVariantAll (a test build's, both).
char module_variant(const Bytes& module);

// The module at path, read whole into module, when it is one (an ELF
// executable carrying the module marker), built for arch, and small enough
// for the archive to start below its limit, and able to read what is packed
// (`solid`: the solid module, else the base one); otherwise an error reported
// and false. `named`: the user gave the path (--module), else it was looked for.
bool read_module(const std::string& path, bool named, const std::string& arch, bool solid,
                 Bytes& module, Diagnostics& diag);

}  // namespace zof
