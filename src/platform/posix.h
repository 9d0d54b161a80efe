// What the POSIX files of the platform layer share among themselves; nothing
// outside platform/ includes it.
#pragma once
#include "platform/os.h"

// DOS path to host path, into one buffer that the next call overwrites.
char* host_path(const char* dos_path);

// The handle of the directory that holds a host path (written into while it
// is read), and in *name the path's last level; kNoDirectory when a level on
// the way is missing or not a directory. The handles stay held for the next
// lookup during a pass over an archive.
constexpr int kNoDirectory = -1;
int parent_handle(char* path, const char** name);
// A name no other user can hold beforehand: prefix and eight hex digits
// from the kernel's random source, with its zero byte, into dest
// (kRandomNameSize bytes for the longest prefix, ".vododo-").
constexpr int kRandomNameSize = 8 + 8 + 1;
constexpr int kRandomNameAttempts = 64;  // a clash each time is not chance
void random_name(char* dest, const char* prefix);

// The handle of the target directory when the run made it itself (the
// temporary one), or -1: the levels below it are opened from there, and its
// DOS path is only its text, never walked (a host path may hold what a DOS
// path cannot: a backslash, say).
extern int target_handle;

// What the last plat_find saw of the path it found.
const os_file_info& found_info();
// A name was created, renamed or removed: the last lookup is made afresh
// next time. (The levels held are directories, which the module neither
// renames nor removes during a pass.)
void forget_found();

// The break's side of the setup program: as its process is made (this
// process's number kept, a break held back), once it is known (a break held
// back is passed on) or failed (pid below 1), and after its end.
void break_child_starting();
void break_child_started(int pid);
void break_child_ended();
