// What waits for the end of the pass: links, and the modes and times of
// directories. A link made early could lead a later entry out of the target
// directory, a directory's time would change with each file written into
// it, and a read-only directory would refuse the files that belong in it.
#pragma once
#include <stdint.h>

// A link at path naming target, with its time.
void wait_link(const char* path, const char* target, int64_t seconds, uint32_t nanoseconds);
// A directory's mode (0777 at most, applied less the umask) and its time;
// nanoseconds kTimeUnchanged leaves the time as the system gave it.
void wait_directory(const char* path, int64_t seconds, uint32_t nanoseconds, int mode);
// Makes the links and gives the directories their modes and times; called
// once the last entry is extracted.
void finish_extraction();
