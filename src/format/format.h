// ZOF archive format: every on-disk constant, one line each, and the
// readers of its little-endian fields. The leaf beneath every folder of both
// programs; the compressed stream's constants stand beside it (stream.h).
#pragma once
#include <stdint.h>

// Little-endian fields, as the format stores them, whatever the host.
inline uint16_t get_le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
inline uint32_t get_le32(const uint8_t* p) { return get_le16(p) | (uint32_t)get_le16(p + 2) << 16; }

// The module's marker, carried in its file and looked for there by the
// packer; a macro, so that the module's own copy is an array of its own.
#define VODODO_MODULE_MARKER "xxxvODodO?"
constexpr char kModuleMarker[] = VODODO_MODULE_MARKER;
// The byte behind the marker's zero: which decoders the module carries. A
// module without it (zero there) is a base one.
#define VODODO_VARIANT_BASE "B"   // methods 0 to 3 (every non-zero method but 6 and 7 to its decoder)
#define VODODO_VARIANT_SOLID "L"  // methods 0, 6 and 7: what a solid archive holds
#define VODODO_VARIANT_ALL "A"    // both decoders: the test builds, zof's reading commands
constexpr char kVariantBase = VODODO_VARIANT_BASE[0];
constexpr char kVariantSolid = VODODO_VARIANT_SOLID[0];
constexpr char kVariantAll = VODODO_VARIANT_ALL[0];
// Which decoders this build carries: the base module the one of methods 1 to
// 3, the solid module the LZMA2 one alone (a solid archive holds nothing
// else), every hosted build (zof's reading commands, the tests) both.
#if defined(VODODO_SOLID_MODULE)
#define VODODO_CARRIES_LZ 0
#define VODODO_CARRIES_SOLID 1
#elif defined(VODODO_BASE_MODULE)
#define VODODO_CARRIES_LZ 1
#define VODODO_CARRIES_SOLID 0
#else
#define VODODO_CARRIES_LZ 1
#define VODODO_CARRIES_SOLID 1
#endif

// The DOS program's limit on file specs on the command line, which the
// module keeps.
constexpr int kMaxFileSpecs = 64;

// Placement of the archive inside the self-extracting file.
constexpr uint32_t kScanStart = 14000;       // first file offset the scan examines
constexpr uint32_t kScanEnd = 25000;         // a mark starting here or later is never examined

// Header framing.
constexpr uint16_t kHeaderMark = 0xEA60;     // bytes 0x60, 0xEA
constexpr uint8_t kHeaderMarkLow = 0x60;     // first byte of the mark
constexpr uint8_t kHeaderMarkHigh = 0xEA;    // second byte of the mark
constexpr uint16_t kMaxHeaderSize = 2600;    // largest basic header (`header_size`)
constexpr uint32_t kHeaderFrameSize = 4;     // the mark and `header_size` in front of the basic header
constexpr uint32_t kHeaderCrcSize = 4;       // the basic header's CRC-32 behind it
constexpr uint32_t kExtendedCrcSize = 4;     // CRC bytes behind each extended header's data

// Offsets inside the basic header.
constexpr int kOffFixedPartSize = 0;         // length of the fixed part; the name starts there
constexpr int kOffMakerVersion = 1;          // revision of the writing archiver
constexpr int kOffNeededVersion = 2;         // read and ignored
constexpr int kOffHostOs = 3;                // system the entry was stored on
constexpr int kOffEntryFlags = 4;            // flag bits below
constexpr int kOffMethod = 5;                // 0 stored, 1..3 compressed
constexpr int kOffEntryType = 6;             // entry types below
constexpr int kOffGarbleModifier = 7;        // added to each password byte
constexpr int kOffModifiedTime = 8;          // DOS date and time, 4 bytes
constexpr int kOffCompressedSize = 12;       // data bytes behind the header, 4 bytes
constexpr int kOffOriginalSize = 16;         // size after extraction, 4 bytes
constexpr int kOffOriginalCrc = 20;          // CRC-32 of the data; main header: envelope offset
constexpr int kOffBaseNamePos = 24;          // offset of the base name in the stored name, 2 bytes
constexpr int kOffFileAttributes = 26;       // DOS attribute word, 2 bytes
constexpr int kFixedPartSize = 28;           // size of the fixed part the reader decodes

// Flag bits of `entry_flags`.
constexpr uint8_t kFlagGarbled = 0x01;       // data scrambled with the password
constexpr uint8_t kFlagSlashPaths = 0x10;    // the stored name uses '/' as separator
constexpr uint8_t kFlagSecured = 0x40;       // main header only: envelope present

// `host_os` values.
constexpr uint8_t kHostMsDos = 0;            // every other value is a foreign host
constexpr int kHostNameCount = 5;            // MS-DOS, PRIMOS, UNIX, AMIGA, MAC-OS

