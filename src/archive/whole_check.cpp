#include "archive/whole_check.h"

#include "archive/crc32.h"
#include "archive/reader.h"
#include "run/console.h"

// Large reads: the file is in the page cache by now, and the copy out of it
// and the CRC-32 are what the check costs.
static uint8_t check_chunk[1 << 16];

// Format notes: the covered bytes start right behind the extension's CRC
// field and run `length` bytes, the envelope of a sealed file included.
// Bytes past them are not looked at, as no reader looks behind the end of
// the archive. The file ending before them is a cut file.
bool whole_file_intact() {
    const WholeFileCheck& c = reader.check;
    if (!c.present) return true;
    if (c.damaged) return false;
    File* file = reader.file;
    int64_t back = file_tell(file);
    file_seek(file, c.from, kFromStart);
    uint32_t reg = 0xFFFFFFFFu;
    for (uint64_t left = c.length; left > 0;) {
        check_break();
        uint32_t want = left < sizeof check_chunk ? (uint32_t)left : (uint32_t)sizeof check_chunk;
        uint32_t got = file_read(check_chunk, want, file);
        if (got < want) return false;
        reg = crc32_block(reg, check_chunk, got);
        left -= got;
    }
    file_seek(file, back, kFromStart);
    return (reg ^ 0xFFFFFFFFu) == c.crc;
}
