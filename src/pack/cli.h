// The packer's command line, in the GNU style: short options that cluster
// (-fv, -m1), long options with '=' or a separate value and any unambiguous
// prefix, "--" to end the options, operands anywhere.
#pragma once
#include <string>
#include <vector>

#include "pack/diagnostics.h"
#include "pack/packer.h"
#include "pack/tree.h"

namespace zof {

struct CommandLine {
    enum Action { kPack, kHelp, kVersion, kFail };
    Action action = kPack;
    int status = 0;  // exit status for kFail: 2 usage, 1 unreadable file
    std::vector<std::string> inputs;
    WalkOptions walk;
    PackOptions pack;
};

// Parses the arguments after the program name. Usage errors are reported to
// diag, followed by a pointer to --help. Files named by options (comments,
// password) are read here.
CommandLine parse_command_line(const std::vector<std::string>& args, Diagnostics& diag);

// The long names of all options, for checks that each is documented.
std::vector<std::string> long_option_names();

// The --help and --version texts.
std::string help_text();
std::string version_text(const std::string& version);

}  // namespace zof
