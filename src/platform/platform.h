// The thin layer between the DOS program and this host. Paths handed in are
// DOS texts (backslashes, an optional drive); times are DOS date/time words;
// attributes are DOS attribute bits. Everything host-specific stays here.
// The bottom of the module: it includes nothing of the module but the
// format's constants.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "platform/stream.h"
#include "platform/text_output.h"

// The longest host path (PATH_MAX, its zero byte included): the program's
// own path, which the host gives, is never cut to the program's DOS paths.
constexpr int kHostPathSize = 4096;
// The whole host path of the running program's own file (the link
// /proc/self/exe names), else argv0 as it is; it lives until the end.
const char* plat_own_path(const char* argv0);

// A name argument of the command line: '/' inside it reads as a backslash.
void plat_name_argument(char* text);

// Creates an output file, or empties the file of that name. Text and binary
// entries alike: this host has no line-end translation, so text mode writes
// bytes as they are. Creating over an existing file without any write bit is
// refused, also for root, as DOS refused it.
// mode: the permission bits of a new file (less the umask), or -1 for 0666.
File* plat_create(const char* dos_path, int mode = -1);
// Creates a file only where no name of that path exists yet (nor a link);
// nullptr when one does, when a directory on the way is missing, and on any
// other failure. One call where the existence test and the create would
// take two.
File* plat_create_new(const char* dos_path, int mode = -1);
// The program's own file, for reading: its name is a host path, taken as it
// is (a backslash in it is part of a name). The path plat_own_path gave is
// opened as /proc/self/exe, the very file running, where that exists.
File* plat_open_program(const char* host_path);

// Creates a new, empty file beside an existing one, under a name of its own,
// and writes that name as a DOS path into temp_name (kPathSize bytes). The
// name is drawn from the kernel's random source, again while it is taken;
// when every name tried was taken, temp_name holds the last one (no file of
// this run), after any other failure it is empty. The new file takes the permission bits of the old, or mode (less the umask)
// when it is not -1; an old file without any write bit is refused, as
// plat_create refuses it.
File* plat_create_beside(const char* dos_path, char* temp_name, int mode = -1);
// Both names in one directory, through its handle, as plat_remove.
int plat_rename(const char* from_dos_path, const char* to_dos_path);  // 0 on success

// From here on, for a pass over an archive, the directories made or found
// are remembered, and so is the last path looked up: asked again, it is
// answered without a look at the disk, until a name is created, renamed or
// removed. Before this call, and after plat_forget_directories, every call
// looks afresh.
void plat_remember_directories();
void plat_forget_directories();

// Every level of a path below this directory is looked at, opened and
// created without following a link: a link there is never passed through,
// and a final name that is a link is found as a file of its own. Until it is
// set, links are followed everywhere.
void plat_set_target_directory(const char* dos_path);
// 1 when a level on the way to the path, below the target directory, is a link.
int plat_link_on_way(const char* dos_path);
// 1 when the path itself is a link.
int plat_is_link(const char* dos_path);
// Makes a link at the path naming target; an existing link of that name is
// replaced, anything else there is left and the call fails.
int plat_make_link(const char* dos_path, const char* target);  // 0 on success

// Find-first: 0 nothing of that name, 1 a file (or other object), 2 a directory.
int plat_find(const char* dos_path);
// The modification time of a file as a local DOS date/time word, from the
// same look as plat_find; 0 for a directory, for nothing, or before 1980.
uint32_t plat_file_time(const char* dos_path);
// A new directory is owner-only (0700) until its final mode is set.
int plat_make_directory(const char* dos_path);  // 0 on success
// Through the handle of the directory the name was made in (held during a
// pass), never by walking the path again.
int plat_remove(const char* dos_path);          // 0 on success

// The time and the attributes of a file, through its open handle: a local
// DOS date/time word, DOS attribute bits.
int plat_set_file_time(File* file, uint32_t dos_time);  // 0 on success
// Exact times: seconds since 1970 UTC and nanoseconds; kTimeUnchanged as the
// nanoseconds leaves the time as it is.
constexpr uint32_t kTimeUnchanged = (1u << 30) - 2;
int plat_set_exact_time(File* file, int64_t seconds, uint32_t nanoseconds);  // 0 on success
// The same for a path itself (never what a link names), by its directory;
// mode, unless -1, gives a directory there its permission bits (0777 at most)
// less the umask.
int plat_set_path_time(const char* dos_path, int64_t seconds, uint32_t nanoseconds, int mode);
int plat_set_attributes(File* file, uint16_t attributes);  // 0 on success

// Console.
int plat_stdin_is_raw();      // 1 when line input must be refused
int plat_read_char();         // next byte of standard input, -1 at its end
void plat_quiet_begin();      // standard output to the null device
void plat_quiet_end();        // the console back
void plat_delay_seconds(int seconds);  // cut short by a break

// Break: SIGINT, SIGTERM, SIGHUP and SIGQUIT only record themselves here,
// and so do SIGPIPE (which also drops all further output) and SIGXCPU;
// SIGXFSZ is ignored, so that a write past the file size limit fails.
void plat_install_break();
void plat_ignore_break();
int plat_break_pending();

// Installers. A new private directory (mode 0700, its name drawn from the
// kernel's random source) under $TMPDIR when that is the absolute path of an
// existing directory (and leaves room for paths below it), else under /tmp. Returns its DOS path, ending in a
// backslash, with *made true; when none could be made, *made is false and
// the path is the last name tried. That
// text is the target directory's for the messages only: the pass reaches
// the directory through its handle, since the host path, taken as it is,
// may hold what a DOS path cannot. The exit clean-up removes it with
// everything in it, never following a link, and nothing outside it.
char* plat_make_temporary_directory(bool* made);
// Null when it is gone (or none was made), else its DOS path: something in
// it could not be removed.
const char* plat_remove_temporary_directory();
// The setup program as this pass wrote it, while it is open: the one file
// plat_find_program accepts.
void plat_note_program(File* file);
// 0 when the stored name `name` reaches a regular file inside dos_dir (a
// target directory, empty for the current one) through directories only: no
// level and not the file itself a link, and it is the file the pass wrote
// (plat_note_program). The file then found, by its handle, is the one
// plat_run_program executes.
int plat_find_program(const char* dos_dir, const char* name);
// Executes the program found, with the working directory dos_dir, the
// standard streams of this process and its environment with VODODO_ARCHIVE
// set to archive_path; argv[1..] are its arguments, argv[0] is replaced by
// the path it is started by. A break while it runs is passed on to it.
// Returns its exit status (128 plus the signal number when a signal ended
// it), or -1 when it could not be started: in this process when no child
// could be made, in the child when the program could not be executed (the
// caller reports it, and the child's end is the module's status).
int plat_run_program(char** argv, const char* archive_path);

// Process: the end of the run (the exit clean-up has run), and memory for
// the copies of the file specs, which lives until the end.
[[noreturn]] void plat_exit(int status);
void* plat_allocate(size_t size);  // null when the store is used up
// A block that grows: block (of old_size bytes, or null for a new one) moved
// into one of size bytes, its contents kept; null when the system gives no
// more memory (block then stays as it was).
void* plat_grow(void* block, size_t old_size, size_t size);
