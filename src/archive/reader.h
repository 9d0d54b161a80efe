// Finding the archive in the program file and reading its headers. The
// archive folder (CRC-32, the main header's scan, headers) includes only
// run/, platform/ and format/ beneath it.
#pragma once
#include <stdint.h>

#include "format/format.h"
#include "platform/stream.h"

struct EntryHeader {
    uint8_t fixed_part_size;
    uint8_t maker_version;
    uint8_t host_os;
    uint8_t entry_flags;
    uint8_t method;
    uint8_t entry_type;
    uint8_t garble_modifier;
    uint32_t modified_time;
    int32_t compressed_size;
    int32_t original_size;
    uint32_t original_crc;
    uint16_t base_name_pos;
    uint16_t file_attributes;
    bool garbled;
    // From the project's 'M' extension, when one was accepted.
    bool has_metadata;
    bool symlink;                // the data is a link's target text
    uint16_t mode;               // permission bits, 0777 at most
    int64_t mtime_seconds;       // since 1970 UTC
    uint32_t mtime_nanoseconds;
    const char* base_name;       // inside file_name, always
    // The texts last, the fields above at short offsets.
    char file_name[kPathSize];
    char comment[kCommentSize];
};

// An installer's setup program, from the project's extension behind the
// main header: argv[0] is its stored name, then its arguments, then null.
// argv[0] is null when the archive names none. A record of its own beside
// the reader's, written by the reader alone: the two stay under 4 KB each,
// which 64-bit ARM reaches by short offsets from one address (a larger one
// costs an address load at every use: about 20 bytes of the module).
struct SetupProgram {
    bool temporary;
    bool seen;      // this pass met the entry of that name
    char* argv[kMaxSetupArguments + 2];  // into reader_bytes.setup_data
};

// The solid stream's parameters, from the project's extension behind the
// main header; present is false when the archive states none.
struct SolidParameters {
    bool present;
    uint8_t dictionary;  // LZMA2's dictionary-size byte, kSolidMaxDictionary at most
};

extern SetupProgram setup_program;

// What the archive reader knows: the file, the header read last, the
// envelope's place. One record for the run; this folder alone writes it.
// The bytes the headers are read from are the
// reader's own scratch space (reader_bytes).
// The whole-file check of the project's 'C' extension behind the main header:
// the CRC-32 of the `length` bytes of the file from `from` on.
struct WholeFileCheck {
    bool present;                        // the main header carries one
    bool damaged;                        // its extension failed its own CRC
    int64_t from;                        // the file offset behind that extension
    uint64_t length;
    uint32_t crc;
};

struct ArchiveReader {
    File* file;                          // the program file that carries the archive
    bool secured;                        // the main header announced an envelope
    uint32_t envelope_position;          // its file offset
    WholeFileCheck check;
    EntryHeader entry;                   // the header read last (the main header first)
    SolidParameters solid;               // from the main header's extension, when it has one
};
extern ArchiveReader reader;

// The raw bytes behind the record, the reader's own scratch space.
struct ReaderBytes {
    uint8_t header[kMaxHeaderSize];      // the basic header read last
    uint8_t extension[kExtMaxData];      // the data of the extension read_extension accepted last
    uint8_t setup_data[kSetupMaxSize];   // the texts setup_program.argv points into
};
extern ReaderBytes reader_bytes;

// Forgets everything read: no file, no header, no setup program.
void reset_reader();

// The archive is read from `file` from now on (the program's own file, or a
// test's bytes); close_archive closes it, and the reader then has none.
void open_archive(File* file);
void close_archive();
// Only the default run starts a setup program: the others forget it.
void drop_setup_program();
// Notes that this pass met the setup program, when the header read last is
// the entry of its name.
void mark_setup_program_seen();

void locate_archive();
// Which header read_header expects: the main header carries the archive's
// own fields and the setup program, an entry header a file's.
enum HeaderKind { kEntryHeader, kMainHeader };
// Reads the next header into reader.entry; false at the end-of-archive
// header (a size of 0). Damaged headers end the run.
bool read_header(HeaderKind kind);
void skip_entry_data();
// Reads one extended header of `size` data bytes and its CRC, leaving the
// archive behind it. For the project's extension of a known version, at most
// kExtMaxData bytes long, it gives the kind, its data in
// reader_bytes.extension: the kind as it is when the CRC field holds the
// CRC-32 of the data, negated when it does not. 0 for anything else, which
// is passed over unread.
int read_extension(uint16_t size);

int read_byte();
uint16_t read_word();
uint32_t read_dword();
