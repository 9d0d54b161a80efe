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
