#include "archive/reader.h"

#include <string.h>

#include "archive/crc32.h"
#include "archive/scan.h"
#include "run/console.h"
#include "platform/stream.h"

ArchiveReader reader;
ReaderBytes reader_bytes;
SetupProgram setup_program;

void reset_reader() {
    memset(&reader, 0, sizeof reader);
    memset(&reader_bytes, 0, sizeof reader_bytes);
    memset(&setup_program, 0, sizeof setup_program);
}

void open_archive(File* file) { reader.file = file; }

void close_archive() {
    if (reader.file) file_close(reader.file);
    reader.file = nullptr;
}

void drop_setup_program() { setup_program.argv[0] = nullptr; }

void mark_setup_program_seen() {
    SetupProgram& s = setup_program;
    if (s.argv[0] && strcmp(reader.entry.file_name, s.argv[0]) == 0) s.seen = true;
}

int read_byte() {
    int c = file_getc(reader.file);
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

// Reads `size` bytes into buffer and the CRC-32 behind them; true when it
// matches. A short read is not reported here: the read of the CRC then meets
// the end of the file and ends the run.
static bool read_checked(uint8_t* buffer, uint16_t size) {
    size_t got = file_read(buffer, size, reader.file);
    return read_dword() == crc32_of_block(buffer, got);
}


static void seek_ahead(uint32_t count) { file_seek(reader.file, (int64_t)count, kFromHere); }

// Format notes: a program name that is not empty, then argument_count texts,
// each ending inside the data; anything behind them is passed over.
static void accept_setup(uint16_t size) {
    SetupProgram& s = setup_program;
    uint8_t* setup_data = reader_bytes.setup_data;
    memcpy(setup_data, reader_bytes.extension, size);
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

static void seek_to(uint32_t offset) { file_seek(reader.file, (int64_t)offset, kFromStart); }

// The bytes the scan looks at; read once, since a candidate that fails sends
// the scan back to the byte after its mark.
static uint8_t scan_bytes[kScanSpan];

void locate_archive() {
    seek_to(kScanStart);
    long at = scan_main_header(scan_bytes, file_read(scan_bytes, kScanSpan, reader.file));
    if (at == kScanCut) fatal_error("Can't read file!  Damaged file?");
    if (at == kScanNoHeader) fatal_error("Bad archive header");
    seek_to(kScanStart + (uint32_t)at);
}


// Copies the zero-terminated text at reader_bytes.header[from], but never past the
// end of the basic header (a text without its zero byte is cut there), into
// dest of size bytes, zero-filled. Returns the stored length in the header.
static int copy_text(char* dest, int size, int from, int end, bool clear_bit7) {
    const uint8_t* header = reader_bytes.header;
    memset(dest, 0, size);
    int length = 0;
    while (from + length < end && header[from + length] != 0) length++;
    for (int i = 0; i < length && i < size - 1; i++) {
        uint8_t c = header[from + i];
        dest[i] = (char)(clear_bit7 ? c & 0x7F : c);
    }
    return length;
}

int read_extension(uint16_t size) {
    if (size < kExtOffVersion + 1 || size > kExtMaxData) {
        seek_ahead(size + kExtendedCrcSize);
        return 0;
    }
    uint8_t* d = reader_bytes.extension;
    bool crc_ok = read_checked(d, size);
    if (d[0] != kExtTagFirst || d[1] != kExtTagSecond || d[kExtOffVersion] != kExtVersion) return 0;
    return crc_ok ? d[kExtOffKind] : -d[kExtOffKind];
}

// The check's fields. One whose own CRC fails still counts: damage there
// must not take the check away from the rest of the file.
static void take_check(int kind, uint16_t size) {
    WholeFileCheck& c = reader.check;
    const uint8_t* d = reader_bytes.extension;
    if (kind > 0 && size < kCheckSize) return;
    c.present = true;
    c.damaged = kind < 0;
    c.from = file_tell(reader.file);
    memcpy(&c.length, d + kCheckOffLength, 8);
    c.crc = get_le32(d + kCheckOffCrc);
}

// The 'M' fields of reader_bytes.extension, when the time is in range. Bits beyond
// the permission bits are dropped: never setuid, setgid or sticky. The host
// is little-endian, as the format.
static bool take_metadata(EntryHeader& h) {
    const uint8_t* d = reader_bytes.extension;
    memcpy(&h.mtime_nanoseconds, d + kMetaOffNanoseconds, 4);
    memcpy(&h.mtime_seconds, d + kMetaOffSeconds, 8);
    h.mode = get_le16(d + kMetaOffMode) & kMetaModeMask;
    h.symlink = d[kMetaOffFlags] & kMetaFlagSymlink;
    return h.mtime_nanoseconds <= kMetaMaxNanoseconds;
}

// Format notes: little-endian fields at fixed offsets of the basic header;
// the stored name starts at `fixed_part_size`, the comment right after the
// name's zero byte (the full stored length counts, even where the copy is
// cut). Neither `fixed_part_size` nor the text lengths are checked against
// `header_size`: texts are cut at the end of the basic header, and fixed-part
// bytes beyond it read as zero, so that no read leaves reader_bytes.header.
// Extended headers follow with a 16-bit size each, until a size of 0.
bool read_header(HeaderKind kind) {
    bool main_flag = kind == kMainHeader;
    if (read_word() != kHeaderMark) fatal_error("Bad archive header");
    uint16_t size = read_word();
    if (size == 0) return false;
    if (size > kMaxHeaderSize) fatal_error("Bad archive header");
    if (!read_checked(reader_bytes.header, size)) fatal_error("Header data error");
    if (size < kFixedPartSize) memset(reader_bytes.header + size, 0, kFixedPartSize - size);

    EntryHeader& h = reader.entry;
    const uint8_t* b = reader_bytes.header;
    h.fixed_part_size = b[kOffFixedPartSize];
    h.maker_version = b[kOffMakerVersion];
    h.host_os = b[kOffHostOs];
    h.entry_flags = b[kOffEntryFlags];
    h.method = b[kOffMethod];
    h.entry_type = b[kOffEntryType];
    h.garble_modifier = b[kOffGarbleModifier];
    h.modified_time = get_le32(b + kOffModifiedTime);
    h.compressed_size = (int32_t)get_le32(b + kOffCompressedSize);
    h.original_size = (int32_t)get_le32(b + kOffOriginalSize);
    h.original_crc = get_le32(b + kOffOriginalCrc);
    h.base_name_pos = get_le16(b + kOffBaseNamePos);
    h.file_attributes = get_le16(b + kOffFileAttributes);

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
        reader.secured = true;
        reader.envelope_position = h.original_crc;
    }
    // The first accepted extension of each kind that belongs to the header
    // counts ('S', 'C' and, in a module with the solid decoder, 'L' after the
    // main header, 'M' after an entry header);
    // every other extended header is passed over.
    h.has_metadata = false;
    for (uint16_t ext = read_word(); ext != 0; ext = read_word()) {
        int kind = read_extension(ext);
        if (!main_flag) {
            if (kind == kExtKindMetadata && ext >= kMetaSize && !h.has_metadata) h.has_metadata = take_metadata(h);
        } else if (kind == kExtKindSetup && ext >= kSetupMinSize && !setup_program.argv[0]) {
            accept_setup(ext);
        } else if ((kind == kExtKindCheck || kind == -kExtKindCheck) && !reader.check.present) {
            take_check(kind, ext);
        } else if (VODODO_CARRIES_SOLID && kind == kExtKindSolid && ext >= kSolidSize && !reader.solid.present) {
            const uint8_t* d = reader_bytes.extension;
            reader.solid = {d[kSolidOffDictionary] <= kSolidMaxDictionary, d[kSolidOffDictionary]};
        }
    }
    if (!h.has_metadata) h.symlink = false;
    return true;
}

// The size is taken as unsigned: a value with its top bit set is a forward
// distance, so a crafted size can never send the pass back to a header it
// has already read.
void skip_entry_data() {
    file_seek(reader.file, (int64_t)(uint32_t)reader.entry.compressed_size, kFromHere);
}