// `entry_type` values.
constexpr uint8_t kTypeBinary = 0;           // written byte for byte
constexpr uint8_t kTypeText = 1;             // written through a text stream
constexpr uint8_t kTypeMainHeader = 2;       // carried by the main header
constexpr uint8_t kTypeDirectory = 3;        // no data, no file

// `method` values.
constexpr uint8_t kMethodStored = 0;         // every non-zero method is decoded
constexpr uint8_t kMethodSolid = 6;          // the solid entries' data: one LZMA2 stream
constexpr uint8_t kMethodSolidX86 = 7;       // the same, the entry's bytes through the x86 branch filter
static_assert(kMethodSolidX86 == kMethodSolid + 1, "the solid methods are two in a row");

// DOS attribute bits.
constexpr uint16_t kAttrReadOnly = 0x01;
constexpr uint16_t kAttrHidden = 0x02;
constexpr uint16_t kAttrSystem = 0x04;
constexpr uint16_t kAttrDirectory = 0x10;    // set on directory entries by the writer
constexpr uint16_t kAttrArchive = 0x20;
constexpr uint16_t kAttrApplyMask = 0x27;    // the four bits ever applied to a file

// Text sizes of the reader's copies.
constexpr int kPathSize = 512;               // paths, names and specs: 511 characters and a zero
constexpr int kCommentSize = 2048;           // comments: 2047 characters and a zero

// The project's own extended header (docs/format.md): "VD", a kind, a version,
// then the kind's fields; its CRC field holds the CRC-32 of its data.
constexpr uint8_t kExtTagFirst = 'V';        // data byte 0
constexpr uint8_t kExtTagSecond = 'D';       // data byte 1
constexpr uint8_t kExtKindMetadata = 'M';    // data byte 2 after an entry header
constexpr uint8_t kExtVersion = 1;           // data byte 3: the version described and read
constexpr int kExtOffKind = 2;
constexpr int kExtOffVersion = 3;
constexpr uint16_t kExtMaxData = 2048;       // the largest extension the module reads
constexpr int kMetaOffMode = 4;              // 2 bytes: permission bits, 0777 at most
constexpr int kMetaOffFlags = 6;             // 2 bytes: flag bits below
constexpr int kMetaOffSeconds = 8;           // 8 bytes, signed: seconds since 1970 UTC
constexpr int kMetaOffNanoseconds = 16;      // 4 bytes: 0..999999999
constexpr int kMetaSize = 20;                // the fixed part a reader needs
constexpr uint16_t kMetaFlagSymlink = 0x0001;  // the entry's data is a link's target
constexpr uint32_t kMetaMaxNanoseconds = 999999999;
constexpr uint16_t kMetaModeMask = 0777;     // the bits ever stored or applied
constexpr uint8_t kExtKindSetup = 'S';       // data byte 2 after the main header
constexpr int kSetupOffFlags = 4;            // 1 byte: flag bits below
constexpr int kSetupOffArgumentCount = 5;    // 1 byte: 0..kMaxSetupArguments arguments
constexpr int kMaxSetupArguments = 255;      // what that byte can count
constexpr int kSetupOffProgram = 6;          // the program's stored name, then its arguments
constexpr int kSetupMinSize = 7;             // the fixed part and an empty program name
constexpr int kSetupMaxSize = kExtMaxData;   // the most the module holds
constexpr uint8_t kSetupFlagTemporary = 0x01;  // extract into a fresh temporary directory
constexpr uint8_t kExtKindSolid = 'L';       // data byte 2 after the main header
constexpr int kSolidOffDictionary = 4;       // 1 byte: LZMA2's dictionary-size byte
constexpr int kSolidSize = 5;                // the fixed part a reader needs
constexpr uint8_t kSolidMaxDictionary = 28;  // 64 MiB: the largest dictionary accepted
constexpr uint8_t kExtKindCheck = 'C';       // data byte 2 after the main header: the whole-file check
constexpr int kCheckOffLength = 4;           // 8 bytes: the bytes covered, from the end of this extended header on
constexpr int kCheckOffCrc = 12;             // 4 bytes: their CRC-32
constexpr int kCheckSize = 16;               // the fixed part a reader needs

// Data path.
constexpr uint32_t kWindowSize = 26624;      // copy chunk and sliding dictionary

// Envelope record.
constexpr int kEnvelopeSize = 120;           // whole block
constexpr int kEnvelopeValueOffset = 8;      // 32-byte signature value
constexpr int kEnvelopeValueSize = 32;
constexpr int kEnvelopeTextOffset = 40;      // 76-byte scrambled text
constexpr int kEnvelopeTextSize = 76;
constexpr int kEnvelopeCheckOffset = 116;    // CRC register over bytes 0..115, not inverted
