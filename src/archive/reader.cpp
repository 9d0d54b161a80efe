#include "archive/reader.h"

#include <string.h>

#include "archive/crc32.h"
#include "run/console.h"
#include "platform/stream.h"

SetupProgram setup_program;
SolidParameters solid_parameters;
static uint8_t setup_data[kSetupMaxSize];  // the texts setup_program points into
File* archive_file;
EntryHeader entry_header;
bool secured;
uint32_t envelope_position;
uint8_t header_buffer[kMaxHeaderSize];
uint8_t extension_data[kExtMaxData];

int read_byte() {
    int c = file_getc(archive_file);
    if (c < 0) fatal_error("Can't read file!  Damaged file?");
    return c;
}

uint16_t read_word() {
    uint16_t low = read_byte();
    return low | (uint16_t)(read_byte() << 8);
}

uint32_t read_dword() {
    uint32_t low = read_word();
    return low | (uint32_t)read_word() << 16;
}

// A short read is not reported here: the next read of the header's CRC meets
// the end of the file and ends the run.
int read_block_crc(void* buffer, uint16_t count) {
    size_t got = file_read(buffer, count, archive_file);
    crc32_update(buffer, (uint16_t)got);
    return (int)got;
}

// Reads `size` header bytes into header_buffer and the CRC-32 behind them;
// true when it matches.
static bool read_checked_header(uint16_t size) {
    running_crc = 0xFFFFFFFF;
    read_block_crc(header_buffer, size);
    return read_dword() == (running_crc ^ 0xFFFFFFFF);
}

static uint16_t get16(const uint8_t* p) { return p[0] | (uint16_t)(p[1] << 8); }
static uint32_t get32(const uint8_t* p) { return get16(p) | (uint32_t)get16(p + 2) << 16; }

static void seek_ahead(uint32_t count) { file_seek(archive_file, (int64_t)count, kFromHere); }

// Format notes: a program name that is not empty, then argument_count texts,
// each ending inside the data; anything behind them is passed over.
static void accept_setup(uint16_t size) {
    SetupProgram& s = setup_program;
    memcpy(setup_data, extension_data, size);
    int count = setup_data[kSetupOffArgumentCount];
    int at = kSetupOffProgram;
    if (setup_data[at] == 0) return;
    for (int i = 0; i <= count; i++) {
        s.argv[i] = (char*)setup_data + at;
        while (at < size && setup_data[at] != 0) at++;
        if (at++ == size) {
            s.argv[0] = nullptr;
            return;
        }
    }
    s.argv[count + 1] = nullptr;
    s.temporary = (setup_data[kSetupOffFlags] & kSetupFlagTemporary) != 0;
}

static void seek_to(uint32_t offset) { file_seek(archive_file, (int64_t)offset, kFromStart); }

// Format notes: the main header's mark lies at a file offset from 14000 to
// 24999; the program image in front of it may hold stray 0x60 0xEA pairs, so
// a candidate counts only when its header CRC matches. A rejected candidate
// resumes the scan one byte after the first byte of its mark.
void locate_archive() {
    uint32_t p = kScanStart;
    while (p < kScanEnd) {
        seek_to(p);
        int b = read_byte();
        bool found = false;
        while (p < kScanEnd) {
            if (b == kHeaderMarkLow) {
                int next = read_byte();
                if (next == kHeaderMarkHigh) {
                    found = true;
                    break;
                }
                b = next;
            } else {
                b = read_byte();
            }
            p++;
        }
        if (!found) break;
        uint16_t size = read_word();
        if (size <= kMaxHeaderSize && read_checked_header(size)) {
            seek_to(p);
            return;
        }
        p++;
    }
    fatal_error("Bad archive header");
}


// Copies the zero-terminated text at header_buffer[from], but never past the
// end of the basic header (a text without its zero byte is cut there), into
// dest of size bytes, zero-filled. Returns the stored length in the header.
static int copy_text(char* dest, int size, int from, int end, bool clear_bit7) {
    memset(dest, 0, size);
    int length = 0;
    while (from + length < end && header_buffer[from + length] != 0) length++;
    for (int i = 0; i < length && i < size - 1; i++) {
        uint8_t c = header_buffer[from + i];
        dest[i] = (char)(clear_bit7 ? c & 0x7F : c);
    }
    return length;
}

bool read_extension(uint16_t size, uint8_t kind, uint16_t min_size) {
    if (size < min_size || size > kExtMaxData) {
        seek_ahead(size + kExtendedCrcSize);
        return false;
    }
    running_crc = 0xFFFFFFFF;
    read_block_crc(extension_data, size);
    uint32_t tag = kExtTagFirst | kExtTagSecond << 8 | (uint32_t)kind << 16 | (uint32_t)kExtVersion << 24;
    uint32_t have = get32(extension_data);
    if (kind == 0) have &= 0xFF00FFFF;  // the main header's kinds are told apart by the caller
    return (read_dword() == (running_crc ^ 0xFFFFFFFF)) & (have == tag);
}

