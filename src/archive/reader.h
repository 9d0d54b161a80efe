// Finding the archive in the program file and reading its headers. The
// archive folder (CRC-32, format constants, scan, headers) includes only
// run/ and platform/ beneath it.
#pragma once
#include <stdint.h>

#include "archive/format.h"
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
    char file_name[kPathSize];
    const char* base_name;      // inside file_name, always
    char comment[kCommentSize];
    bool garbled;
    // From the project's 'M' extension, when one was accepted.
    bool has_metadata;
    bool symlink;                // the data is a link's target text
    uint16_t mode;               // permission bits, 0777 at most
    int64_t mtime_seconds;       // since 1970 UTC
    uint32_t mtime_nanoseconds;
};

// An installer's setup program, from the project's extension behind the
// main header: argv[0] is its stored name, then its arguments, then null.
// argv[0] is null when the archive names none.
constexpr int kMaxSetupArguments = 255;
struct SetupProgram {
    char* argv[kMaxSetupArguments + 2];
    bool temporary;
    bool seen;      // this pass met the entry of that name
};

// The solid stream's parameters, from the project's extension behind the
// main header; present is false when the archive states none.
struct SolidParameters {
    bool present;
    uint8_t dictionary;  // LZMA2's dictionary-size byte, kSolidMaxDictionary at most
};

extern SetupProgram setup_program;
extern SolidParameters solid_parameters;
extern File* archive_file;
extern EntryHeader entry_header;
extern bool secured;
extern uint32_t envelope_position;
extern uint8_t header_buffer[kMaxHeaderSize];
// The data of the extended header read_extension last accepted.
extern uint8_t extension_data[kExtMaxData];

void locate_archive();
int read_header(int main_flag);
void skip_entry_data();
// Reads one extended header of `size` data bytes and its CRC, leaving the
// archive behind it. True when it is the project's extension of `kind`, of a
// known version (of any kind the main header takes when kind is 0), at
// least min_size and at most kExtMaxData bytes long, with
// the CRC-32 of its data in the CRC field; its data is then in
// extension_data. Anything else is passed over unread.
bool read_extension(uint16_t size, uint8_t kind, uint16_t min_size);

int read_byte();
uint16_t read_word();
uint32_t read_dword();
int read_block_crc(void* buffer, uint16_t count);
