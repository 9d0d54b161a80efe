// Writer of ZOF archives and self-extracting files. Every field of the
// format can be set, so that tests can build any archive, valid or not.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "format/format.h"

namespace zof {

using Bytes = std::vector<uint8_t>;

// One header as it will be written. Sizes, CRC and base-name position are
// plain fields: `make_entry` fills them from the data, tests may override.
struct HeaderFields {
    uint8_t fixed_part_size = 30;   // 28 decoded bytes plus 2 reserved
    uint8_t maker_version = 6;
    uint8_t needed_version = 1;
    uint8_t host_os = kHostMsDos;
    uint8_t entry_flags = 0;
    uint8_t method = kMethodStored;
    uint8_t entry_type = kTypeBinary;
    uint8_t garble_modifier = 0;
    uint32_t modified_time = 0;
    uint32_t compressed_size = 0;
    uint32_t original_size = 0;
    uint32_t original_crc = 0;
    uint16_t base_name_pos = 0;
    uint16_t file_attributes = 0;
    std::string file_name;
    std::string comment;
    std::vector<Bytes> extended;    // extended headers: data of each, CRC-32 of it written behind
    uint32_t extended_crc_xor = 0;  // folded into each of those CRCs: nonzero damages them
};

// An entry: its header and the bytes stored behind it.
struct Entry {
    HeaderFields header;
    Bytes data;
};

// The basic header: fixed part (padded to fixed_part_size), name, zero,
// comment, zero.
Bytes basic_header(const HeaderFields& h);

// Mark, size, basic header, CRC, extended headers and their terminator.
void append_header(Bytes& out, const HeaderFields& h);
void append_end_header(Bytes& out);

// The offset behind the last separator ('\\' or '/') of a stored name.
uint16_t base_name_position(const std::string& name);

// Builds the shared CRC-32 table (archive/crc32.h) the first time it is
// called, in whichever thread; every use of the table in the packer asks
// for it here, never by building it again.
void crc32_ready();

// The standard CRC-32 of a buffer.
uint32_t crc32_of(const uint8_t* data, size_t size);
inline uint32_t crc32_of(const Bytes& data) { return crc32_of(data.data(), data.size()); }
// The CRC-32 of a's bytes followed by b's, from the CRC-32 of each and the
// size of b: pieces of a file checked side by side give the file's CRC.
uint32_t crc32_combine(uint32_t crc_a, uint32_t crc_b, uint64_t size_b);

// Scrambles (and unscrambles) data in place: XOR with (modifier + password
// byte) mod 256, the password cursor running on from `cursor`.
void garble(uint8_t* data, size_t size, const std::string& password, uint8_t modifier,
            size_t cursor = 0);

// A stored entry for name with data; sizes, CRC and base-name position filled.
Entry make_stored_entry(const std::string& name, const Bytes& data, uint32_t dos_time = 0);
// An entry compressed with method, or stored (method 0) when the stream
// would not be smaller than the data. Sizes, CRC and base-name position
// filled as make_stored_entry fills them. The compressor adds the bytes it
// has finished to `done`, when given (see encode_stream).
Entry make_packed_entry(const std::string& name, const Bytes& data, int method, uint32_t dos_time = 0,
                        std::atomic<uint64_t>* done = nullptr);
// A directory entry (type 3, no data).
Entry make_directory_entry(const std::string& name, uint32_t dos_time = 0);

// An entry's metadata as the project's extension carries it.
struct EntryMetadata {
    uint16_t mode = 0644;       // permission bits (masked to 0777 when written)
    bool symlink = false;       // the entry's data is the link's target text
    int64_t seconds = 0;        // modification time, seconds since 1970 UTC
    uint32_t nanoseconds = 0;
};
// The data of its extended header ("VDM", version 1, 20 bytes); append it to
// HeaderFields::extended.
Bytes metadata_extension(const EntryMetadata& m);

// An installer's setup program as the project's extension carries it.
struct SetupProgram {
    std::string program;                 // stored name, backslashes between directories
    std::vector<std::string> arguments;  // at most 255, none holding a zero byte
    bool temporary = false;              // extract into a fresh temporary directory
};
// The data of its extended header ("VDS", version 1); append it to the main
// header's HeaderFields::extended.
Bytes setup_extension(const SetupProgram& s);

// Main header fields for an archive called name.
HeaderFields make_main_header(const std::string& name, const std::string& comment = "",
                              uint32_t dos_time = 0);

// The whole archive: main header, each entry's header and data, the end header.
Bytes build_archive(const HeaderFields& main, const std::vector<Entry>& entries);

// The offset at which the archive starts inside a self-extracting file.
constexpr size_t kArchiveOffset = kScanStart;

// Module, zero padding up to offset 14000, archive. Returns false (and leaves
// out alone) when the module is too large for the archive to start below
// offset 25000; the archive then starts right behind it.
bool assemble_sfx(const Bytes& module, const Bytes& archive, Bytes& out);

// The offset where assemble_sfx puts the archive for a module of that size.
size_t archive_offset_for(size_t module_size);

// Packs a DOS date/time from its fields (no range check).
uint32_t dos_time(int year, int month, int day, int hour, int minute, int second);

}  // namespace zof
