// Shared test support: self-extracting files built with the packer's writer,
// malformed variants of them, and runs of the real module.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pack/archive_writer.h"

namespace vtest {

using zof::Bytes;

// A fresh directory, removed with everything in it at the end of the scope;
// under base, which must exist (a test run as another user needs a base that
// user can pass through: /tmp may be its owner's alone).
class TempDir {
public:
    explicit TempDir(const std::string& base = "/tmp");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// An environment variable set (value) or unset (null) for this process, and
// so for the programs it starts, while the object lives; the earlier value
// comes back at the end. Setting TZ takes effect for the C library at once.
class EnvSet {
public:
    EnvSet(const char* name, const char* value);
    ~EnvSet();
    EnvSet(const EnvSet&) = delete;
    EnvSet& operator=(const EnvSet&) = delete;

private:
    void apply(const char* value);
    std::string name_;
    bool had_;
    std::string old_;
};

// A fresh directory that is the current one while the object lives; the
// previous current directory comes back before the directory is removed.
class ScratchCwd : public TempDir {
public:
    ScratchCwd();
    ~ScratchCwd();

private:
    std::string saved_;
};

// The module bytes that go in front of an archive: the built module, or a
// stand-in of 14000 zero bytes when the module runs through the test entry.
// VODODO_TEST_MODULE names another module instead (one built for another
// processor), and VODODO_TEST_RUNNER the program that runs each file then
// (an emulator, given the file and its arguments). `solid`: the solid module
// (vododo-solid, VODODO_TEST_SOLID_MODULE), which reads methods 0, 6 and 7
// alone; the test entry carries every decoder.
const Bytes& module_bytes(bool solid = false);
bool uses_test_entry();
const char* other_module(bool solid = false);  // VODODO_TEST_(SOLID_)MODULE, or null
const char* test_runner();                     // VODODO_TEST_RUNNER, or null

// Module, padding and archive; fails the test when the module does not fit.
Bytes make_sfx(const Bytes& archive, bool solid = false);
// Writes bytes to path (executable); returns path.
std::string write_file(const std::string& path, const Bytes& bytes, bool executable = false);
Bytes read_file(const std::string& path);
// n bytes that repeat nothing, the same for a seed on every run.
Bytes noise(size_t n, uint32_t seed);
std::string write_sfx(const std::string& path, const Bytes& archive, bool solid = false);

// Small malformations of a good file: one helper, many faults.
namespace damage {
Bytes flip(Bytes file, size_t offset, uint8_t xor_mask = 0xFF);
Bytes set_byte(Bytes file, size_t offset, uint8_t value);
Bytes set_word(Bytes file, size_t offset, uint16_t value);
Bytes truncate(Bytes file, size_t size);
Bytes insert(Bytes file, size_t offset, const Bytes& bytes);
// A 0x60 0xEA pair (and optionally a size word) at offset.
Bytes decoy_mark(Bytes file, size_t offset, uint16_t size_word = 0xFFFF);
}  // namespace damage

// A run in progress, as the actions of Run::on_output see it.
struct RunControl {
    pid_t pid = -1;
    int terminal = -1;  // the master side of the run's terminal (own_terminal)

    void stop() const;    // SIGSTOP to the module; returns once it has stopped
    // Returns once the module has stopped itself (a hook of the test entry).
    void wait_stopped() const;
    void resume() const;  // SIGCONT
    void type(const std::string& keys) const;  // on the terminal, as typed there
};

struct Run {
    std::vector<std::string> args;
    std::string input;            // standard input, always given (empty: end of input)
    bool keep_input_open = false; // after the input, standard input stays open (no end)
    std::string cwd;              // working directory, when not empty
    long file_size_limit = -1;    // RLIMIT_FSIZE in bytes, SIGXFSZ at its default
    int timeout_seconds = 120;
    std::string signal_after;     // send `signal` once the output holds this text
    int signal = 0;
    // Close the reading end of the standard output's pipe once the output
    // holds this text, as a reader that has what it wanted does (head -1).
    std::string close_output_after;
    // Actions, each taken once the output holds its text and the actions
    // before it are taken.
    std::vector<std::pair<std::string, std::function<void(const RunControl&)>>> on_output;
    // The module starts a session of its own with a pseudo-terminal as its
    // controlling terminal (its standard streams stay the pipes): what is
    // typed there reaches its whole foreground process group from the kernel.
    bool own_terminal = false;
    // Done in the child just before the program starts (a prctl or a filter
    // that the program inherits, say); it may end the child with _exit.
    std::function<void()> before_exec;
    // before_exec makes the child another user: the test entry of the
    // sanitizer build is then started from a copy that user can reach, since
    // the build tree may lie below a directory only its owner may enter.
    bool other_user = false;
};

struct Result {
    int status = -1;              // exit status, or -1 when ended by a signal
    int term_signal = 0;
    bool timed_out = false;
    std::string out;
    std::string err;
};

// Runs a self-extracting file (through the test entry where needed).
Result run_sfx(const std::string& sfx_path, const Run& run);
Result run_sfx(const std::string& sfx_path, const std::vector<std::string>& args,
               const std::string& input = "");
// Runs a self-extracting file through the test entry whatever the build, for
// its hooks: VODODO_TEST_PAUSE (in the environment) stops the run at a point
// of its own, after "paused at POINT" on its output.
Result run_hooked(const std::string& sfx_path, const Run& run);
// Runs any program (zof, say) with the same harness.
Result run_program(const std::string& program, const Run& run);

// A second user of the machine, made for the test (useradd) and removed at
// the end; the attacks of another local user are run as it. Made only as
// root: ok() is false (and why() says why) otherwise.
class OtherUser {
public:
    OtherUser();
    ~OtherUser();
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;
    bool ok() const { return uid_ != 0; }
    const std::string& why() const { return why_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    // In a child of the calling process: become the user (for Run::before_exec).
    void become() const;
    // Runs check as the user in a child process; its result.
    bool as_user(const std::function<bool()>& check) const;

private:
    std::string name_;
    std::string why_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// The path the module shows for itself in "Processing archive: %s".
std::string shown_path(const std::string& sfx_path);

// The banner as the module prints it for a program file.
std::string banner(const std::string& sfx_path);

// Everything a run prints before its first entry for an archive without a
// comment: banner, "Processing archive: " line and archive date line.
std::string opening(const std::string& sfx_path, const std::string& archive_date);

// Splits text into lines (without their line feeds).
std::vector<std::string> lines(const std::string& text);

// A DOS date/time as the host's time (local time, as the module reads it),
// and a file's modification time set from one.
long unix_time_of(uint32_t dos_time);
void set_mtime(const std::string& path, uint32_t dos_time);

// Every path under dir (relative to it, directories with a trailing '/').
std::vector<std::string> tree(const std::string& dir);

// For unit tests of the module's functions: standard input is given, the
// standard output is collected while the object lives.
class Console {
public:
    explicit Console(const std::string& input = "");
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    std::string output();   // what was printed so far

private:
    int saved_in_, saved_out_, out_fd_;
};

std::string bytes_to_string(const Bytes& b);
Bytes string_to_bytes(const std::string& s);

}  // namespace vtest
