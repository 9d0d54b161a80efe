// The whole-file check: the bytes behind the project's 'C' extension, to the
// end of the file, against the length and the CRC-32 it carries.
#pragma once

// True when the file holds every byte the check names, with the CRC-32 it
// names, or when the archive carries no check; the read position is then as
// it was. False for a file that is cut or damaged there, and for a check
// whose own extension is damaged.
bool whole_file_intact();
