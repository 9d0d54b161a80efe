/*
 * Turns the argument list into a CommandLine that says what to do and with which settings.
 * Parser::run walks the arguments once, looks each option up in the kOptions table and hands it
 * with its value to apply, which checks the value and stores it; other arguments are collected as
 * operands. cl_.action is the shared state: the first error sets it to kFail, which stops the
 * loops and skips the closing checks. Which operand is the output, and whether the options fit
 * together, is decided only after the last argument.
 */
#include "pack/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pack/module_file.h"

namespace zof {

namespace {

// Upper bound of --jobs; the error message in apply is built from it, so the two cannot disagree.
constexpr int kMaxJobs = 1024;

enum OptionId {
    kOutput,
    kForce,
    kModule,
    kArch,
    kMethod,
    kDirectory,
    kExclude,
    kDereference,
    kText,
    kComment,
    kCommentFile,
    kEntryComment,
    kEntryCommentFile,
    kPassword,
    kPasswordFile,
    kSeed,
    kSeal,
    kRun,
    kRunArg,
    kTemporary,
    kJobs,
    kSolid,
    kVerbose,
    kQuiet,
    kHelpOption,
    kVersionOption
};

// One row per option. A new option needs an id, a row here, a case in Parser::apply and its lines
// in kHelp.
struct OptionSpec {
    OptionId id;
    char short_name;  // 0: long form only
    const char* long_name;
    bool takes_value;
    // Looked at only when takes_value is false. The value must be attached with '=': in "--solid
    // 6" the 6 is an ordinary operand.
    bool optional_value = false;  // long form only: "--name" or "--name=VALUE"
};

const OptionSpec kOptions[] = {
    {kOutput, 'o', "output", true},
    {kForce, 'f', "force", false},
    {kModule, 0, "module", true},
    {kArch, 0, "arch", true},
    {kMethod, 'm', "method", true},
    {kDirectory, 'C', "directory", true},
    {kExclude, 'x', "exclude", true},
    {kDereference, 'L', "dereference", false},
    {kText, 't', "text", true},
    {kComment, 'c', "comment", true},
    {kCommentFile, 0, "comment-file", true},
    {kEntryComment, 0, "entry-comment", true},
    {kEntryCommentFile, 0, "entry-comment-file", true},
    {kPassword, 'p', "password", true},
    {kPasswordFile, 0, "password-file", true},
    {kSeed, 0, "seed", true},
    {kSeal, 0, "seal", true},
    {kRun, 0, "run", true},
    {kRunArg, 0, "run-arg", true},
    {kTemporary, 0, "temporary", false},
    {kJobs, 'j', "jobs", true},
    {kSolid, 0, "solid", false, true},
    {kVerbose, 'v', "verbose", false},
    {kQuiet, 'q', "quiet", false},
    {kHelpOption, 'h', "help", false},
    {kVersionOption, 'V', "version", false},
};

// The ranges quoted here (method 0 to 3, solid level 0 to 9 with 'e') are typed by hand and must
// change together with the tests in Parser::apply.
const char kHelp[] =
    "Usage: zof [OPTION]... OUTPUT INPUT...\n"
    "  or:  zof [OPTION]... -o OUTPUT INPUT...\n"
    "Pack files and directory trees (INPUT) into OUTPUT, one self-extracting\n"
    "executable that any recipient can run: it extracts itself with -x, lists\n"
    "itself with -l and tests itself with -t.\n"
    "\n"
    "Output:\n"
    "  -o, --output=FILE         write the self-extracting file FILE; then every\n"
    "                            operand is an input (given once)\n"
    "  -f, --force               replace FILE if it exists\n"
    "      --arch=ARCH           make the file for x86_64, aarch64 or riscv64 Linux\n"
    "                            (default: the processor zof runs on)\n"
    "      --module=FILE         put FILE, a vododo module built for ARCH, in front\n"
    "                            of the archive (default: ../lib/vododo/ARCH/vododo\n"
    "                            from zof's own directory, else in a build tree\n"
    "                            vododo beside zof, or ARCH/vododo for another ARCH;\n"
    "                            vododo-solid in the same places for --solid)\n"
    "\n"
    "Inputs:\n"
    "  -C, --directory=DIR       read the inputs from DIR: stored names are\n"
    "                            relative to it (default: the current directory)\n"
    "  -x, --exclude=PATTERN     leave out files and directories matching PATTERN\n"
    "  -L, --dereference         follow symbolic links and pack what they point to\n"
    "                            (without it, each link is packed as a link)\n"
    "  -t, --text=PATTERN        store files matching PATTERN as text entries\n"
    "\n"
    "Compression:\n"
    "  -m, --method=N            0 stores, 1 packs smallest (default), 2 is faster,\n"
    "                            3 fastest; a file that would not shrink is stored\n"
    "  -j, --jobs=N              compress on N threads (default: one per processor):\n"
    "                            N files, or pieces of a large one, at a time; the\n"
    "                            output is the same for any N\n"
    "      --solid[=LEVEL]       pack the files as one LZMA2 stream, as small as\n"
    "                            tar.xz (other readers of the format list it but\n"
    "                            cannot extract it); LEVEL is 0 to 9, with 'e' for\n"
    "                            the extreme variant (default: 9e); -m is not used;\n"
    "                            the file carries the solid module, vododo-solid,\n"
    "                            which reads stored and solid entries alone\n"
    "\n"
    "Comments:\n"
    "  -c, --comment=TEXT        archive comment, shown before extraction\n"
    "      --comment-file=FILE   archive comment from FILE ('-': standard input)\n"
    "      --entry-comment=NAME=TEXT\n"
    "                            comment of the entry stored as NAME\n"
    "      --entry-comment-file=NAME=FILE\n"
    "                            comment of NAME read from FILE\n"
    "\n"
    "Protection:\n"
    "  -p, --password=TEXT       garble every entry with TEXT; the recipient\n"
    "                            extracts with -gTEXT\n"
    "      --password-file=FILE  password from the first line of FILE\n"
    "      --seed=N              draw the garbling modifiers from the number N\n"
    "                            instead of at random (reproducible output)\n"
    "      --seal=TEXT           seal the file with the signature TEXT (at most 75\n"
    "                            bytes), checked by the module before it extracts\n"
    "\n"
    "Installer:\n"
    "      --run=PROGRAM         after a complete extraction (a run of the file\n"
    "                            without a command or file names), execute\n"
    "                            PROGRAM, the stored name of a packed file with\n"
    "                            execute permission, in the extraction directory\n"
    "      --run-arg=ARG         give PROGRAM the argument ARG (repeatable, in\n"
    "                            order; no shell: each ARG is passed as it is)\n"
    "      --temporary           extract into a new temporary directory, removed\n"
    "                            with everything in it after PROGRAM ends\n"
    "\n"
    "Messages:\n"
    "  -v, --verbose             list each entry as it is packed, with its mode or\n"
    "                            link target\n"
    "  -q, --quiet               no warnings and no progress bar\n"
    "  -h, --help                show this help and exit\n"
    "  -V, --version             show the version and exit\n"
    "\n"
    "PATTERN is a shell pattern ('*', '?', '[...]'); one with a '/' is matched\n"
    "against the whole stored name, any other against the last part of it.\n"
    "NAME is a stored name as given (\"docs/readme.txt\"). Stored names are the\n"
    "input names relative to the packing root, with leading '/' and '..'\n"
    "removed. Options may be given in any order, before or after the operands;\n"
    "\"--\" ends them. The same inputs and options give the same output, byte\n"
    "for byte, when --seed is given with a password.\n"
    "\n"
    "Exit status: 0 on success, 1 when an input was refused, nothing was left to\n"
    "pack or a file could not be read or written (no output is left then), 2 for\n"
    "a wrong command line.\n";

// Reads the file as raw bytes, line ends and zero bytes included; "-" means standard input. A
// failure is reported here, so the caller only has to set the exit status; out may then hold the
// part read before the error.
bool read_text_file(const std::string& path, std::string& out, Diagnostics& diag) {
    std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) {
        diag.error(path, std::strerror(errno));
        return false;
    }
    out.clear();
    char buf[8192];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
    bool ok = !std::ferror(f);
    if (!ok) diag.error(path, std::strerror(errno));
    // Standard input belongs to the whole process and stays open.
    if (f != stdin) std::fclose(f);
    return ok;
}

class Parser {
public:
    Parser(CommandLine& cl, Diagnostics& diag) : cl_(cl), diag_(diag) {}
    void run(const std::vector<std::string>& args);

private:
    // Reports a wrong command line with status 2. Once the parse has failed it does nothing, so
    // one mistake gives one message and an earlier status 1 is not overwritten.
    void usage(const std::string& message) {
        if (cl_.action == CommandLine::kFail) return;
        diag_.error("", message);
        diag_.note("Try 'zof --help' for more information.");
        fail(2);
    }
    // Prints nothing: the caller has already reported the reason. Setting kFail is what ends the
    // loops in run.
    void fail(int status) {
        cl_.action = CommandLine::kFail;
        cl_.status = status;
    }
    const OptionSpec* find_long(const std::string& name);
    void apply(const OptionSpec& spec, const std::string& shown, const std::string& value);
    bool split_named(const std::string& shown, const std::string& value, std::string& name,
                     std::string& rest);