// The 'M' fields of extension_data, when the time is in range. Bits beyond
// the permission bits are dropped: never setuid, setgid or sticky. The host
// is little-endian, as the format.
static bool take_metadata(EntryHeader& h) {
    const uint8_t* d = extension_data;
    memcpy(&h.mtime_nanoseconds, d + kMetaOffNanoseconds, 4);
    memcpy(&h.mtime_seconds, d + kMetaOffSeconds, 8);
    h.mode = get16(d + kMetaOffMode) & kMetaModeMask;
    h.symlink = d[kMetaOffFlags] & kMetaFlagSymlink;
    return h.mtime_nanoseconds <= kMetaMaxNanoseconds;
}

// Format notes: little-endian fields at fixed offsets of the basic header;
// the stored name starts at `fixed_part_size`, the comment right after the
// name's zero byte (the full stored length counts, even where the copy is
// cut). Neither `fixed_part_size` nor the text lengths are checked against
// `header_size`: texts are cut at the end of the basic header, and fixed-part
// bytes beyond it read as zero, so that no read leaves header_buffer.
// Extended headers follow with a 16-bit size each, until a size of 0.
int read_header(int main_flag) {
    if (read_word() != kHeaderMark) fatal_error("Bad archive header");
    uint16_t size = read_word();
    if (size == 0) return 0;
    if (size > kMaxHeaderSize) fatal_error("Bad archive header");
    if (!read_checked_header(size)) fatal_error("Header data error");
    if (size < kFixedPartSize) memset(header_buffer + size, 0, kFixedPartSize - size);

    EntryHeader& h = entry_header;
    const uint8_t* b = header_buffer;
    h.fixed_part_size = b[kOffFixedPartSize];
    h.maker_version = b[kOffMakerVersion];
    h.host_os = b[kOffHostOs];
    h.entry_flags = b[kOffEntryFlags];
    h.method = b[kOffMethod];
    h.entry_type = b[kOffEntryType];
    h.garble_modifier = b[kOffGarbleModifier];
    h.modified_time = get32(b + kOffModifiedTime);
    h.compressed_size = (int32_t)get32(b + kOffCompressedSize);
    h.original_size = (int32_t)get32(b + kOffOriginalSize);
    h.original_crc = get32(b + kOffOriginalCrc);
    h.base_name_pos = get16(b + kOffBaseNamePos);
    h.file_attributes = get16(b + kOffFileAttributes);

    bool foreign = h.host_os != kHostMsDos;
    int name_length = copy_text(h.file_name, kPathSize, h.fixed_part_size, size, foreign);
    if (h.entry_flags & kFlagSlashPaths)
        for (char* c = h.file_name; *c; c++)
            if (*c == '/') *c = '\\';
    // A base name position beyond the field gives an empty base name.
    h.base_name = h.file_name + (h.base_name_pos < kPathSize ? h.base_name_pos : kPathSize - 1);
    h.garbled = (h.entry_flags & kFlagGarbled) != 0;
    copy_text(h.comment, kCommentSize, h.fixed_part_size + name_length + 1, size, foreign);

    if (main_flag && (h.entry_flags & kFlagSecured)) {
        secured = true;
        envelope_position = h.original_crc;
    }
    // The first accepted extension of each kind that belongs to the header
    // counts ('S' and 'L' after the main header, 'M' after an entry header);
    // every other extended header is passed over.
    h.has_metadata = false;
    for (uint16_t ext = read_word(); ext != 0; ext = read_word()) {
        if (main_flag) {
            if (!read_extension(ext, 0, kSolidSize)) continue;
            uint8_t kind = extension_data[kExtOffKind];
            if (kind == kExtKindSetup && ext >= kSetupMinSize && !setup_program.argv[0])
                accept_setup(ext);
            else if (kind == kExtKindSolid && !solid_parameters.present)
                solid_parameters = {extension_data[kSolidOffDictionary] <= kSolidMaxDictionary,
                                    extension_data[kSolidOffDictionary]};
        } else if (h.has_metadata) {
            seek_ahead(ext + kExtendedCrcSize);
        } else if (read_extension(ext, kExtKindMetadata, kMetaSize)) {
            h.has_metadata = take_metadata(h);
        }
    }
    if (!h.has_metadata) h.symlink = false;
    return 1;
}

// The size is taken as unsigned: a value with its top bit set is a forward
// distance, so a crafted size can never send the pass back to a header it
// has already read.
void skip_entry_data() {
    file_seek(archive_file, (int64_t)(uint32_t)entry_header.compressed_size, kFromHere);
}
