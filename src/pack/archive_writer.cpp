/*
 * Builds ZOF archives in memory as byte vectors. Entries are made from their data first, with
 * sizes and CRCs filled in; build_archive then writes the headers and data in file order, and
 * assemble_sfx puts the result behind a module. The writing functions take header fields as they
 * stand, so a field changed after an entry is made reaches the output unchecked.
 */
#include "pack/archive_writer.h"

#include "archive/crc32.h"
#include "encode/encoder.h"

namespace zof {

namespace {

// Low byte first; bits above 16 are dropped, so 0x12345 is written as 45 23.
void put16(Bytes& out, uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}

void put32(Bytes& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

void crc32_ready() {
    // A function-local static is built once, and a second thread that asks
    // meanwhile waits for it: the table is never written while one is read.
    static const bool built = (crc32_make_table(), true);
    (void)built;
}

uint32_t crc32_of(const uint8_t* data, size_t size) {
    crc32_ready();
    return crc32_of_block(data, size);
}

namespace {

// Polynomials over GF(2) modulo the CRC's, bit-reflected as the register is:
// the top bit is x^0.
constexpr uint32_t kCrcPolynomial = 0xEDB88320u;
constexpr uint32_t kPolynomialOne = 0x80000000u;  // x^0
constexpr uint32_t kPolynomialX = 0x40000000u;    // x^1

// Walks a from x^0 upwards while b is multiplied by x at each step. A right shift raises the
// power; bit 0 is x^31, and when it falls out as x^32 the polynomial is folded in. So 0x40000000
// (x) times 1 (x^31) gives 0xEDB88320.
uint32_t multiply_mod(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t m = kPolynomialOne; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = b & 1 ? (b >> 1) ^ kCrcPolynomial : b >> 1;
    }
    return product;
}

// x^(8 * bytes) modulo the polynomial, by squaring: x^(2^k) for each set bit.
uint32_t x_to_bytes(uint64_t bytes) {
    // With zero bytes the loop is skipped and x^0 is returned, so combining with an empty piece,
    // whose CRC is 0, gives crc_a back.
    uint32_t result = kPolynomialOne, square = kPolynomialX;
    for (uint64_t bits = bytes * 8; bits != 0; bits >>= 1) {
        if (bits & 1) result = multiply_mod(result, square);
        // For 3 bytes, bits is 24 (binary 11000): the factors x^8 and x^16 are multiplied in,
        // giving x^24.
        square = multiply_mod(square, square);
    }
    return result;
}

}  // namespace

// The order matters: crc_a belongs to the earlier bytes. Joining pieces from left to right needs
// just the size of the piece being added.
uint32_t crc32_combine(uint32_t crc_a, uint32_t crc_b, uint64_t size_b) {
    // The final complements cancel but for a's, carried through b's bytes as
    // a register of zeros would carry it: a times x^(8 * size_b).
    return multiply_mod(x_to_bytes(size_b), crc_a) ^ crc_b;
}

// The pushes follow the kOff offsets and make 28 bytes; the default size of 30 adds two zeros. A
// fixed_part_size below 28 cuts nothing off, it merely stands in byte 0.
Bytes basic_header(const HeaderFields& h) {
    Bytes b;
    b.push_back(h.fixed_part_size);
    b.push_back(h.maker_version);
    b.push_back(h.needed_version);
    b.push_back(h.host_os);
    b.push_back(h.entry_flags);
    b.push_back(h.method);
    b.push_back(h.entry_type);
    b.push_back(h.garble_modifier);
    put32(b, h.modified_time);
    put32(b, h.compressed_size);
    put32(b, h.original_size);
    put32(b, h.original_crc);
    put16(b, h.base_name_pos);
    put16(b, h.file_attributes);
    while (b.size() < h.fixed_part_size) b.push_back(0);
    b.insert(b.end(), h.file_name.begin(), h.file_name.end());
    b.push_back(0);
    b.insert(b.end(), h.comment.begin(), h.comment.end());
    b.push_back(0);
    return b;
}

void append_header(Bytes& out, const HeaderFields& h) {
    Bytes basic = basic_header(h);
    put16(out, kHeaderMark);
    // Counts the basic header alone, without mark, size field or CRC: 32 for an empty name and
    // comment at the default fixed size. It is not held against kMaxHeaderSize here.
    put16(out, static_cast<uint32_t>(basic.size()));
    out.insert(out.end(), basic.begin(), basic.end());
    put32(out, crc32_of(basic));
    for (const Bytes& ext : h.extended) {
        // An extension needs at least one byte, since a size of 0 is what ends the list.
        put16(out, static_cast<uint32_t>(ext.size()));
        out.insert(out.end(), ext.begin(), ext.end());
        put32(out, crc32_of(ext) ^ h.extended_crc_xor);
    }
    put16(out, 0);
}

void append_end_header(Bytes& out) {
    put16(out, kHeaderMark);
    // Size 0 marks the end; no CRC or extended headers follow it.
    put16(out, 0);
}

// "dir/a.txt" gives 4, a name without separator 0, and "dir/" gives 4, an empty base name.
uint16_t base_name_position(const std::string& name) {
    size_t pos = name.find_last_of("\\/");
    return pos == std::string::npos ? 0 : static_cast<uint16_t>(pos + 1);
}

// The cursor must start below the password's length, because the wrap tests for equality after the
// increment. It is passed by value: a caller going on with the next piece works out the new
// position itself.
void garble(uint8_t* data, size_t size, const std::string& password, uint8_t modifier,
            size_t cursor) {
    if (password.empty()) return;
    for (size_t i = 0; i < size; i++) {
        data[i] ^= static_cast<uint8_t>(modifier + static_cast<uint8_t>(password[cursor]));
        if (++cursor == password.size()) cursor = 0;
    }
}

Entry make_stored_entry(const std::string& name, const Bytes& data, uint32_t time) {
    Entry e;
    e.header.file_name = name;
    e.header.base_name_pos = base_name_position(name);
    e.header.modified_time = time;
    e.header.compressed_size = static_cast<uint32_t>(data.size());
    e.header.original_size = static_cast<uint32_t>(data.size());
    e.header.original_crc = crc32_of(data);
    e.header.file_attributes = kAttrArchive;
    e.data = data;
    return e;
}

Entry make_packed_entry(const std::string& name, const Bytes& data, int method, uint32_t dos_time,
                        std::atomic<uint64_t>* done) {
    // Starting from empty data fills the name fields without copying the input; size and CRC are
    // then set from the real data, whichever form is stored.
    Entry e = make_stored_entry(name, Bytes(), dos_time);
    e.header.original_size = static_cast<uint32_t>(data.size());
    e.header.original_crc = crc32_of(data);
    Bytes packed = encode_stream(data.data(), data.size(), method, done);
    // Equal size counts as no gain: 100 bytes packed to 100 stay stored, and empty data is always
    // stored.
    if (packed.size() < data.size()) {
        e.header.method = static_cast<uint8_t>(method);
        e.data = std::move(packed);
    } else {
        e.data = data;
    }
    e.header.compressed_size = static_cast<uint32_t>(e.data.size());
    return e;
}

Entry make_directory_entry(const std::string& name, uint32_t time) {
    Entry e;
    e.header.file_name = name;
    e.header.base_name_pos = base_name_position(name);
    e.header.modified_time = time;
    e.header.entry_type = kTypeDirectory;
    e.header.file_attributes = kAttrDirectory;
    return e;
}

Bytes metadata_extension(const EntryMetadata& m) {
    Bytes b = {kExtTagFirst, kExtTagSecond, kExtKindMetadata, kExtVersion};
    put16(b, m.mode & kMetaModeMask);
    put16(b, m.symlink ? kMetaFlagSymlink : 0);
    // The cast to unsigned keeps the two's complement bits, so -1 second is written as eight FF
    // bytes.
    put32(b, static_cast<uint32_t>(static_cast<uint64_t>(m.seconds)));
    put32(b, static_cast<uint32_t>(static_cast<uint64_t>(m.seconds) >> 32));
    put32(b, m.nanoseconds);
    return b;
}

Bytes setup_extension(const SetupProgram& s) {
    Bytes b = {kExtTagFirst, kExtTagSecond, kExtKindSetup, kExtVersion,
               static_cast<uint8_t>(s.temporary ? kSetupFlagTemporary : 0),
               static_cast<uint8_t>(s.arguments.size())};
    auto text = [&b](const std::string& t) {
        b.insert(b.end(), t.begin(), t.end());
        b.push_back(0);
    };
    // The program's zero is written even for an empty name, as it separates the name from the
    // arguments; with none of these the data is 7 bytes, kSetupMinSize.
    text(s.program);
    for (const std::string& a : s.arguments) text(a);
    return b;
}

HeaderFields make_main_header(const std::string& name, const std::string& comment,
                              uint32_t time) {
    HeaderFields h;
    h.entry_type = kTypeMainHeader;
    h.file_name = name;
    h.comment = comment;
    h.modified_time = time;
    return h;
}

Bytes build_archive(const HeaderFields& main, const std::vector<Entry>& entries) {
    Bytes out;
    append_header(out, main);
    for (const Entry& e : entries) {
        append_header(out, e.header);
        // Data follows its header with no separator, so compressed_size must match it for the next
        // header to be found.
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    append_end_header(out);
    return out;
}

size_t archive_offset_for(size_t module_size) {
    return module_size < kArchiveOffset ? kArchiveOffset : module_size;
}

bool assemble_sfx(const Bytes& module, const Bytes& archive, Bytes& out) {
    size_t offset = archive_offset_for(module.size());
    // Tested before out is touched. A module of 24999 bytes still passes, one of 25000 does not.
    if (offset >= kScanEnd) return false;
    out = module;
    // The offset is at least the module's size, so this pads and never cuts.
    out.resize(offset, 0);
    out.insert(out.end(), archive.begin(), archive.end());
    return true;
}

// Seconds are stored in steps of two, so 59 comes back as 58. Midnight on 2024-01-01 gives
// 0x58210000: 44 years, month 1, day 1.
uint32_t dos_time(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<uint32_t>(year - 1980) << 25 | static_cast<uint32_t>(month) << 21 |
           static_cast<uint32_t>(day) << 16 | static_cast<uint32_t>(hour) << 11 |
           static_cast<uint32_t>(minute) << 5 | static_cast<uint32_t>(second / 2);
}

}  // namespace zof