    CommandLine& cl_;
    Diagnostics& diag_;
    // Kept in the order given. They cannot be split into output and inputs on the way, because -o
    // may still follow them.
    std::vector<std::string> operands_;
    // A flag of its own, so that -o with an empty name still counts as given; run refuses the
    // empty name at the end.
    bool have_output_ = false;
    bool want_help_ = false;
    bool want_version_ = false;
};

// Accepts a full name or a prefix that fits exactly one option: "--verb" finds verbose, while
// "--ver" also fits version and is refused as ambiguous. Returns null after reporting the error.
const OptionSpec* Parser::find_long(const std::string& name) {
    const OptionSpec* found = nullptr;
    int candidates = 0;
    for (const OptionSpec& spec : kOptions) {
        std::string full = spec.long_name;
        // An exact name wins at once. Without this, "--comment" would be ambiguous, being also a
        // prefix of "comment-file".
        if (full == name) return &spec;
        if (full.compare(0, name.size(), name) == 0) {
            found = &spec;
            candidates++;
        }
    }
    if (candidates == 1) return found;
    usage(candidates == 0 ? "unrecognized option '--" + name + "'"
                          : "option '--" + name + "' is ambiguous");
    return nullptr;
}

// Splits at the first '=', so the value may contain more of them but NAME cannot: "a=b=c" gives
// "a" and "b=c". An empty NAME is refused, an empty value is accepted.
bool Parser::split_named(const std::string& shown, const std::string& value, std::string& name,
                         std::string& rest) {
    size_t eq = value.find('=');
    if (eq == std::string::npos || eq == 0) {
        usage("option '" + shown + "' needs NAME=VALUE, not '" + value + "'");
        return false;
    }
    name = value.substr(0, eq);
    rest = value.substr(eq + 1);
    return true;
}

// Checks and stores one option; shown is its spelling for messages. When an option is repeated,
// the last single value wins, patterns, entry comments and run arguments add up, and a second
// output is an error.
void Parser::apply(const OptionSpec& spec, const std::string& shown, const std::string& value) {
    PackOptions& p = cl_.pack;
    std::string name, rest, text;
    switch (spec.id) {
        case kOutput:
            if (have_output_) {
                usage("more than one output file named");
                break;
            }
            p.output = value;
            have_output_ = true;
            break;
        case kForce: p.force = true; break;
        case kModule: p.module = value; break;
        case kArch:
            if (known_arch(value))
                p.arch = value;
            else
                usage("invalid architecture '" + value + "' (x86_64, aarch64 or riscv64)");
            break;
        case kMethod:
            // The size test comes first, so value[0] is read only from a string of one character;
            // "10" and an empty value are refused by it.
            if (value.size() != 1 || value[0] < '0' || value[0] > '3')
                usage("invalid method '" + value + "' (0 to 3)");
            else
                p.method = value[0] - '0';
            break;
        case kDirectory: cl_.walk.root = value; break;
        case kExclude: cl_.walk.excludes.push_back(value); break;
        case kDereference: cl_.walk.follow_links = true; break;
        case kText: p.text_patterns.push_back(value); break;
        case kComment: p.comment = value; break;
        // Fills the same field as --comment, so the later of the two options wins.
        case kCommentFile:
            if (!read_text_file(value, p.comment, diag_)) fail(1);
            break;
        case kEntryComment:
            if (split_named(shown, value, name, rest)) p.entry_comments.emplace_back(name, rest);
            break;
        case kEntryCommentFile:
            // After the split, rest is the file name, and the file is read now rather than at
            // packing time.
            if (!split_named(shown, value, name, rest)) break;
            if (read_text_file(rest, text, diag_))
                p.entry_comments.emplace_back(name, text);
            else
                fail(1);
            break;
        case kPassword: p.password = value; break;
        case kPasswordFile:
            if (!read_text_file(value, text, diag_)) {
                fail(1);
                break;
            }
            // Without a newline find gives npos and the whole text is kept. A carriage return
            // before the newline goes too: "abc\r\nx" gives "abc".
            text = text.substr(0, text.find('\n'));
            if (!text.empty() && text.back() == '\r') text.pop_back();
            if (text.find('\0') != std::string::npos) {
                diag_.error(value, "password holds a zero byte");
                fail(1);
            }
            p.password = text;
            break;
        case kSeed: {
            char* end = nullptr;
            // strtoull reports overflow only through errno and does not clear it on success, so an
            // old value must be reset first.
            errno = 0;
            unsigned long long n = std::strtoull(value.c_str(), &end, 10);
            // An empty value needs its own test, since end then points at the terminating zero as
            // after a good number. The minus sign does too: strtoull takes "-1" without an error
            // and returns 18446744073709551615.
            if (value.empty() || *end != '\0' || errno != 0 || value[0] == '-')
                usage("invalid seed '" + value + "' (a number from 0 to 18446744073709551615)");
            // 0 is a valid seed, so a separate flag records that one was given.
            p.seeded = true;
            p.seed = n;
            break;
        }
        case kSolid:
            // Both "--solid" and "--solid=" arrive here with an empty value and mean 9e. Otherwise
            // "6" gives level 6, "6e" gives level 6 with the extreme variant, and "10" is refused
            // because a second character can only be 'e'.
            if (value.empty()) {
                p.solid_level = 9;
                p.solid_extreme = true;
            } else if (value[0] >= '0' && value[0] <= '9' &&
                       (value.size() == 1 || (value.size() == 2 && value[1] == 'e'))) {
                p.solid_level = value[0] - '0';
                p.solid_extreme = value.size() == 2;
            } else {
                usage("invalid solid level '" + value + "' (0 to 9, with 'e' for extreme)");
            }
            break;
        case kJobs: {
            char* end = nullptr;
            long n = std::strtol(value.c_str(), &end, 10);
            // errno need not be checked here: on overflow strtol returns the largest or smallest
            // long, and both fall outside 1 to kMaxJobs.
            if (value.empty() || *end != '\0' || n < 1 || n > kMaxJobs)
                usage("invalid number of jobs '" + value + "' (1 to " + std::to_string(kMaxJobs) +
                      ")");
            else
                p.jobs = static_cast<int>(n);
            break;
        }
        case kSeal:
            // The flag is separate from the text, so an empty TEXT still counts as a seal asked
            // for.
            p.seal = true;
            p.seal_text = value;
            break;
        case kRun:
            // An empty p.run means "no --run" in the check at the end of run, so an empty program
            // must not get that far.
            if (value.empty())
                usage("the program of --run is empty");
            else
                p.run = value;
            break;
        case kRunArg: p.run_args.push_back(value); break;
        case kTemporary: p.temporary = true; break;
        case kVerbose: p.verbose = true; break;
        case kQuiet: p.quiet = true; break;
        // Only noted: the rest of the line is still parsed, so "--help --bogus" ends as a usage
        // error and not with the help.
        case kHelpOption: want_help_ = true; break;
        case kVersionOption: want_version_ = true; break;
    }
    // Shared by both password options. An empty text or an empty first line is a usage error with
    // status 2, while a password file that could not be read keeps its status 1.
    if ((spec.id == kPassword || spec.id == kPasswordFile) && p.password.empty() &&
        cl_.action != CommandLine::kFail)
        usage("the password is empty");
}

// First sorts every argument into options and operands, then applies the rules that need the whole
// line. On success action stays kPack, or becomes kHelp or kVersion.
void Parser::run(const std::vector<std::string>& args) {
    bool options_done = false;
    for (size_t i = 0; i < args.size() && cl_.action != CommandLine::kFail; i++) {
        const std::string& a = args[i];
        // A lone "-" and an empty argument are operands, as is everything after "--".
        if (options_done || a.size() < 2 || a[0] != '-') {
            operands_.push_back(a);
            continue;
        }
        if (a == "--") {
            options_done = true;
            continue;
        }
        if (a[1] == '-') {
            size_t eq = a.find('=');
            // The name lies between the two dashes and the '=': in "--jobs=4" eq is 6, so four
            // characters from position 2 give "jobs", and the value starts at 7.
            std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const OptionSpec* spec = find_long(name);
            if (!spec) break;  // find_long reported it
            // Messages show the full name even when the user typed a prefix.
            std::string shown = std::string("--") + spec->long_name;
            if (!spec->takes_value) {
                if (eq != std::string::npos && spec->optional_value)
                    apply(*spec, shown, a.substr(eq + 1));
                else if (eq != std::string::npos)
                    usage("option '" + shown + "' takes no value");
                else
                    apply(*spec, shown, "");
            } else if (eq != std::string::npos) {
                apply(*spec, shown, a.substr(eq + 1));
            } else if (i + 1 < args.size()) {
                // Takes the next argument whatever it looks like, so a value may begin with '-';
                // "-o --" would name the output "--". The increment keeps the outer loop from
                // seeing it again.
                apply(*spec, shown, args[++i]);
            } else {
                usage("option '" + shown + "' needs a value");
            }
            continue;
        }
        // Walks a cluster letter by letter. In "-fvm1", f and v are applied, then m takes the
        // remaining "1" as its value. An '=' is not special here: "-o=x" names the output "=x".
        for (size_t k = 1; k < a.size() && cl_.action != CommandLine::kFail; k++) {
            const OptionSpec* spec = nullptr;
            for (const OptionSpec& s : kOptions)
                if (s.short_name == a[k]) spec = &s;
            std::string shown = std::string("-") + a[k];
            if (!spec) {
                usage("invalid option '" + shown + "'");
                break;
            }
            if (!spec->takes_value) {
                apply(*spec, shown, "");
                continue;
            }
            if (k + 1 < a.size())
                apply(*spec, shown, a.substr(k + 1));
            else if (i + 1 < args.size())
                apply(*spec, shown, args[++i]);
            else
                usage("option '" + shown + "' needs a value");
            // The value used up the rest of the cluster or the next argument, so no letters are
            // left to look at.
            break;
        }
    }
    if (cl_.action == CommandLine::kFail) return;
    // Help and version come before the checks below, so that they work without an output or
    // inputs; help wins when both are given.
    if (want_help_) {
        cl_.action = CommandLine::kHelp;
        return;
    }
    if (want_version_) {
        cl_.action = CommandLine::kVersion;
        return;
    }
    // Both options only modify --run. When both are present without it, the message names
    // --temporary.
    if (cl_.pack.run.empty() && (!cl_.pack.run_args.empty() || cl_.pack.temporary)) {
        usage(std::string("option '") +
              (cl_.pack.temporary ? "--temporary" : "--run-arg") + "' needs --run");
        return;
    }
    // Without -o the first operand is the output: "a b c" packs b and c into a, while "-o a b c"
    // gives the same with all operands as inputs.
    size_t first_input = 0;
    if (!have_output_ && !operands_.empty()) {
        cl_.pack.output = operands_[0];
        have_output_ = true;
        first_input = 1;
    }
    if (!have_output_ || cl_.pack.output.empty()) {
        usage("no output file named");
        return;
    }
    // first_input is 1 only when there is at least one operand, so the range cannot start past the
    // end.
    cl_.inputs.assign(operands_.begin() + static_cast<long>(first_input), operands_.end());
    if (cl_.inputs.empty()) usage("no input files named");
}

}  // namespace

// The parser writes straight into cl. Callers must look at action first: after kFail the settings
// are only partly filled, and after kHelp or kVersion the inputs are empty.
CommandLine parse_command_line(const std::vector<std::string>& args, Diagnostics& diag) {
    CommandLine cl;
    Parser(cl, diag).run(args);
    return cl;
}

std::vector<std::string> long_option_names() {
    std::vector<std::string> names;
    for (const OptionSpec& spec : kOptions) names.emplace_back(spec.long_name);
    return names;
}

std::string help_text() {
    return kHelp;
}

std::string version_text(const std::string& version) {
    return "zof (VODODO) " + version +
           "\n"
           "Packer of self-extracting ZOF archives, free software of the VODODO project.\n";
}

}  // namespace zof
